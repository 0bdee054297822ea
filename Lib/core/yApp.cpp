#include "Lib/core/yApp.h"

#include "Lib/core/yXML.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
// The maker's web site under a reserved example domain.
const char cSiteHost[] = "morvale.example";
const char cWebHostPrefix[] = "www.";
const char cSupportMailbox[] = "support";

// KESTRUP_SITE with a trailing "/", empty when unset or not an http or https address.
QString SiteFromEnvironment() {
  QString site = qEnvironmentVariable("KESTRUP_SITE").trimmed();
  const QUrl url(site);
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
    return QString();
  if (!site.endsWith(QLatin1Char('/')))
    site += QLatin1Char('/');
  return site;
}

QString AppFileName() { return DataPath(QStringLiteral("App.xml")); }

bool &KeepDamagedFileAside() {
  static bool keep = false;
  return keep;
}

// Moves a damaged file to AFileName + ".bad" (replacing an older one), so that the next save
// starts a sound file and the user still has the damaged one; returns what to tell the user.
QString SetAsideDamagedFile(const QString &AFileName, const QString &AReason) {
  const QString aside = AFileName + QStringLiteral(".bad");
  QFile::remove(aside);
  const bool moved = QFile::rename(AFileName, aside);
  return FormatLangStr(
      GetLangStr(
          QStringLiteral("rsDamagedFileSetAside"),
          QStringLiteral(
              "The file %s is damaged (%s). It was set aside as %s; the program goes on with its default values.")),
      {QDir::toNativeSeparators(AFileName), AReason, moved ? QDir::toNativeSeparators(aside) : QStringLiteral("-")});
}

QString ProgramFileBaseName() {
  const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                    : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QFileInfo(path).completeBaseName();
}
} // namespace

QString BuiltInSiteUrl() {
  const QString site = SiteFromEnvironment();
  if (!site.isEmpty())
    return site;
  return QStringLiteral("https://") + QLatin1String(cWebHostPrefix) + QLatin1String(cSiteHost) + QLatin1Char('/');
}

QString BuiltInSiteUrlShort() {
  const QString site = SiteFromEnvironment();
  if (!site.isEmpty())
    return site;
  return QStringLiteral("https://") + QLatin1String(cSiteHost) + QLatin1Char('/');
}

QString BuiltInUpdateListUrl() { return BuiltInSiteUrl() + QStringLiteral("updates.txt"); }

QString BuiltInHomePage() { return BuiltInSiteUrl(); }

QString BuiltInSupportMail() { return QLatin1String(cSupportMailbox) + QLatin1Char('@') + QLatin1String(cSiteHost); }

// ---------------------------------------------------------------------------------------------
// TyaLanguageList

TyaLanguageList::~TyaLanguageList() { Clear(); }

void TyaLanguageList::Clear() {
  for (int i = 0; i < FList.Count(); ++i)
    delete static_cast<TyaLanguageInfo *>(FList.Objects(i));
  FList.Clear();
}

TyaLanguageInfo *TyaLanguageList::Append(const QString &AName) {
  auto *info = new TyaLanguageInfo;
  info->SetLanguage(AName);
  FList.AddObject(AName, info);
  return info;
}

void TyaLanguageList::Delete(int AIndex) {
  delete static_cast<TyaLanguageInfo *>(FList.Objects(AIndex));
  FList.Delete(AIndex);
}

TyaLanguageInfo *TyaLanguageList::Languages(const QString &AName) const {
  const int i = IndexOfName(AName);
  return i < 0 ? nullptr : static_cast<TyaLanguageInfo *>(FList.Objects(i));
}

// ---------------------------------------------------------------------------------------------
// TyaAppInfo

TyaAppInfo::TyaAppInfo() { Read(); }

TyaAppInfo::TyaAppInfo(const QString &AName) : FName(AName) { Read(); }

TyaAppInfo::~TyaAppInfo() = default;

