#pragma once
// Fixed facts about the installation (names, versions, addresses, update parameters) from
// "App.xml" in the program folder, and the few values written back (update period, result of
// the last update check). Each program element of the file belongs to one program; both
// programs share the file, so a reader sees the other program's changes after Read. Main thread.

#include <QString>

#include <memory>

#include "Lib/platform/yStringList.h"

class TyaXMLItem;

// The maker's addresses built into both programs; this is the one place that names them.
// The site spellings end with "/" so that a host that merely starts like ours never passes.
// The environment variable KESTRUP_SITE (an http or https address) replaces the site, for
// mirrors and tests: both spellings are then that address, and the banner, update list, help
// and home page lie below it.
QString BuiltInSiteUrl();      // with the web-host prefix
QString BuiltInSiteUrlShort(); // without it
QString BuiltInHomePage();
QString BuiltInSupportMail();
QString BuiltInUpdateListUrl(); // "updates.txt" at the site's root

class TyaLanguageInfo {
public:
  const QString &Language() const { return FLanguage; }
  void SetLanguage(const QString &AValue) { FLanguage = AValue; }
  const QString &DisplayName() const { return FDisplayName; }
  void SetDisplayName(const QString &AValue) { FDisplayName = AValue; }
  const QString &Encoding() const { return FEncoding; }
  void SetEncoding(const QString &AValue) { FEncoding = AValue; }

private:
  QString FLanguage;
  QString FDisplayName;
  QString FEncoding;
};

// Installed languages by name (compared without regard to case); owns its infos.
class TyaLanguageList {
public:
  TyaLanguageList() = default;
  virtual ~TyaLanguageList();
  TyaLanguageList(const TyaLanguageList &) = delete;
  TyaLanguageList &operator=(const TyaLanguageList &) = delete;

  virtual void Clear();
  // A new info with Language = AName, listed under AName.
  virtual TyaLanguageInfo *Append(const QString &AName);
  virtual void Delete(int AIndex);
  int IndexOfName(const QString &AName) const { return FList.IndexOf(AName); }
  // The info of AName, nullptr when it is not listed.
  TyaLanguageInfo *Languages(const QString &AName) const;
  int Count() const { return FList.Count(); }

private:
  TyaStringList FList;
};

class TyaAppInfo {
public:
  // Reads the element named after the program file.
  TyaAppInfo();
  // Reads the element AName ("Updater" from the main program).
  explicit TyaAppInfo(const QString &AName);
  virtual ~TyaAppInfo();
  TyaAppInfo(const TyaAppInfo &) = delete;
  TyaAppInfo &operator=(const TyaAppInfo &) = delete;

  // The maker's name in capitals.
  virtual QString CompanyName() const;
  // Lists the ".en" files of LanguageDir by their section "Language".
  virtual void ReadLanguages();
  // Writes a new "App.xml" with this program's element and the element "Language".
  virtual void SaveNew();
  // Fills the fields from "App.xml"; a missing file changes nothing. A malformed one throws
  // TyaInvalidXMLException, unless the program keeps damaged files aside (below).
  virtual void Read();
  // For a program that must go on (the main window): Read then moves a malformed file aside to
  // "App.xml.bad" (an installed program reads the shipped file again, a portable one keeps its
  // values), leaves a file that cannot be opened alone, and says so in ReadProblem. Off by
  // default: the update checker leaves such a file as it is.
  static void SetKeepDamagedFileAside(bool AValue);
  // Writes this program's element and "Language" into "App.xml", keeping everything else.
  virtual void Save();
  virtual QString LanguageDir() const;
  virtual QString LanguageFile() const;

  // Empty, or what the last Read found wrong with the file, naming it.
  const QString &ReadProblem() const { return FReadProblem; }

  // True when AUrl lies on the maker's web site (either spelling, any letter case).
  static bool CheckUrl(const QString &AUrl);

