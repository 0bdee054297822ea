#include "Lib/platform/yHttpClient.h"

#include <QFile>
#include <QIODevice>
#include <curl/curl.h>

#include <mutex>

const char *const yDefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)";

namespace {

// The extra trusted certificates, shared by every client of the process.
struct TyaCaSetting {
  std::mutex Lock;
  QString FileName;
  // System bundle followed by the extra file: the blob replaces the handle's store, so the
  // system's certificates must be in it too.
  QByteArray Bundle;
};

TyaCaSetting &CaSetting() {
  static TyaCaSetting setting;
  return setting;
}

QByteArray SystemCaBundle() {
  const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  const QString path = info && info->cainfo ? QString::fromUtf8(info->cainfo)
                                            : QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsRedirectStatus(int ACode) {
  return ACode == 301 || ACode == 302 || ACode == 303 || ACode == 307 || ACode == 308;
}

} // namespace

TyaHttpClient::TyaHttpClient() : FUserAgent(QString::fromLatin1(yDefaultUserAgent)) {
  CURL *handle = Handle();
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Status lines keep their reason phrase ("200 OK"), which callers test.
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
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

void TyaHttpClient::PrepareHop(const QString &AUrl, bool AHead) {
  CURL *handle = Handle();
  const QByteArray url = AUrl.toUtf8();
  curl_easy_setopt(handle, CURLOPT_URL, url.constData());
  if (AHead)
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  else
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  const QByteArray referer = FReferer.toUtf8();
  curl_easy_setopt(handle, CURLOPT_REFERER, referer.isEmpty() ? nullptr : referer.constData());
  const QByteArray agent = FUserAgent.toUtf8();
  curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.isEmpty() ? nullptr : agent.constData());
  curl_easy_setopt(handle, CURLOPT_RANGE, FRange.isEmpty() ? nullptr : FRange.constData());

  TyaCaSetting &setting = CaSetting();
  std::lock_guard<std::mutex> lock(setting.Lock);
  if (setting.Bundle.isEmpty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, nullptr);
  } else {
    curl_blob blob{setting.Bundle.data(), size_t(setting.Bundle.size()), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  }
}

bool TyaHttpClient::Request(const QString &AUrl, QIODevice *ADest) {
  FDest = ADest;
  QString url = AUrl;
  for (int hop = 0;; ++hop) {
    ClearReply();
    FUrl = url;
    PrepareHop(url, ADest == nullptr);
    if (!Perform())
      return false;
    CURL *handle = Handle();
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    FResponseCode = int(code);
    const char *type = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
    FContentType = type ? QString::fromUtf8(type) : QString();
    FContentLength = ExpectedBodySize();
    char *next = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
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
    FResponseText = line;
    FResponseVersion = line.section(QLatin1Char(' '), 0, 0).mid(5);
  } else if (line.isEmpty()) {
    long code = 0;
    curl_easy_getinfo(Handle(), CURLINFO_RESPONSE_CODE, &code);
    FResponseCode = int(code);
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

bool TyaHttpClient::SetExtraCaFile(const QString &AFileName) {
  QByteArray bundle;
  if (!AFileName.isEmpty()) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
      return false;
    bundle = SystemCaBundle() + '\n' + file.readAll();
  }
  TyaCaSetting &setting = CaSetting();
  std::lock_guard<std::mutex> lock(setting.Lock);
  setting.FileName = AFileName;
  setting.Bundle = bundle;
  return true;
}

QString TyaHttpClient::ExtraCaFile() {
  TyaCaSetting &setting = CaSetting();
  std::lock_guard<std::mutex> lock(setting.Lock);
  return setting.FileName;
}
