#include "Lib/Download/yHTTP.h"

#include "Lib/platform/yAssert.h"
#include "Lib/platform/yHttpClient.h"
#include "Lib/platform/yLangStr.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {

const char *const UnitName = "Lib/Download/yHTTP";

TyaHTTPResponseHeaderInfo &AsHTTPRecord(TyaResponseHeaderInfo &ARecord) {
  auto *record = dynamic_cast<TyaHTTPResponseHeaderInfo *>(&ARecord);
  yaAssert(record != nullptr, UnitName, "not an HTTP header record");
  return *record;
}

// An error status ends the request as the HTTP component's exception would.
void CheckStatus(const TyaHTTPResponseHeaderInfo &ARecord) {
  if (!IsHttpSuccess(ARecord.ResponseCode()))
    throw std::runtime_error(ARecord.ResponseText().toStdString());
}

// The value of the first raw header line named AName (any case).
QString HeaderLineValue(const QStringList &ARawHeaders, const QString &AName) {
  for (const QString &line : ARawHeaders) {
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon > 0 && line.left(colon).trimmed().compare(AName, Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed();
  }
  return QString();
}

void PrepareClient(TyaHttpClient &AClient, const TyaResponseHeaderInfo &ARecord) {
  AClient.SetReferer(ARecord.Referer());
  AClient.SetUserAgent(QString::fromLatin1(yDefaultUserAgent));
}

} // namespace

bool IsHttpSuccess(int AResponseCode) { return AResponseCode >= 200 && AResponseCode < 300; }

bool ParseContentRange(const QString &AValue, qint64 &AStart, qint64 &AEnd) {
  static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(AValue);
  if (!match.hasMatch())
    return false;
  bool startOk = false, endOk = false;
  AStart = match.captured(1).toLongLong(&startOk);
  AEnd = match.captured(2).toLongLong(&endOk);
  return startOk && endOk;
}

// ---------------------------------------------------------------------------------------------

void TyaHTTPResponseHeaderInfo::Assign(const TyaResponseHeaderInfo &ASource) {
  TyaResponseHeaderInfo::Assign(ASource);
  if (const auto *source = dynamic_cast<const TyaHTTPResponseHeaderInfo *>(&ASource)) {
    FLocation = source->FLocation;
    FResponseVersion = source->FResponseVersion;
    FResponseCode = source->FResponseCode;
    FResponseText = source->FResponseText;
    FServer = source->FServer;
  }
}

void TyaHTTPResponseHeaderInfo::AssignReply(const TyaHttpClient &AClient) {
  RawHeaders = AClient.RawHeaders();
  ContentType = AClient.ContentType();
  ContentLength = AClient.ContentLength();
  FLocation = AClient.Location();
  FResponseVersion = AClient.ResponseVersion();
  FResponseCode = AClient.ResponseCode();
  FResponseText = AClient.ResponseText();
  FServer = AClient.Server();
}

void TyaHTTPResponseHeaderInfo::Clear() {
  TyaResponseHeaderInfo::Clear();
  FLocation.clear();
  FResponseVersion.clear();
  FResponseCode = 0;
  FResponseText.clear();
  FServer.clear();
}

// ---------------------------------------------------------------------------------------------

TyaHTTPResponseHeaderInfo &TyaHTTPGetHeadThread::ResponseHeaderInfo() const {
  return AsHTTPRecord(*FResponseHeaderInfo);
}

TyaThread::TyaTCPClientClass TyaHTTPGetHeadThread::GetTCPClientClass() const { return &NewNetClient<TyaHttpClient>; }

void TyaHTTPGetHeadThread::DoHead(TyaNetClient &AClient) {
  auto &http = static_cast<TyaHttpClient &>(AClient);
  TyaHTTPResponseHeaderInfo &record = ResponseHeaderInfo();
  http.SetReadTimeOut(FReadTimeOut);
  http.SetOnRedirect([this, &record](TyaHttpClient *, const QString &ALocation, bool &) {
    FRedirectURL = ALocation;
    record.SetRemoteFile(ALocation);
    Synchronize([this] { FClient->Redirect(FRedirectURL); });
  });
  PrepareClient(http, record);
  if (!http.Head(record.RemoteFile())) {
    // A server that hangs up or stalls on HEAD may still serve GET: go on with an unknown size.
    if (http.ErrorKind() == yneConnectionClosed || http.ErrorKind() == yneReadTimeOut) {
      record.SetHeadFailed(true);
      return;
    }
    CheckNetResult(false, http);
  }
  record.SetHeadFailed(false);
  record.AssignReply(http);
  CheckStatus(record);
}