const TyaAppInfo::TAttribute *TyaAppInfo::Attributes(int &ACount) {
  // UpdateUrl and DisplayVer come last: a new file does not carry them.
  static const TAttribute attributes[] = {
      {"Name", &TyaAppInfo::FName},
      {"DisplayName", &TyaAppInfo::FDisplayName},
      {"Version", &TyaAppInfo::FVersion},
      {"SetVer", &TyaAppInfo::FSetVer},
      {"Mail", &TyaAppInfo::FMail},
      {"Home", &TyaAppInfo::FHomePage},
      {"OnlineHelp", &TyaAppInfo::FOnlineHelp},
      {"BuildVer", &TyaAppInfo::FBuildVer},
      {"LastCheckDate", &TyaAppInfo::FLastCheckDate},
      {"AppCode", &TyaAppInfo::FAppCode},
      {"LogoUrl", &TyaAppInfo::FLogoUrl},
      {"UpdatePeriod", &TyaAppInfo::FUpdatePeriod},
      {"UpdateServer", &TyaAppInfo::FUpdateServer},
      {"UpdateUrl", &TyaAppInfo::FUpdateUrl},
      {"DisplayVer", &TyaAppInfo::FDisplayVer},
  };
  ACount = int(std::size(attributes));
  return attributes;
}

QString TyaAppInfo::ElementName() const { return FName.isEmpty() ? ProgramFileBaseName() : FName; }

QString TyaAppInfo::SavedValue(QString TyaAppInfo::*AField) const {
  if (AField == &TyaAppInfo::FMail)
    return Mail();
  if (AField == &TyaAppInfo::FHomePage)
    return HomePage();
  return this->*AField;
}

QString TyaAppInfo::CompanyName() const { return QStringLiteral("MORVALE"); }

void TyaAppInfo::SetKeepDamagedFileAside(bool AValue) { KeepDamagedFileAside() = AValue; }

void TyaAppInfo::Read() {
  FReadProblem.clear();
  const QString fileName = AppFileName();
  if (!QFileInfo::exists(fileName))
    return;
  if (!KeepDamagedFileAside()) {
    ReadFile(fileName);
    return;
  }
  try {
    ReadFile(fileName);
  } catch (const TyaInvalidXMLException &AError) {
    FReadProblem = SetAsideDamagedFile(fileName, QString::fromUtf8(AError.what()));
    // An installed program's data folder gets the shipped file again; a portable one goes on
    // with the values it has.
    const QString fresh = AppFileName();
    if (QFileInfo::exists(fresh)) {
      try {
        ReadFile(fresh);
      } catch (const std::exception &) {
      }
    }
  } catch (const TyaXMLFileException &AError) {
    FReadProblem = QString::fromUtf8(AError.what());
  }
}

void TyaAppInfo::ReadFile(const QString &AFileName) {
  TyaXMLDocument doc;
  doc.LoadFromFile(AFileName);
  TyaXMLItem *root = doc.Root();
  int i = root->Find(QStringLiteral("Language"));
  if (i >= 0) {
    TyaXMLItem *language = root->Items(i);
    SetLanguage(language->GetProp(QStringLiteral("Name")));
    FLanguageEx = language->GetProp(QStringLiteral("DisplayName"));
    SetEncoding(language->GetProp(QStringLiteral("Encoding")));
  }
  i = root->Find(ElementName());
  if (i < 0)
    return;
  TyaXMLItem *app = root->Items(i);
  int count = 0;
  const TAttribute *attributes = Attributes(count);
  for (int a = 0; a < count; ++a) {
    const QString value = app->GetProp(QLatin1String(attributes[a].Name));
    // Without its Name attribute the element would lose its name, and the next Read or Save
    // would turn to the element of the program file instead.
    if (attributes[a].Field == &TyaAppInfo::FName && value.isEmpty())
      continue;
    this->*attributes[a].Field = value;
  }
}

void TyaAppInfo::WriteApplication(TyaXMLItem *ARoot, bool ANewFile) const {
  TyaXMLItem *app = ARoot->FindItem(ElementName());
  int count = 0;
  const TAttribute *attributes = Attributes(count);
  for (int a = 0; a < count; ++a) {
    if (ANewFile && (attributes[a].Field == &TyaAppInfo::FUpdateUrl || attributes[a].Field == &TyaAppInfo::FDisplayVer))
      continue;
    app->SetProp(QLatin1String(attributes[a].Name), SavedValue(attributes[a].Field));
  }
}

