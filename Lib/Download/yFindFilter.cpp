#include "Lib/Download/yFindFilter.h"

#include "Lib/Download/yHttpUtils.h"
#include "Lib/Download/yPreviewFetch.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/Download/yUrlUtils.h"

#include <QStringList>

QList<const TyaFileTypes *> FindTypeGroups() {
  static const TyaWebImageFileTypes webImages;
  QList<const TyaFileTypes *> groups;
  const TyaUrlInfo *info = GetUrlInfo();
  for (int i = 0; i < info->Count(); ++i)
    if (info->GetFileTypes(i)->Name() != QLatin1String("HTML"))
      groups << info->GetFileTypes(i);
  groups << &webImages;
  return groups;
}

QString FindFileTypes() {
  QStringList exts;
  for (const TyaFileTypes *group : FindTypeGroups())
    for (int i = 0; i < group->Count(); ++i)
      if (!exts.contains(group->GetFileType(i), Qt::CaseInsensitive))
        exts << group->GetFileType(i);
  return exts.join(QLatin1Char(';'));
}

QString FoundFileExt(const QString &AUrl, const QString &AContentType) {
  QString ext = GetUrlFileExt(AUrl);
  const QString type = AContentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  if (ext.isEmpty() && !type.isEmpty()) {
    ext = GetHttpInfoController()->GetFileExtByContentType(type);
    // The tables predate some picture types: "image/webp" gives ".webp".
    if ((ext.isEmpty() || IsAnyFileExt(ext)) && type.startsWith(QLatin1String("image/")))
      ext = QLatin1Char('.') + type.mid(6).section(QLatin1Char('+'), 0, 0).remove(QLatin1String("x-"));
    if (IsAnyFileExt(ext))
      ext.clear();
  }
  return ext.toLower();
}

TyaFindEntry::TyaFindEntry(const TyaFoundFile &AFile) : File(AFile), Ext(FoundFileExt(AFile.Url, AFile.ContentType)) {}

void TyaFindEntry::ApplyPreview(const TyaPreviewResult &AResult) {
  if (!AResult.Error.isEmpty()) {
    // A whole fetch that failed leaves what the preview found.
    if (!AResult.Whole) {
      Preview = ypsError;
      Error = AResult.Error;
    }
    return;
  }
  Preview = ypsDone;
  Error.clear();
  if (AResult.Size >= 0)
    Size = AResult.Size;
  if (AResult.Header.Format != yifUnknown || !AResult.Whole)
    Header = AResult.Header;
  Complete = Complete || AResult.Complete;
  if (File.ContentType.isEmpty())
    File.ContentType = AResult.ContentType;
  if (Ext.isEmpty())
    Ext = FoundFileExt(File.Url, File.ContentType);
}

void TyaFindFilter::SetExtensions(const QString &AText) {
  FExtensions = QSet<QString>();
  AddExtensions(AText);
}

void TyaFindFilter::AddExtensions(const QString &AText) {
  if (!FExtensions)
    FExtensions = QSet<QString>();
  TyaFileTypes types;
  types.SetText(AText);
  for (int i = 0; i < types.Count(); ++i)
    if (types.GetFileType(i).size() > 1)
      FExtensions->insert(types.GetFileType(i).toLower());
}

bool TyaFindFilter::PassesOwn(const TyaFindEntry &AEntry) const {
  if (FExtensions && !FExtensions->contains(AEntry.Ext))
    return false;
  if (!UrlText.isEmpty() && !AEntry.File.Url.contains(UrlText, Qt::CaseInsensitive))
    return false;
  if ((MinSize >= 0 || MaxSize >= 0) &&
      (AEntry.Size < 0 || (MinSize >= 0 && AEntry.Size < MinSize) || (MaxSize >= 0 && AEntry.Size > MaxSize)))
    return false;
  if (MinWidth > 0 && AEntry.Header.Width < MinWidth)
    return false;
  if (MinHeight > 0 && AEntry.Header.Height < MinHeight)
    return false;
  return true;
}

bool TyaFindFilter::Passes(const TyaFindEntry &AEntry, const TyaLookup &ALookup) const {
  if (!PassesOwn(AEntry))
    return false;
  if (!SkipThumbnails || AEntry.File.LinkedPicture.isEmpty() || !ALookup)
    return true;
  const TyaFindEntry *picture = ALookup(AEntry.File.LinkedPicture);
  return !(picture && picture != &AEntry && PassesOwn(*picture));
}
