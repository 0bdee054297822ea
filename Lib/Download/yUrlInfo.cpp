/*
 * Sorts URLs by file extension into named groups and turns links found in pages into full URLs.
 * Each fixed group fills its extension list from a constant table, and TyaUrlInfo owns one object
 * for each registered group and searches them in turn. IsFinalPage combines these groups to tell a
 * file to be saved from a page to be read further. CheckUrl works apart from the groups: it uses
 * the scheme list and, for a relative link, the host or page URL it is given.
 */
#include "Lib/Download/yUrlInfo.h"

#include "Lib/Download/yUrlUtils.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yStringList.h"

#include <QDir>
#include <QFileInfo>

namespace {

// TyaUrlInfo finds the groups "Image" and "HTML" by the first field of these tables, so changing
// either name changes GetDefaultFileTypes or IsFinalPage. The extensions are separated by ";" and
// must carry their own leading ".", because InitFileTypes adds them without normalising.
const TyaFileTypesInfo ImageInfo{"Image", "rsImageFileTypesName", "Image Files", ".jpg;.jpeg;.bmp;.png;.jpe"};
const TyaFileTypesInfo AudioInfo{"Audio", "rsAudioFileTypesName", "Audio Files",
                                 ".mp3;.wma;.wav;.mid;.midi;.mp2;.au;.snd;.ogg;.ram;.aiff;.sgt;.asf;.rmi"};
const TyaFileTypesInfo VideoInfo{"Video", "rsVideoFileTypesName", "Video Files",
                                 ".rmvb;.avi;.mpeg;.mpg;.mov;.mpe;.swf"};
const TyaFileTypesInfo HTMLInfo{"HTML", "rsHTMLFileTypesName", "HTML Files",
                                ".html;.htm;.xml;.php;.php3;.asp;.aspx;.jsp;.mspx;.js;.css;.xsl;.shtml;.shtm;.cfm;"
                                ".htx;.nsf;.phtml;.frm;.wml"};
const TyaFileTypesInfo ArchiveInfo{"Archive", "rsArchiveFileTypesName", "Archive Files",
                                   ".zip;.rar;.arj;.lha;.gz;.z;.iso;.cab"};
const TyaFileTypesInfo DocsInfo{"Docs", "rsDocsFileTypesName", "Doc Files",
                                ".doc;.xls;.pdf;.docx;.xlsx;.ppt;.pptx;.txt;.mdb"};
const TyaFileTypesInfo ExecutablesInfo{"Executables", "rsExecutablesFileTypesName", "Executable Files", ".exe;.com"};
const TyaFileTypesInfo GraphicInfo{"Graphic", "rsGraphicFileTypesName", "Graphic Files",
                                   ".ico;.psd;.psp;.tif;.tiff;.wmf;.cur;.ani;.gif"};
const TyaFileTypesInfo WebImageInfo{"WebImages", "rsWebImageFileTypesName", "Web images", ".webp;.avif;.gif;.svg"};

// The trimmed extension with a leading "." added when missing.
QString NormalizeFileExt(const QString &AFileExt) {
  const QString ext = AFileExt.trimmed();
  return ext.startsWith(u'.') ? ext : u'.' + ext;
}

// Every "//" becomes "/", scanning from the left without overlap ("///" gives "//").
QString CollapseDoubleSlashes(const QString &S) { return QString(S).replace(QLatin1String("//"), QLatin1String("/")); }

} // namespace

// TyaFileTypes

TyaFileTypes::TyaFileTypes() : FFileTypes(std::make_unique<TyaStringList>()) {}

// Defined here, where TyaStringList is a complete type, as the deletion by unique_ptr requires.
TyaFileTypes::~TyaFileTypes() = default;

QString TyaFileTypes::Name() const { return QString(); }

QString TyaFileTypes::DisplayName() const { return QString(); }

QString TyaFileTypes::Description() const { return QString(); }

int TyaFileTypes::Count() const { return FFileTypes->Count(); }

QString TyaFileTypes::GetFileType(int AIndex) const { return FFileTypes->Strings(AIndex); }

QString TyaFileTypes::Text() const {
  QStringList exts;
  for (int i = 0; i < Count(); ++i)
    if (!GetFileType(i).isEmpty())
      exts.append(GetFileType(i));
  return exts.join(u';');
}