  const QString &DisplayName() const { return FDisplayName; }
  void SetDisplayName(const QString &AValue) { FDisplayName = AValue; }
  const QString &Version() const { return FVersion; }
  void SetVersion(const QString &AValue) { FVersion = AValue; }
  const QString &Name() const { return FName; }
  void SetName(const QString &AValue) { FName = AValue; }
  const QString &Language() const { return FLanguage; }
  // Also takes display name and encoding from the language list when it knows AValue.
  void SetLanguage(const QString &AValue);
  const QString &LanguageEx() const { return FLanguageEx; }
  void SetLanguageEx(const QString &AValue) { FLanguageEx = AValue; }
  // Filled by ReadLanguages on first use.
  TyaLanguageList &LanguageList();
  const QString &Encoding() const { return FEncoding; }
  void SetEncoding(const QString &AValue);
  // The built-in support address when none is set.
  QString Mail() const;
  void SetMail(const QString &AValue) { FMail = AValue; }
  // The built-in home page when none is set.
  QString HomePage() const;
  void SetHomePage(const QString &AValue) { FHomePage = AValue; }
  const QString &SetVer() const { return FSetVer; }
  void SetSetVer(const QString &AValue) { FSetVer = AValue; }
  const QString &OnlineHelp() const { return FOnlineHelp; }
  void SetOnlineHelp(const QString &AValue) { FOnlineHelp = AValue; }
  const QString &AppCode() const { return FAppCode; }
  void SetAppCode(const QString &AValue) { FAppCode = AValue; }
  const QString &LastCheckDate() const { return FLastCheckDate; }
  void SetLastCheckDate(const QString &AValue) { FLastCheckDate = AValue; }
  const QString &LogoUrl() const { return FLogoUrl; }
  void SetLogoUrl(const QString &AValue) { FLogoUrl = AValue; }
  const QString &BuildVer() const { return FBuildVer; }
  void SetBuildVer(const QString &AValue) { FBuildVer = AValue; }
  // "0" daily, "1" weekly, "2" monthly, "3" yearly, "4" never.
  const QString &UpdatePeriod() const { return FUpdatePeriod; }
  void SetUpdatePeriod(const QString &AValue) { FUpdatePeriod = AValue; }
  const QString &UpdateServer() const { return FUpdateServer; }
  void SetUpdateServer(const QString &AValue) { FUpdateServer = AValue; }
  const QString &DisplayVer() const { return FDisplayVer; }
  void SetDisplayVer(const QString &AValue) { FDisplayVer = AValue; }
  const QString &UpdateUrl() const { return FUpdateUrl; }
  void SetUpdateUrl(const QString &AValue) { FUpdateUrl = AValue; }

private:
  struct TAttribute {
    const char *Name;
    QString TyaAppInfo::*Field;
  };
  // This program's attributes in the order they are read and written.
  static const TAttribute *Attributes(int &ACount);
  QString ElementName() const;
  // Fills the fields from AFileName; throws what the XML store throws.
  void ReadFile(const QString &AFileName);
  QString SavedValue(QString TyaAppInfo::*AField) const;
  // Finds or appends the element and sets its attributes; a new file has no check results.
  void WriteApplication(TyaXMLItem *ARoot, bool ANewFile) const;
  void WriteLanguage(TyaXMLItem *ARoot) const;

  QString FDisplayName;
  QString FVersion;
  QString FName;
  QString FLanguage;
  QString FLanguageEx;
  std::unique_ptr<TyaLanguageList> FLanguageList;
  QString FEncoding;
  QString FMail;
  QString FHomePage;
  QString FSetVer;
  QString FOnlineHelp;
  QString FAppCode;
  QString FLastCheckDate;
  QString FLogoUrl;
  QString FBuildVer;
  QString FUpdatePeriod;
  QString FUpdateServer;
  QString FDisplayVer;
  QString FUpdateUrl;
  QString FReadProblem;
};

// This program's information, created on first use and freed at program end.
TyaAppInfo &AppInfo();
// The main program's view of the element "Updater"; call Read before use to see what the
// update checker wrote since.
TyaAppInfo &UpdaterAppInfo();
