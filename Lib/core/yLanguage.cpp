#include "Lib/core/yLanguage.h"

#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yProgramFolder.h"
#include "Lib/platform/yStringList.h"

#include <QFileInfo>
#include <QHash>

namespace {
const QString cLanguageSection = QStringLiteral("Language");
const QString cResSection = QStringLiteral("Res");

// "Default.en" -> "Default"; a name without a dot stays whole.
QString StripExtension(const QString &AFileName) {
  const int dot = AFileName.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? AFileName : AFileName.left(dot);
}
} // namespace

std::unique_ptr<TyaLanguages> TyaLanguages::GetInstance() { return std::make_unique<TyaLanguages>(); }

TyaLanguageItem *TyaLanguages::AddItem() {
  FItems.push_back(std::make_unique<TyaLanguageItem>());
  return FItems.back().get();
}

void TyaLanguages::Clear() { FItems.clear(); }

int TyaLanguages::IndexOfName(const QString &AName) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name().compare(AName, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString TyaLanguages::GetTitleByName(const QString &AName) const {
  const int index = IndexOfName(AName);
  return index < 0 ? QString() : Items(index)->Title();
}

void TyaLanguageHelper::LoadFromFile(const QString &AFileName) {
  const TyaIniFile ini(AFileName);
  TyaStringList keys;
  ini.ReadSection(cResSection, keys);
  QHash<QString, QString> table;
  for (int i = 0; i < keys.Count(); ++i) {
    const QString folded = keys.Strings(i).toLower();
    if (!table.contains(folded))
      table.insert(folded, ini.ReadString(cResSection, keys.Strings(i), QString()));
  }
  SetLangTable(table);
}

QString TyaLanguageHelper::GetTitleByFileName(const QString &AFileName) {
  if (!QFileInfo::exists(AFileName))
    return QString();
  return TyaIniFile(AFileName).ReadString(cLanguageSection, QStringLiteral("Title"), QString());
}

std::unique_ptr<TyaLanguageHelper> TyaLanguageMaster::GetHelperClass() const {
  return std::make_unique<TyaLanguageHelper>();
}

QString TyaLanguageMaster::GetFileExt() const { return QStringLiteral(".en"); }

QString TyaLanguageMaster::GetLanguagePath() const { return ProgramFolder() + QStringLiteral("Languages/"); }

QStringList TyaLanguageMaster::LanguageFolders() const {
  QStringList folders{UserResourceFolder(QStringLiteral("Languages")), GetLanguagePath()};
  // A program folder named by KESTRUP_HOME without languages still has the shipped ones.
  if (ShippedFolder() != ProgramFolder())
    folders << ShippedFolder() + QStringLiteral("Languages/");
  return folders;
}

void TyaLanguageMaster::Create() {
  FHelper = GetHelperClass();
  ScanFolder();
}

void TyaLanguageMaster::ScanFolder() {
  FLanguages->Clear();
  TyaStringList files;
  ListResourceFiles(LanguageFolders(), GetFileExt(), files);
  // Alphabetical by name, as the options dialog lists them, whatever folder or order holds them.
  QHash<QString, QString> fileNames;
  TyaStringList entries;
  for (int i = 0; i < files.Count(); ++i) {
    const QString entry = QFileInfo(files.Strings(i)).fileName();
    fileNames.insert(entry, files.Strings(i));
    entries.Add(entry);
  }
  entries.SetSorted(true);
  for (int i = 0; i < entries.Count(); ++i) {
    const QString fileName = fileNames.value(entries.Strings(i));
    const QString name = StripExtension(entries.Strings(i));
    QString title = FHelper->GetTitleByFileName(fileName);
    if (title.trimmed().isEmpty())
      title = name;
    TyaLanguageItem *item = FLanguages->AddItem();
    item->SetName(name);
    item->SetTitle(title);
    item->SetFileName(fileName);
  }
}

void TyaLanguageMaster::LoadLanguage() {
  if (!FHelper)
    FHelper = GetHelperClass();
  if (FName.trimmed().isEmpty())
    FName = QStringLiteral("Default");
  // A name with a dot is taken as a complete file name ("Deutsch.en").
  if (!FName.contains(QLatin1Char('.')))
    FName += GetFileExt();
  // Only files of the language folder: a name from the settings must not reach elsewhere.
  if (FName.contains(QLatin1Char('/')))
    return;
  // The user's own copy of a language comes first. "Bee.EN" is listed as "Bee": it is loaded
  // under its real name.
  for (const QString &folder : LanguageFolders()) {
    const QString fileName = folder.isEmpty() ? QString() : ExistingFileName(folder + FName);
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
      FName = QFileInfo(fileName).fileName();
      FHelper->LoadFromFile(fileName);
      return;
    }
  }
}

void TyaLanguageMaster::Load(const QString &AName) {
  FName = AName;
  LoadLanguage();
}

void TyaLanguageMaster::Load(int AIndex) {
  if (!CheckIndex(AIndex))
    return;
  FName = FLanguages->Items(AIndex)->Name();
  LoadLanguage();
}

int TyaLanguageMaster::IndexOfLanguage(const QString &AName) const {
  QString name = AName.trimmed().isEmpty() ? QStringLiteral("Default") : AName;
  if (name.endsWith(GetFileExt(), Qt::CaseInsensitive))
    name.chop(GetFileExt().size());
  return IndexOfName(name);
}

TyaLanguageItem *TyaLanguageMaster::GetItem(int AIndex) const {
  return CheckIndex(AIndex) ? FLanguages->Items(AIndex) : nullptr;
}

TyaLanguageMaster &LanguageMaster() {
  static const std::unique_ptr<TyaLanguageMaster> master = [] {
    auto created = std::make_unique<TyaLanguageMaster>();
    created->Create();
    return created;
  }();
  return *master;
}