void TyaAppInfo::WriteLanguage(TyaXMLItem *ARoot) const {
  TyaXMLItem *language = ARoot->FindItem(QStringLiteral("Language"));
  language->SetProp(QStringLiteral("Name"), FLanguage);
  language->SetProp(QStringLiteral("DisplayName"), FLanguageEx);
  language->SetProp(QStringLiteral("Encoding"), FEncoding);
}

void TyaAppInfo::Save() {
  const QString fileName = AppFileName();
  if (!QFileInfo::exists(fileName)) {
    SaveNew();
    return;
  }
  // The document holds the file shared from load to save, so no other writer slips in between.
  TyaXMLDocument doc;
  doc.SetAutoIndent(true);
  doc.LoadFromFile(fileName);
  WriteLanguage(doc.Root());
  WriteApplication(doc.Root(), false);
  doc.SaveToFile(fileName);
}

void TyaAppInfo::SaveNew() {
  TyaXMLDocument doc;
  doc.SetAutoIndent(true);
  doc.Root()->SetName(QStringLiteral("Application"));
  WriteApplication(doc.Root(), true);
  WriteLanguage(doc.Root());
  doc.SaveToFile(AppFileName());
}

void TyaAppInfo::ReadLanguages() {
  if (!FLanguageList)
    FLanguageList = std::make_unique<TyaLanguageList>();
  FLanguageList->Clear();
  TyaStringList files;
  QString folder = LanguageDir();
  folder.chop(1);
  ListFolderFiles(folder, files, QStringLiteral(".en"));
  for (int i = 0; i < files.Count(); ++i) {
    const TyaIniFile ini(files.Strings(i));
    const QString name = ini.ReadString(QStringLiteral("Language"), QStringLiteral("Name"), QString());
    if (name.isEmpty() || FLanguageList->IndexOfName(name) >= 0)
      continue;
    TyaLanguageInfo *info = FLanguageList->Append(name);
    info->SetDisplayName(ini.ReadString(QStringLiteral("Language"), QStringLiteral("DisplayName"), QString()));
    info->SetEncoding(ini.ReadString(QStringLiteral("Language"), QStringLiteral("Encoding"), QString()));
  }
}

TyaLanguageList &TyaAppInfo::LanguageList() {
  if (!FLanguageList)
    ReadLanguages();
  return *FLanguageList;
}

QString TyaAppInfo::LanguageDir() const {
  return FLanguage.isEmpty() ? ProgramFolder() : ProgramFolder() + QStringLiteral("Languages/");
}

QString TyaAppInfo::LanguageFile() const {
  return LanguageDir() + (FLanguage.isEmpty() ? QStringLiteral("Default") : FLanguage) + QStringLiteral(".en");
}

void TyaAppInfo::SetLanguage(const QString &AValue) {
  if (AValue == FLanguage)
    return;
  FLanguage = AValue;
  if (const TyaLanguageInfo *info = LanguageList().Languages(AValue)) {
    FLanguageEx = info->DisplayName();
    SetEncoding(info->Encoding());
  }
}

void TyaAppInfo::SetEncoding(const QString &AValue) {
  if (AValue != FEncoding)
    FEncoding = AValue;
}

QString TyaAppInfo::Mail() const { return FMail.isEmpty() ? BuiltInSupportMail() : FMail; }

QString TyaAppInfo::HomePage() const { return FHomePage.isEmpty() ? BuiltInHomePage() : FHomePage; }

bool TyaAppInfo::CheckUrl(const QString &AUrl) {
  const QString url = AUrl.trimmed();
  return url.startsWith(BuiltInSiteUrl(), Qt::CaseInsensitive) ||
         url.startsWith(BuiltInSiteUrlShort(), Qt::CaseInsensitive);
}

TyaAppInfo &AppInfo() {
  static std::unique_ptr<TyaAppInfo> info;
  if (!info)
    info = std::make_unique<TyaAppInfo>();
  return *info;
}

TyaAppInfo &UpdaterAppInfo() {
  static std::unique_ptr<TyaAppInfo> info;
  if (!info)
    info = std::make_unique<TyaAppInfo>(QStringLiteral("Updater"));
  return *info;
}
