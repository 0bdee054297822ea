#include "Lib/Download/yHTTP.h"

#include "Lib/platform/yAssert.h"
#include "Lib/platform/yHttpClient.h"
#include "Lib/platform/yLangStr.h"

#include <QDateTime>
#include <QRegularExpression>
#include <curl/curl.h>
#include <limits>
#include <stdexcept>

namespace {

const char *const UnitName = "Lib/Download/yHTTP";

TyaHTTPResponseHeaderInfo &AsHTTPRecord(TyaResponseHeaderInfo &ARecord) {
  auto *record = dynamic_cast<TyaHTTPResponseHeaderInfo *>(&ARecord);
  yaAssert(record != nullptr, UnitName, "not an HTTP header record");
  return *record;
}

// A missing file: retrying will not bring it.
bool IsGoneStatus(int AResponseCode) { return AResponseCode == 404 || AResponseCode == 410; }

// An error status ends the request as the HTTP component's exception would.
void CheckStatus(const TyaHTTPResponseHeaderInfo &ARecord) {
  if (!IsHttpSuccess(ARecord.ResponseCode()))
    throw EHttpStatusError(ARecord.ResponseCode(), ARecord.ResponseText());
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

// Seconds a busy server (429 or 503 with Retry-After) asked to wait in ARecord; -1 otherwise.
qint64 RetryAfterOf(const TyaHTTPResponseHeaderInfo &ARecord) {
  if (ARecord.ResponseCode() != 429 && ARecord.ResponseCode() != 503)
    return -1;
  return ParseRetryAfter(HeaderLineValue(ARecord.RawHeaders, QStringLiteral("Retry-After")),
                         QDateTime::currentSecsSinceEpoch());
}

void PrepareClient(TyaHttpClient &AClient, const TyaResponseHeaderInfo &ARecord) {
  AClient.SetReferer(ARecord.Referer());
  AClient.SetUserAgent(QString::fromLatin1(yDefaultUserAgent));
}

} // namespace

bool IsHttpSuccess(int AResponseCode) { return AResponseCode >= 200 && AResponseCode < 300; }

qint64 ParseRetryAfter(const QString &AValue, qint64 ANow) {
  const QString value = AValue.trimmed();
  if (value.isEmpty())
    return -1;
  static const QRegularExpression delaySeconds(QStringLiteral("^[0-9]+$"));
  if (delaySeconds.match(value).hasMatch()) {
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    return ok ? seconds : std::numeric_limits<qint64>::max();
  }
  // libcurl reads the three date forms HTTP allows (IMF-fixdate, RFC 850, asctime).
  const time_t date = curl_getdate(value.toLatin1().constData(), nullptr);
  if (date == -1)
    return -1;
  return qMax<qint64>(0, qint64(date) - ANow);
}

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
  http.SetOnRedirect([this](TyaHttpClient *, const QString &ALocation, bool &) { ReportRedirect(ALocation); });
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
  // Servers and signed URLs that refuse HEAD (403, 405, 429, 5xx) may still serve GET: a single
  // GET of unknown size decides. Only a missing file ends the download here, or a busy server
  // that says when to come back.
  if (!IsHttpSuccess(record.ResponseCode()) && !IsGoneStatus(record.ResponseCode())) {
    FRetryAfter = RetryAfterOf(record);
    if (FRetryAfter < 0) {
      record.SetHeadFailed(true);
      return;
    }
  }
  CheckStatus(record);
}

TyaObjectErrorType TyaHTTPGetHeadThread::GetErrorType() const {
  return IsGoneStatus(ResponseHeaderInfo().ResponseCode()) ? yetFinal : yetNormal;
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
  // Without a header request the redirects are this request's, and the client follows them.
  if (HeaderComesWithBody())
    http.SetOnRedirect([this](TyaHttpClient *, const QString &ALocation, bool &) { ReportRedirect(ALocation); });
  if (RangeRequested())
    http.SetRange(FThreadItem.StartPos, FThreadItem.EndPos);
  else
    http.ClearRange();
  const bool ok = http.Get(record.RemoteFile(), &ADest);
  record.AssignReply(http);
  // When a reply came, its status or a range not served names the cause of a failed transfer
  // (the body was refused, or was too long for the segment).
  if (http.ResponseCode() != 0) {
    FRetryAfter = RetryAfterOf(record);
    CheckStatus(record);
    CheckRangeReply();
  }
  CheckNetResult(ok, http);
}

TyaObjectErrorType TyaHTTPDownloadThread::GetErrorType() const {
  return IsGoneStatus(ResponseHeaderInfo().ResponseCode()) ? yetFinal : yetNormal;
}

void TyaHTTPDownloadThread::CheckSegmentData(qint64 AReceived) const {
  CheckRangeReply();
  TyaDownloadThread::CheckSegmentData(AReceived);
}

bool TyaHTTPDownloadThread::RangeServed(int AResponseCode, const QStringList &ARawHeaders) const {
  if (!RangeRequested())
    return true;
  qint64 start = -1, end = -1;
  return AResponseCode == 206 &&
         ParseContentRange(HeaderLineValue(ARawHeaders, QStringLiteral("Content-Range")), start, end) &&
         start == FThreadItem.StartPos && end == FThreadItem.EndPos;
}

bool TyaHTTPDownloadThread::BodyMayStart() const {
  const auto *http = static_cast<const TyaHttpClient *>(FTCPClient);
  // An error reply's body never reaches the file either; its status fails the segment.
  return IsHttpSuccess(http->ResponseCode()) && RangeServed(http->ResponseCode(), http->RawHeaders());
}

void TyaHTTPDownloadThread::TakeReplyHeader() {
  ResponseHeaderInfo().AssignReply(*static_cast<const TyaHttpClient *>(FTCPClient));
}

void TyaHTTPDownloadThread::CheckRangeReply() const {
  const TyaHTTPResponseHeaderInfo &record = ResponseHeaderInfo();
  if (!IsHttpSuccess(record.ResponseCode()) || RangeServed(record.ResponseCode(), record.RawHeaders))
    return;
  FRangeRefused = true;
  throw std::runtime_error(GetLangStr(QStringLiteral("rsRangeNotServed"),
                                      QStringLiteral("The server did not send the requested byte range %1-%2 (%3)"))
                               .arg(FThreadItem.StartPos)
                               .arg(FThreadItem.EndPos)
                               .arg(record.ResponseText())
                               .toStdString());
}

// ---------------------------------------------------------------------------------------------

bool TyaHTTPClientHelper::AcceptRanges(const QStringList &ARawHeaders) const {
  // "Accept-Ranges: none" is the server saying that it serves no ranges.
  for (const QString &line : ARawHeaders) {
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon > 0 && line.left(colon).trimmed().compare(QStringLiteral("Accept-Ranges"), Qt::CaseInsensitive) == 0 &&
        line.mid(colon + 1).trimmed().compare(QStringLiteral("none"), Qt::CaseInsensitive) != 0)
      return true;
  }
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
