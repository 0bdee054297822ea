#include "Lib/platform/yHttpClient.h"

#include "Lib/platform/yTrustStore.h"

#include <QIODevice>
#include <curl/curl.h>

#include <map>

const char *const cDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)";

namespace {

// The standard reason phrase of a status code; empty for a code without one.
const char *StandardReasonPhrase(int ACode) {
  static const std::map<int, const char *> phrases = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {511, "Network Authentication Required"},
  };
  const auto found = phrases.find(ACode);
  return found == phrases.end() ? "" : found->second;
}

// An HTTP/2 status line has no reason phrase ("HTTP/2 404"): the standard one completes it, so
// the text reads as from an HTTP/1.1 server.
QString CompleteStatusLine(const QString &ALine) {
  const QStringList parts = ALine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.size() != 2)
    return ALine;
  const QString phrase = QString::fromLatin1(StandardReasonPhrase(parts[1].toInt()));
  return phrase.isEmpty() ? ALine : parts.join(QLatin1Char(' ')) + QLatin1Char(' ') + phrase;
}

bool IsRedirectStatus(int ACode) {
  return ACode == 301 || ACode == 302 || ACode == 303 || ACode == 307 || ACode == 308;
}

} // namespace

TyaHttpClient::TyaHttpClient() : FUserAgent(QString::fromLatin1(cDefaultUserAgent)) {
  CURL *handle = Handle();
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/2 where a TLS server offers it, HTTP/1.1 otherwise.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
}

TyaHttpClient::~TyaHttpClient() {
  curl_easy_setopt(Handle(), CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(FHeaderLines);
}

void TyaHttpClient::SetRange(qint64 AStart, qint64 AEnd) {
  FRange = QByteArray::number(AStart) + '-';
  if (AEnd >= 0)
    FRange += QByteArray::number(AEnd);
}

QString TyaHttpClient::HeaderValue(const QString &AName) const {
  for (const QString &line : FRawHeaders) {
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon > 0 && line.left(colon).trimmed().compare(AName, Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed();
  }
  return QString();
}

bool TyaHttpClient::Head(const QString &AUrl) { return Request(AUrl, nullptr); }

bool TyaHttpClient::Get(const QString &AUrl, QIODevice *ADest) { return Request(AUrl, ADest); }

void TyaHttpClient::ClearReply() {
  FResponseCode = 0;
  FResponseText.clear();
  FResponseVersion.clear();
  FRawHeaders.clear();
  FContentType.clear();
  FContentLength = -1;
  FDiscardBody = false;
}

void TyaHttpClient::PrepareHop(bool AHead) {
  CURL *handle = Handle();
  if (AHead)
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  else
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  const QByteArray referer = FReferer.toUtf8();
  curl_easy_setopt(handle, CURLOPT_REFERER, referer.isEmpty() ? nullptr : referer.constData());
  const QByteArray agent = FUserAgent.toUtf8();
  curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.isEmpty() ? nullptr : agent.constData());
  curl_easy_setopt(handle, CURLOPT_RANGE, FRange.isEmpty() ? nullptr : FRange.constData());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(FHeaderLines);
  FHeaderLines = nullptr;
  // A validator is a header value: no line break may end it early.
  if (!FRange.isEmpty() && !FIfRange.isEmpty() && !FIfRange.contains('\r') && !FIfRange.contains('\n')) {
    FHeaderLines = curl_slist_append(nullptr, ("If-Range: " + FIfRange).constData());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, FHeaderLines);
  }
  TyaTrustStore::Apply(handle);
}

void TyaHttpClient::TakeReplyInfo() {
  CURL *handle = Handle();
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  FResponseCode = int(code);
  const char *type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
  FContentType = type ? QString::fromUtf8(type) : QString();
  FContentLength = ExpectedBodySize();
}

bool TyaHttpClient::Request(const QString &AUrl, QIODevice *ADest) {
  FDest = ADest;
  QString url = AUrl;
  for (int hop = 0;; ++hop) {
    ClearReply();
    FUrl = url;
    PrepareHop(ADest == nullptr);
    if (!Perform(url.toUtf8(), hop > 0))
      return false;
    TakeReplyInfo();
    char *next = nullptr;
    curl_easy_getinfo(Handle(), CURLINFO_REDIRECT_URL, &next);
    if (!FHandleRedirects || !IsRedirectStatus(FResponseCode) || !next)
      return true;
    if (hop >= FRedirectMaximum) {
      SetError(yneOther, QStringLiteral("Too many redirects (more than %1)").arg(FRedirectMaximum));
      return false;
    }
    const QString location = QString::fromUtf8(next);
    bool follow = true;
    if (FOnRedirect)
      FOnRedirect(this, location, follow);
    if (Aborted()) {
      SetError(yneAborted, QStringLiteral("Transfer aborted"));
      return false;
    }
    if (!follow)
      return true;
    url = location;
  }
}

void TyaHttpClient::ReceiveHeaderLine(const QByteArray &ALine) {
  const QString line = QString::fromLatin1(ALine).trimmed();
  if (line.startsWith(QLatin1String("HTTP/"))) {
    // Each reply (an interim 1xx, a redirect hop) starts afresh.
    FRawHeaders.clear();
    FDiscardBody = false;
    FResponseText = CompleteStatusLine(line);
    FResponseVersion = line.section(QLatin1Char(' '), 0, 0).mid(5);
  } else if (line.isEmpty()) {
    TakeReplyInfo();
    // The body of a hop that will be followed is not the caller's.
    FDiscardBody =
        FHandleRedirects && IsRedirectStatus(FResponseCode) && !HeaderValue(QStringLiteral("Location")).isEmpty();
  } else {
    FRawHeaders.append(line);
  }
}

bool TyaHttpClient::ReceiveBody(const char *AData, qint64 ACount) {
  return !FDest || FDiscardBody || StoreBody(FDest, AData, ACount);
}

bool TyaHttpClient::SetExtraCaFile(const QString &AFileName) { return TyaTrustStore::SetExtraCaFile(AFileName); }

QString TyaHttpClient::ExtraCaFile() { return TyaTrustStore::ExtraCaFile(); }
