#include "Lib/platform/yFtpClient.h"

#include <QIODevice>
#include <curl/curl.h>

TyaFtpClient::TyaFtpClient() {
  CURL *handle = Handle();
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
  // One command for the file, relative to the login folder as in an FTP URL.
  curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
}

QByteArray TyaFtpClient::Prepare(const QString &APath) {
  CURL *handle = Handle();
  QString host = FHost;
  if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
    host = QLatin1Char('[') + host + QLatin1Char(']');
  QString path = APath;
  while (path.startsWith(QLatin1Char('/')))
    path.remove(0, 1);
  // libcurl decodes the whole path into one command, so the bytes of the name reach the server
  // as they are, "/" from "%2F" included; it refuses control characters.
  const QByteArray name = QByteArray::fromPercentEncoding(path.toUtf8());
  const QByteArray url = "ftp://" + host.toUtf8() + ':' + QByteArray::number(FPort) + '/' + name.toPercentEncoding("/");
  // Passed apart from the URL, so "@", ":" and "/" in them need no escaping.
  const QByteArray user = FUsername.toUtf8();
  const QByteArray password = FPassword.toUtf8();
  curl_easy_setopt(handle, CURLOPT_USERNAME, user.isEmpty() ? nullptr : user.constData());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, user.isEmpty() ? nullptr : password.constData());
  return url;
}

bool TyaFtpClient::Size(const QString &APath, qint64 &ASize) {
  ASize = -1;
  FDest = nullptr;
  const QByteArray url = Prepare(APath);
  CURL *handle = Handle();
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(0));
  curl_easy_setopt(handle, CURLOPT_FILETIME, 1L);
  FFileTime = -1;
  const bool done = Perform(url);
  curl_easy_setopt(handle, CURLOPT_FILETIME, 0L);
  if (done) {
    ASize = ExpectedBodySize();
    curl_off_t time = -1;
    if (curl_easy_getinfo(handle, CURLINFO_FILETIME_T, &time) == CURLE_OK)
      FFileTime = qint64(time);
    return true;
  }
  // libcurl fails on a 550 reply to SIZE; like any reply other than 213 it only means "unknown".
  if (CurlResult() == CURLE_REMOTE_FILE_NOT_FOUND) {
    ClearError();
    return true;
  }
  return false;
}

bool TyaFtpClient::Retrieve(const QString &APath, QIODevice *ADest, bool AResume) {
  FDest = ADest;
  const QByteArray url = Prepare(APath);
  CURL *handle = Handle();
  curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, curl_off_t(AResume ? ADest->pos() : 0));
  const bool ok = Perform(url);
  FDest = nullptr;
  return ok;
}

bool TyaFtpClient::ResumeRefused() const {
  return CurlResult() == CURLE_FTP_COULDNT_USE_REST || CurlResult() == CURLE_BAD_DOWNLOAD_RESUME;
}

bool TyaFtpClient::ReceiveBody(const char *AData, qint64 ACount) {
  // A size-only request gets made-up header text here; it is no file data.
  return !FDest || StoreBody(FDest, AData, ACount);
}