// Replaces the whole set. Each piece is stored with its leading ".", so "jpg" and ".jpg" become
// the same entry and CheckExists finds both spellings.
void TyaFileTypes::SetText(const QString &AValue) {
  FFileTypes->Clear();
  for (const QString &piece : SplitQuotedText(AValue))
    FFileTypes->Add(NormalizeFileExt(piece));
}

bool TyaFileTypes::CheckExists(const QString &AFileExt) const {
  // A blank extension has to be refused before normalising, which would turn it into "." and look
  // that up.
  if (AFileExt.trimmed().isEmpty())
    return false;
  return FFileTypes->IndexOf(NormalizeFileExt(AFileExt)) >= 0;
}

bool TyaFileTypes::CheckExistsByUrl(const QString &AUrl) const {
  const QString ext = GetUrlFileExt(AUrl);
  return !ext.isEmpty() && CheckExists(ext);
}

// Fixed groups

TyaFixedFileTypes::TyaFixedFileTypes(const TyaFileTypesInfo &AInfo) : FInfo(AInfo) { InitFileTypes(); }

QString TyaFixedFileTypes::Name() const { return QLatin1String(FInfo.Name); }

// The text is looked up on every call rather than kept; the key and the English default both come
// from the group's table.
QString TyaFixedFileTypes::DisplayName() const {
  return GetLangStr(QLatin1String(FInfo.DisplayKey), QLatin1String(FInfo.DisplayText));
}

void TyaFixedFileTypes::InitFileTypes() {
  for (const QString &ext : QString::fromLatin1(FInfo.FileTypes).split(u';'))
    FFileTypes->Add(ext);
}

TyaImageFileTypes::TyaImageFileTypes() : TyaFixedFileTypes(ImageInfo) {}
TyaAudioFileTypes::TyaAudioFileTypes() : TyaFixedFileTypes(AudioInfo) {}
TyaVideoFileTypes::TyaVideoFileTypes() : TyaFixedFileTypes(VideoInfo) {}
TyaHTMLFileTypes::TyaHTMLFileTypes() : TyaFixedFileTypes(HTMLInfo) {}
TyaArchiveFileTypes::TyaArchiveFileTypes() : TyaFixedFileTypes(ArchiveInfo) {}
TyaDocsFileTypes::TyaDocsFileTypes() : TyaFixedFileTypes(DocsInfo) {}
TyaExecutablesFileTypes::TyaExecutablesFileTypes() : TyaFixedFileTypes(ExecutablesInfo) {}
TyaGraphicFileTypes::TyaGraphicFileTypes() : TyaFixedFileTypes(GraphicInfo) {}
TyaWebImageFileTypes::TyaWebImageFileTypes() : TyaFixedFileTypes(WebImageInfo) {}

// TyaUrlInfo

TyaUrlInfo::TyaUrlInfo() : FUrlSchemes(std::make_unique<TyaStringList>()) {
  // The order of these calls fixes the indexes that GetFileTypes takes, from 0 for Image to 7 for
  // Graphic. The web image group is not part of the list, so CheckFileExt does not know ".webp",
  // ".avif" or ".svg", while ".gif" is found through Graphic.
  FList.push_back(std::make_unique<TyaImageFileTypes>());
  FList.push_back(std::make_unique<TyaAudioFileTypes>());
  FList.push_back(std::make_unique<TyaVideoFileTypes>());
  FList.push_back(std::make_unique<TyaHTMLFileTypes>());
  FList.push_back(std::make_unique<TyaArchiveFileTypes>());
  FList.push_back(std::make_unique<TyaDocsFileTypes>());
  FList.push_back(std::make_unique<TyaExecutablesFileTypes>());
  FList.push_back(std::make_unique<TyaGraphicFileTypes>());
  // CheckUrl takes a link that begins with one of these names and a colon as complete and does not
  // resolve it.
  for (const char *scheme : {"http", "https", "ftp", "mailto", "news", "nntp", "gopher"})
    FUrlSchemes->Add(QLatin1String(scheme));
}

TyaUrlInfo::~TyaUrlInfo() = default;

int TyaUrlInfo::Count() const { return int(FList.size()); }

// The list keeps ownership, so the caller must not delete the group; an index out of range gives
// null.
TyaFileTypes *TyaUrlInfo::GetFileTypes(int AIndex) const { return CheckIndex(AIndex) ? FList[AIndex].get() : nullptr; }

