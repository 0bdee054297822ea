#pragma once
// Translation of the user interface texts. Language files ("<name>.en", INI sections
// "Language" and "Res") lie in the folder "Languages" of the program folder; the language
// master lists them once and loads the chosen one into the process-wide translation table that
// GetLangStr (Lib/platform/yLangStr.h) reads. Loading happens in the main thread only; any
// thread may look texts up.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One installed language file.
class TyaLanguageItem {
public:
  const QString &FileName() const { return FFileName; }
  void SetFileName(const QString &AValue) { FFileName = AValue; }
  // The file name without its extension ("Default" for "Default.en").
  const QString &Name() const { return FName; }
  void SetName(const QString &AValue) { FName = AValue; }
  const QString &Title() const { return FTitle; }
  void SetTitle(const QString &AValue) { FTitle = AValue; }

private:
  QString FFileName;
  QString FName;
  QString FTitle;
};

// The installed languages in folder order. Owns its items.
class TyaLanguages {
public:
  static std::unique_ptr<TyaLanguages> GetInstance();

  TyaLanguageItem *AddItem();
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  bool CheckIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  TyaLanguageItem *Items(int AIndex) const { return FItems[static_cast<size_t>(AIndex)].get(); }
  // First item whose name equals AName without regard to case, else -1.
  int IndexOfName(const QString &AName) const;
  // The title of the item named AName, empty when there is none.
  QString GetTitleByName(const QString &AName) const;

private:
  std::vector<std::unique_ptr<TyaLanguageItem>> FItems;
};

// Reads language files.
class TyaLanguageHelper {
public:
  virtual ~TyaLanguageHelper() = default;
  // Replaces the translation table by section "Res" of AFileName, in file order; of keys that
  // differ only in letter case the first one counts.
  virtual void LoadFromFile(const QString &AFileName);
  // "Title" of section "Language", empty when the file does not exist.
  virtual QString GetTitleByFileName(const QString &AFileName);
};

// Lists the language files and loads one. Construct, then call Create (the accessor
// LanguageMaster() does both), so that a subclass's GetHelperClass, GetFileExt and
// GetLanguagePath take part in the folder scan.
class TyaLanguageMaster {
public:
  TyaLanguageMaster() = default;
  virtual ~TyaLanguageMaster() = default;
  TyaLanguageMaster(const TyaLanguageMaster &) = delete;
  TyaLanguageMaster &operator=(const TyaLanguageMaster &) = delete;

  // Makes the helper: a TyaLanguageHelper here, a subclass returns its own.
  virtual std::unique_ptr<TyaLanguageHelper> GetHelperClass() const;
  virtual QString GetFileExt() const;
  // The program folder + "Languages/". An installed program also reads the user's own
  // "Languages" folder, whose files come first.
  virtual QString GetLanguagePath() const;
  // Where language files are looked for, first first: the user's own folder (installed program),
  // GetLanguagePath, the shipped folder beside the executable.
  QStringList LanguageFolders() const;
  // Loads the file of LanguageName (see Load); an absent file leaves the table as it is.
  virtual void LoadLanguage();
  // Creates the helper and scans the language folder.
  virtual void Create();

  // Sets the language name and loads it. An empty name means "Default"; a name without an
  // extension gets GetFileExt, so afterwards LanguageName holds the file name.
  void Load(const QString &AName);
  // Loads the item at AIndex; nothing for an invalid index.
  void Load(int AIndex);
  int IndexOfName(const QString &AName) const { return FLanguages->IndexOfName(AName); }
  // The index of the language that Load(AName) reads: a blank name is "Default", a file name
  // ("Deutsch.en") counts by the name before its extension; -1 when it is not installed.
  int IndexOfLanguage(const QString &AName) const;
  bool CheckIndex(int AIndex) const { return FLanguages->CheckIndex(AIndex); }
  QString GetTitleByName(const QString &AName) const { return FLanguages->GetTitleByName(AName); }
  // The item at AIndex, nullptr when out of range.
  TyaLanguageItem *GetItem(int AIndex) const;
  TyaLanguageItem *Items(int AIndex) const { return GetItem(AIndex); }
  int LanguageCount() const { return FLanguages->Count(); }
  const QString &LanguageName() const { return FName; }

private:
  void ScanFolder();

  std::unique_ptr<TyaLanguageHelper> FHelper;
  QString FName;
  std::unique_ptr<TyaLanguages> FLanguages = TyaLanguages::GetInstance();
};

// The process-wide language master, created (and its folder scanned) on first use.
TyaLanguageMaster &LanguageMaster();