TyaObjectErrorType TyaHTTPGetHeadThread::GetErrorType() const {
  return ResponseHeaderInfo().ResponseCode() == 404 ? yetFinal : yetNormal;
}

// ---------------------------------------------------------------------------------------------

TyaHTTPResponseHeaderInfo &TyaHTTPDownloadThread::ResponseHeaderInfo() const {
  return AsHTTPRecord(*FResponseHeaderInfo);
}

TyaThread::TyaTCPClientClass TyaHTTPDownloadThread::GetTCPClientClass() const {
  return &NewNetClient<TyaHttpClient>;
}

void TyaHTTPDownloadThread::DoDownload(TyaNetClient &AClient, QIODevice &ADest) {
  auto &http = static_cast<TyaHttpClient &>(AClient);
  TyaHTTPResponseHeaderInfo &record = ResponseHeaderInfo();
  PrepareClient(http, record);
  if (RangeRequested())
    http.SetRange(FThreadItem->StartPos, FThreadItem->EndPos);
  else
    http.ClearRange();
  const bool ok = http.Get(record.RemoteFile(), &ADest);
  record.AssignReply(http);
  // A range the server ignored shows first as a body too long for the segment: name the cause.
  if (!ok && http.ResponseCode() != 0)
    CheckRangeReply();
  CheckNetResult(ok, http);
  CheckStatus(record);
}

TyaObjectErrorType TyaHTTPDownloadThread::GetErrorType() const {
  return ResponseHeaderInfo().ResponseCode() == 404 ? yetFinal : yetNormal;
}

void TyaHTTPDownloadThread::CheckSegmentData(qint64 AReceived) const {
  CheckRangeReply();
  TyaDownloadThread::CheckSegmentData(AReceived);
}

void TyaHTTPDownloadThread::CheckRangeReply() const {
  if (RangeRequested()) {
    const TyaHTTPResponseHeaderInfo &record = ResponseHeaderInfo();
    const bool partial = record.ResponseCode() == 206;
    qint64 start = -1, end = -1;
    const bool rangeAsAsked = ParseContentRange(HeaderLineValue(record.RawHeaders, QStringLiteral("Content-Range")),
                                                start, end) &&
                              start == FThreadItem->StartPos && end == FThreadItem->EndPos;
    // One segment asking for the whole file may get it as a plain 200.
    if (partial ? !rangeAsAsked : Segmented())
      throw std::runtime_error(GetLangStr(QStringLiteral("rsRangeNotServed"),
                                          QStringLiteral("The server did not send the requested byte range %1-%2 (%3)"))
                                   .arg(FThreadItem->StartPos)
                                   .arg(FThreadItem->EndPos)
                                   .arg(record.ResponseText())
                                   .toStdString());
  }
}

// ---------------------------------------------------------------------------------------------

bool TyaHTTPClientHelper::AcceptRanges(const QStringList &ARawHeaders) const {
  for (const QString &line : ARawHeaders)
    if (line.toUpper().contains(QStringLiteral("ACCEPT-RANGES")))
      return true;
  return false;
}

bool TyaHTTPClientHelper::CheckGetData(const TyaResponseHeaderInfo &AHeaderInfo) const {
  if (const auto *record = dynamic_cast<const TyaHTTPResponseHeaderInfo *>(&AHeaderInfo))
    return record->ResponseText().toUpper().contains(QStringLiteral("OK"));
  return TyaClientHelper::CheckGetData(AHeaderInfo);
}

const TyaClientHelper *HTTPClientHelper() {
  static const TyaHTTPClientHelper helper;
  return &helper;
}
