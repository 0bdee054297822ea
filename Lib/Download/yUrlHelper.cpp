/*
 * Turns a URL, and for one layout a tag, into a local file name below an output folder, and builds
 * the tag texts that can serve as sub-folders. GetSaveFileName picks one of three layouts, each of
 * which passes its URL and tag parts through ConfineRelPath before joining them to the output
 * path. GetUrlTagText asks the file-type tables of GetUrlInfo first and the tag registry second.
 */
#include "Lib/Download/yUrlHelper.h"

#include "Lib/Download/yTag.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/Download/yUrlUtils.h"

#include <QStringList>

namespace {

const QChar ReplacementChar = QLatin1Char('#');

// A relative path from a URL or a tag, made safe to put below the output folder: "." and ".."
// segments would climb out of it, leading delimiters would make it absolute.
QString ConfineRelPath(const QString &ARelPath) {
  // Whole segments are compared, so "a..b" stays as it is. "/../a" splits into "", ".." and "a",
  // is joined again as "/##/a" and ends as "##/a".
  QStringList segments = ARelPath.split(PathDelim);
  for (QString &segment : segments)
    if (segment == QLatin1String(".") || segment == QLatin1String(".."))
      segment.fill(ReplacementChar);
  QString path = segments.join(PathDelim);
  while (path.startsWith(PathDelim))
    path.remove(0, 1);
  return path;
}

QString SafeUrlFileName(const QString &AUrl) {
  return ConfineRelPath(ReplaceInvalidFileNameChars(ExtractUrlFileName(AUrl), ReplacementChar));
}

} // namespace

QString TyaUrlHelper::GetFlatSaveFileName(const QString &AUrl, const QString &AOutputPath) const {
  return JoinPath(AOutputPath, SafeUrlFileName(AUrl));
}

QString TyaUrlHelper::GetUrlPathSaveFileName(const QString &AUrl, const QString &AOutputPath) const {
  // ConfineRelPath splits at PathDelim, so it has to run last, on the path already in local form;
  // run earlier it could miss a ".." segment.
  const QString path = ReplaceInvalidPathChars(UrlToLocalPath(ExtractUrlPath(AUrl)), ReplacementChar);
  return JoinPath(AOutputPath, ConfineRelPath(path));
}

QString TyaUrlHelper::GetTagSaveFileName(const QString &AUrl, const QString &ATagText,
                                         const QString &AOutputPath) const {
  return JoinPath(JoinPath(AOutputPath, ConfineRelPath(ATagText)), SafeUrlFileName(AUrl));
}

QString TyaUrlHelper::GetSaveFileName(const QString &AUrl, const QString &ATagText, const QString &AOutputPath,
                                      int ASaveType) const {
  QString name;
  if (ASaveType == ystUrlPath)
    name = GetUrlPathSaveFileName(AUrl, AOutputPath);
  else if (ASaveType == ystTag && !ATagText.isEmpty())
    name = GetTagSaveFileName(AUrl, ATagText, AOutputPath);
  else
    name = GetFlatSaveFileName(AUrl, AOutputPath);
  name = UrlToLocalPath(name);
  return name.trimmed().isEmpty() ? QStringLiteral("1") : name;
}

QString TyaUrlHelper::GetUniqueSaveFileName(const QString &AUrl, const QString &ATagText, const QString &AOutputPath,
                                            int ASaveType) const {
  return GetUniqueFileName(GetSaveFileName(AUrl, ATagText, AOutputPath, ASaveType), QStringLiteral("(%d)"));
}

QString TyaUrlHelper::GetTagText(const QString &ATagText, const QString &AParentTag) const {
  if (ATagText.trimmed().isEmpty())
    return AParentTag;
  const QString tag = AParentTag.isEmpty() ? ATagText : JoinPath(AParentTag, ATagText);
  return ReplaceInvalidPathChars(tag, ReplacementChar);
}

QString TyaUrlHelper::GetUrlTagText(const QString &AUrl, const QString &ATagText) const {
  // This test comes before the registry lookup, so a final file gets no tag of its own even when
  // its URL is registered.
  if (GetUrlInfo()->IsFinalPage(AUrl))
    return QString();
  const TyaTagManager *tags = GetTagManager();
  const int index = tags->IndexOfUrl(AUrl);
  if (index >= 0)
    return tags->GetTagItem(index)->Tag();
  if (!ATagText.isEmpty())
    return ATagText;
  // The trailing delimiter goes first, so that a folder URL still has a last part to take the name
  // from.
  return ReplaceInvalidFileNameChars(ExtractUrlFileName(ExcludeTrailingUrlDelimiter(AUrl)), ReplacementChar);
}

TyaUrlHelper *GetUrlHelper() {
  static TyaUrlHelper helper;
  return &helper;
}
