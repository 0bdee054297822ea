#pragma once
// The update check of the update checker program: decides from its application information
// whether a check is due, fetches the remote update list once, records the newest version of
// this application in "App.xml" and, when it is newer than the installed build, notifies the
// main window and waits until the user has answered there. Every failure ends the check
// silently and leaves "App.xml" as it was. Main thread only.

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

#include "Lib/platform/yStringList.h"
#include "Lib/platform/yTimer.h"

class TyaAppInfo;

// Gives the application information that the check reads and writes (the program's own element
// of "App.xml"); called inside the check, so a malformed file only ends the check.
using TyaAppInfoSource = std::function<TyaAppInfo &()>;

// What the update list said about this application, and the check's view of the application
// information.
class TyaUpdateInfo {
public:
  explicit TyaUpdateInfo(TyaAppInfoSource AAppInfo);

  const QString &UpdateUrl() const { return FUpdateUrl; }
  void SetUpdateUrl(const QString &AValue) { FUpdateUrl = AValue; }
  qint32 LastVer() const { return FLastVer; }
  void SetLastVer(qint32 AValue) { FLastVer = AValue; }
  const QString &DisplayVer() const { return FDisplayVer; }
  void SetDisplayVer(const QString &AValue) { FDisplayVer = AValue; }

  QString AppCode() const;
  // The installed build; 0 when not a number.
  qint32 CurrentVer() const;
  // The last successful check; a null date when never or unreadable.
  QDate LastCheckDate() const;
  // 0 daily, 1 weekly, 2 monthly, 3 yearly, 4 never; 1 when empty or not a number.
  int UpdatePeriod() const;
  // The configured update list when it lies on the maker's site, else the built-in one.
  QString RemoteUpdateFile() const;

  TyaAppInfo &AppInfo() const { return FAppInfo(); }

private:
  TyaAppInfoSource FAppInfo;
  QString FUpdateUrl;
  qint32 FLastVer = 0;
  QString FDisplayVer;
};

class TyaUpdateMaster {
public:
  // Milliseconds from the start of the automatic check to the check.
  static const int CheckDelay = 6000;
  // Read time-out of the update list request.
  static const int ReadTimeOut = 30000;
  // The whole request may take this long, so a server trickling its reply cannot hold the
  // checker for ever.
  static const int DefaultRequestTimeOut = 60000;
  // An update list is a few lines; a longer reply is no list and ends the request.
  static const qint64 DefaultMaxListSize = 1024 * 1024;

  explicit TyaUpdateMaster(TyaAppInfoSource AAppInfo);
  virtual ~TyaUpdateMaster();
  TyaUpdateMaster(const TyaUpdateMaster &) = delete;
  TyaUpdateMaster &operator=(const TyaUpdateMaster &) = delete;

  // Takes LastVer, URL and DisplayVer from the section's lines; records them and notifies
  // when the version is newer than the installed one. Needs both LastVer and URL.
  virtual void ApplyUpdateList();
  // Keeps the lines of this application's section of AText and applies them.
  virtual void ParseUpdateList(const QString &AText);
  // Sends the update notice to NotifyWin and waits until it was handled.
  virtual void NotifyUpdate();
  // True when the period since the last check has passed.
  virtual bool NeedUpdate();

  // One check: at most one request; every failure is swallowed.
  void CheckUpdate();
  // Writes the found version and today's date into the application information.
  void SaveUpdateInfo();

  TyaUpdateInfo &UpdateInfo() { return *FUpdateInfo; }
  // Lines of this application's section from the last parsed list.
  const TyaStringList &UpdateList() const { return FUpdateList; }
  // The main window's message endpoint, 0 for none.
  quint32 NotifyWin() const { return FNotifyWin; }
  void SetNotifyWin(quint32 AValue) { FNotifyWin = AValue; }
  int RequestTimeOut() const { return FRequestTimeOut; }
  void SetRequestTimeOut(int AValue) { FRequestTimeOut = AValue; }
  qint64 MaxListSize() const { return FMaxListSize; }
  void SetMaxListSize(qint64 AValue) { FMaxListSize = AValue; }
  bool AutoCheck() const { return FAutoCheck; }
  // Starts or stops the timer: CheckDelay after the start, one check, then the program ends.
  void SetAutoCheck(bool AValue);

private:
  void Timer();

  std::unique_ptr<TyaUpdateInfo> FUpdateInfo;
  TyaStringList FUpdateList;
  TyaTimer FTimer;
  quint32 FNotifyWin = 0;
  int FRequestTimeOut = DefaultRequestTimeOut;
  qint64 FMaxListSize = DefaultMaxListSize;
  bool FAutoCheck = false;
};

// "App.xml" keeps the date of the last check as yyyy-MM-dd; ADate is read in that form or in the
// user's short date format. A null date when neither fits.
QDate ParseCheckDate(const QString &AText);
QString FormatCheckDate(const QDate &ADate);

// The update checker's own master, created on first use, freed at program end.
TyaUpdateMaster &UpdateMaster();
