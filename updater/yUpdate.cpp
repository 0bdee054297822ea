#include "updater/yUpdate.h"

#include "Lib/core/yApp.h"
#include "Lib/core/yMessageLink.h"
#include "Lib/platform/yCappedBuffer.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yHttpClient.h"

#include <QCoreApplication>
#include <QLocale>

namespace {
const char cUpdateUserAgent[] = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)";
const char cIsoDate[] = "yyyy-MM-dd";

int PeriodDays(int APeriod) {
  switch (APeriod) {
  case 0:
    return 1;
  case 1:
    return 7;
  case 2:
    return 30;
  case 3:
    return 365;
  default:
    return 0;
  }
}

// The number in AText, ADefault when it is none.
int ToIntDef(const QString &AText, int ADefault) {
  bool ok = false;
  const int value = AText.trimmed().toInt(&ok);
  return ok ? value : ADefault;
}
} // namespace

QDate ParseCheckDate(const QString &AText) {
  const QString text = AText.trimmed();
  QDate date = QDate::fromString(text, QLatin1String(cIsoDate));
  if (date.isValid())
    return date;
  const QLocale locale = QLocale::system();
  const QString format = locale.dateFormat(QLocale::ShortFormat);
  date = locale.toDate(text, format);
  // A two-digit year reads as 19xx; a check date lies in this century.
  if (date.isValid() && !format.contains(QLatin1String("yyyy")) && date.year() < 2000)
    date = date.addYears(100);
  return date;
}

QString FormatCheckDate(const QDate &ADate) { return ADate.toString(QLatin1String(cIsoDate)); }

// ---------------------------------------------------------------------------------------------
// TyaUpdateInfo

TyaUpdateInfo::TyaUpdateInfo(TyaAppInfoSource AAppInfo) : FAppInfo(std::move(AAppInfo)) {}

QString TyaUpdateInfo::AppCode() const { return AppInfo().AppCode(); }

qint32 TyaUpdateInfo::CurrentVer() const { return ToIntDef(AppInfo().BuildVer(), 0); }

QDate TyaUpdateInfo::LastCheckDate() const { return ParseCheckDate(AppInfo().LastCheckDate()); }

int TyaUpdateInfo::UpdatePeriod() const { return ToIntDef(AppInfo().UpdatePeriod(), 1); }

QString TyaUpdateInfo::RemoteUpdateFile() const {
  const QString server = AppInfo().UpdateServer().trimmed();
  if (!server.isEmpty() && TyaAppInfo::CheckUrl(server))
    return server;
  return BuiltInUpdateListUrl();
}

// ---------------------------------------------------------------------------------------------
// TyaUpdateMaster

TyaUpdateMaster::TyaUpdateMaster(TyaAppInfoSource AAppInfo)
    : FUpdateInfo(std::make_unique<TyaUpdateInfo>(std::move(AAppInfo))) {
  FUpdateList.SetNameValueSeparator(QLatin1Char('='));
  FTimer.SetInterval(CheckDelay);
  FTimer.SetOnTimer([this] { Timer(); });
}

TyaUpdateMaster::~TyaUpdateMaster() = default;

void TyaUpdateMaster::SetAutoCheck(bool AValue) {
  if (AValue == FAutoCheck)
    return;
  FAutoCheck = AValue;
  FTimer.SetEnabled(AValue);
}

void TyaUpdateMaster::Timer() {
  FTimer.SetEnabled(false);
  if (!FAutoCheck)
    return;
  CheckUpdate();
  QCoreApplication::quit();
}

void TyaUpdateMaster::CheckUpdate() {
  try {
    if (!NeedUpdate())
      return;
    TyaHttpClient http;
    http.SetReadTimeOut(ReadTimeOut);
    http.SetRequestTimeOut(FRequestTimeOut);
    http.SetUserAgent(QLatin1String(cUpdateUserAgent));
    // The list lies where the site says; a redirect (perhaps to another host or to plain HTTP)
    // fails the check like any other reply that is not the list.
    http.SetHandleRedirects(false);
    TyaCappedBuffer body(FMaxListSize);
    body.open(QIODevice::WriteOnly);
    // An error page is no update list.
    if (!http.Get(FUpdateInfo->RemoteUpdateFile(), &body) || http.ResponseCode() / 100 != 2)
      return;
    const QString text = DecodeTextFileData(body.data()).trimmed();
    if (!text.isEmpty())
      ParseUpdateList(text);
  } catch (...) {
    // A failed check changes nothing; the next start checks again.
  }
}

bool TyaUpdateMaster::NeedUpdate() {
  const int period = FUpdateInfo->UpdatePeriod();
  if (period == 4)
    return false;
  const int days = PeriodDays(period);
  const QDate today = QDate::currentDate();
  const QDate last = FUpdateInfo->LastCheckDate();
  if (!last.isValid())
    return true;
  if (last > today)
    return false;
  return last.daysTo(today) >= days;
}

void TyaUpdateMaster::ParseUpdateList(const QString &AText) {
  const QString appCode = FUpdateInfo->AppCode();
  if (appCode.isEmpty())
    return;
  const QString header = QLatin1Char('[') + appCode + QLatin1Char(']');
  FUpdateList.Clear();
  bool inSection = false;
  TyaStringList lines;
  lines.SetText(AText);
  for (int i = 0; i < lines.Count(); ++i) {
    const QString line = lines.Strings(i).trimmed();
    if (!inSection) {
      inSection = line.compare(header, Qt::CaseInsensitive) == 0;
      continue;
    }
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
      break;
    FUpdateList.Add(line);
  }
  if (!FUpdateList.IsEmpty())
    ApplyUpdateList();
}

void TyaUpdateMaster::ApplyUpdateList() {
  const int lastVerIndex = FUpdateList.IndexOfName(QStringLiteral("LastVer"));
  if (lastVerIndex < 0)
    return;
  const qint32 lastVer = ToIntDef(FUpdateList.ValueFromIndex(lastVerIndex), 0);
  const int urlIndex = FUpdateList.IndexOfName(QStringLiteral("URL"));
  if (urlIndex < 0)
    return;
  FUpdateInfo->SetLastVer(lastVer);
  FUpdateInfo->SetUpdateUrl(FUpdateList.ValueFromIndex(urlIndex));
  FUpdateInfo->SetDisplayVer(FUpdateList.Values(QStringLiteral("DisplayVer")));
  SaveUpdateInfo();
  if (lastVer > 0 && FUpdateInfo->CurrentVer() < lastVer)
    NotifyUpdate();
}

void TyaUpdateMaster::SaveUpdateInfo() {
  TyaAppInfo &info = FUpdateInfo->AppInfo();
  const QString displayVer = FUpdateInfo->DisplayVer();
  info.SetDisplayVer(displayVer.isEmpty() ? QString::number(FUpdateInfo->LastVer()) : displayVer);
  info.SetUpdateUrl(FUpdateInfo->UpdateUrl());
  info.SetLastCheckDate(FormatCheckDate(QDate::currentDate()));
  info.Save();
}

void TyaUpdateMaster::NotifyUpdate() {
  if (FNotifyWin != 0)
    SendWindowMessage(FNotifyWin, ywmUpdateNotice);
}

TyaUpdateMaster &UpdateMaster() {
  static std::unique_ptr<TyaUpdateMaster> master;
  if (!master)
    master = std::make_unique<TyaUpdateMaster>(&AppInfo);
  return *master;
}