bool TyaUrlInfo::CheckIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }

TyaFileTypes *TyaUrlInfo::GetFileTypesByName(const QString &AName) const {
  for (const auto &group : FList)
    if (QString::compare(group->Name(), AName, Qt::CaseInsensitive) == 0)
      return group.get();
  return nullptr;
}

bool TyaUrlInfo::CheckFileExt(const QString &AFileExt) const {
  for (const auto &group : FList)
    if (group->CheckExists(AFileExt))
      return true;
  return false;
}

QString TyaUrlInfo::GetDefaultFileTypes() const {
  const TyaFileTypes *image = GetFileTypesByName(QStringLiteral("Image"));
  return image ? image->Text() : QString();
}

bool TyaUrlInfo::IsHttpUrl(const QString &AUrl) const {
  // Only the prefix is tested, which is why "https" links pass as well.
  return AUrl.trimmed().startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

bool TyaUrlInfo::IsFirstPage(const QString &AUrl) const {
  const int schemeEnd = AUrl.indexOf(QLatin1String("://"));
  return AUrl.indexOf(u'/', schemeEnd < 0 ? 0 : schemeEnd + 3) < 0;
}

bool TyaUrlInfo::IsFinalPage(const QString &AUrl) const {
  // A bare host must be ruled out before extensions are looked at, since a name such as "a.com"
  // ends like the ".com" files of the Executables group.
  if (IsFirstPage(AUrl))
    return false;
  const TyaFileTypes *html = GetFileTypesByName(QStringLiteral("HTML"));
  if (!html)
    return false;
  const QString ext = GetUrlFileExt(AUrl);
  // HTML types are excluded here because CheckFileExt searches every registered group, the HTML
  // one included, and would accept them. An unknown extension also ends as not final.
  if (ext.isEmpty() || html->CheckExists(ext))
    return false;
  return CheckFileExt(ext);
}

QString TyaUrlInfo::GetComineUrl(const QString &AHost, const QString &AUrl) const {
  if (AHost.isEmpty())
    return AUrl;
  return IncludeTrailingUrlDelimiter(AHost) + TrimRelativePrefix(AUrl);
}

void TyaUrlInfo::CheckUrl(QString &AUrl, const QString &AHost) const {
  QString s = AUrl.trimmed();
  // A blank link leaves AUrl untouched, surrounding blanks included.
  if (s.isEmpty())
    return;
  s.replace(u' ', QLatin1String("%20"));
  // Stored before the scheme test, so that a complete URL which returns early is still trimmed and
  // has its spaces encoded.
  AUrl = s;
  // Only the text before the first colon counts: "mailto:x" gives "mailto" and stays as it is,
  // whereas "host:8080/a" gives "host", which is no known scheme, and goes on to the steps below.
  const int colon = s.indexOf(u':');
  if (colon >= 0 && FUrlSchemes->IndexOf(s.left(colon)) >= 0)
    return;
  if (s.startsWith(QLatin1String("www"), Qt::CaseInsensitive)) {
    AUrl = QLatin1String("http://") + CollapseDoubleSlashes(s);
    return;
  }
  // Against a page or site URL a link resolves as a browser resolves it, so a link in a
  // sub-folder's page finds its file next to the page.
  if (IsAbsoluteUrl(AHost))
    AUrl = ResolveUrlReference(AHost, s);
  else if (!AHost.isEmpty())
    AUrl = GetComineUrl(AHost, CollapseDoubleSlashes(s));
  else
    AUrl = QLatin1String("http://") + TrimRelativePrefix(CollapseDoubleSlashes(s));
}

bool TyaUrlInfo::CheckForceFileDir(const QString &AFileName) {
  // Keeps the part up to and including the last delimiter, "/a/" for "/a/b.txt". Without a
  // delimiter lastIndexOf gives -1, the folder is empty and the result is false.
  const QString folder = AFileName.left(AFileName.lastIndexOf(PathDelim) + 1);
  if (folder.trimmed().isEmpty())
    return false;
  QDir().mkpath(folder);
  // The answer comes from the disk and not from mkpath, so it is true only if the folder really
  // exists afterwards.
  return QFileInfo(folder).isDir();
}

TyaUrlInfo *GetUrlInfo() {
  // Built on the first call, which C++ guards against concurrent callers, and kept until the
  // program ends; callers must not delete it.
  static TyaUrlInfo info;
  return &info;
}
