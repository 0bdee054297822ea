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

const char *const cUnitName = "Lib/Download/yHTTP";

TyaHTTPResponseHeaderInfo &AsHTTPRecord(TyaResponseHeaderInfo &ARecord) {
  auto *record = dynamic_cast<TyaHTTPResponseHeaderInfo *>(&ARecord);
  yaAssert(record != nullptr, cUnitName, "not an HTTP header record");
  return *record;
}

// A missing file: retrying will not bring it.
bool IsGoneStatus(int AResponseCode) { return AResponseCode == 404 || AResponseCode == 410; }

// An error status ends the request as the HTTP component's exception would.
void CheckStatus(const TyaHTTPResponseHeaderInfo &ARecord) {
  if (!IsHttpSuccess(ARecord.ResponseCode()))
    throw EHttpStatusError(ARecord.ResponseCode(), ARecord.ResponseText());
}

// Seconds a busy server (429 or 503 with Retry-After) asked to wait in ARecord; -1 otherwise.
qint64 RetryAfterOf(const TyaHTTPResponseHeaderInfo &ARecord) {
  if (ARecord.ResponseCode() != 429 && ARecord.ResponseCode() != 503)
    return -1;
  return ParseRetryAfter(RawHeaderValue(ARecord.RawHeaders, QStringLiteral("Retry-After")),
                         QDateTime::currentSecsSinceEpoch());
}

void PrepareClient(TyaHttpClient &AClient, const TyaResponseHeaderInfo &ARecord) {
  AClient.SetReferer(ARecord.Referer());
  AClient.SetUserAgent(QString::fromLatin1(cDefaultUserAgent));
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

bool ParseContentRange(const QString &AValue, qint64 &AStart, qint64 &AEnd, qint64 *ATotal) {
  static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(AValue);
  if (!match.hasMatch())
    return false;
  bool startOk = false, endOk = false;
  AStart = match.captured(1).toLongLong(&startOk);
  AEnd = match.captured(2).toLongLong(&endOk);
  if (ATotal) {
    bool totalOk = false;
    *ATotal = match.captured(3).toLongLong(&totalOk);
    if (!totalOk)
      *ATotal = -1;
  }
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

bool TyaHTTPResponseHeaderInfo::RangeReply(qint64 &AStart, qint64 &AEnd, qint64 &ATotal) const {
  return FResponseCode == 206 &&
         ParseContentRange(RawHeaderValue(RawHeaders, QStringLiteral("Content-Range")), AStart, AEnd, &ATotal);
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

TyaThread::TyaTCPClientClass TyaHTTPDownloadThread::GetTCPClientClass() const { return &NewNetClient<TyaHttpClient>; }

void TyaHTTPDownloadThread::DoDownload(TyaNetClient &AClient, QIODevice &ADest) {
  auto &http = static_cast<TyaHttpClient &>(AClient);
  TyaHTTPResponseHeaderInfo &record = ResponseHeaderInfo();
  PrepareClient(http, record);
  // Without a header request the redirects are this request's, and the client follows them.
  if (HeaderComesWithBody())
    http.SetOnRedirect([this](TyaHttpClient *, const QString &ALocation, bool &) { ReportRedirect(ALocation); });
  // The range only of the very file whose validator the kept bytes have: a changed file comes
  // whole (200) instead of mixing with them.
  if (RangeRequested()) {
    http.SetRange(FThreadItem.StartPos, FThreadItem.EndPos);
    http.SetIfRange(IfRange());
  } else {
    http.ClearRange();
    http.SetIfRange(QString());
  }
  const bool ok = http.Get(record.RemoteFile(), &ADest);
  record.AssignReply(http);
  // When a reply came, its status or a range not served names the cause of a failed transfer
  // (the body was refused, or was too long for the segment).
  if (http.ResponseCode() != 0) {
    FRetryAfter = RetryAfterOf(record);
    // A range past the end: the file is shorter than the one the kept bytes came from.
    FFileChanged = RangeRequested() && !IfRange().isEmpty() && http.ResponseCode() == 416;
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
         ParseContentRange(RawHeaderValue(ARawHeaders, QStringLiteral("Content-Range")), start, end) &&
         start == FThreadItem.StartPos && end == FThreadItem.EndPos;
}

bool TyaHTTPDownloadThread::ReplySucceeded() const {
  return IsHttpSuccess(static_cast<const TyaHttpClient *>(FTCPClient)->ResponseCode());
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
  // The whole file for a range with If-Range: another version, unless it carries the validator
  // that was sent (a server that serves no ranges).
  const QString sent = IfRange();
  FFileChanged = !sent.isEmpty() && record.ResponseCode() != 206 &&
                 sent != RawHeaderValue(record.RawHeaders, QStringLiteral("ETag")) &&
                 sent != RawHeaderValue(record.RawHeaders, QStringLiteral("Last-Modified"));
  FRangeRefused = !FFileChanged;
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
