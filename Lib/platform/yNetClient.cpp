#include "Lib/platform/yNetClient.h"

#include <QIODevice>
#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace {

// Longest wait in the poll loop: bounds how late a cancel or pause from another thread is seen.
constexpr int yMaxPollMs = 50;
// Receive buffer of a transfer: at loopback or LAN speed libcurl's 16 KiB default means one
// callback, one write and one pass of the poll loop for every 16 KiB.
constexpr long yReceiveBufferSize = 512 * 1024;

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl initialisation failed");
  });
}

TyaNetError KindOf(CURLcode ACode) {
  switch (ACode) {
  case CURLE_OK:
    return yneNone;
  case CURLE_PARTIAL_FILE:
  case CURLE_GOT_NOTHING:
    return yneConnectionClosed;
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_INVALIDCERTSTATUS:
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    return yneCertificate;
  case CURLE_LOGIN_DENIED:
    return yneLoginFailed;
  default:
    return yneOther;
  }
}

QString MessageOf(CURLcode ACode, const char *ADetail) {
  const QString detail = QString::fromUtf8(*ADetail ? ADetail : curl_easy_strerror(ACode));
  switch (KindOf(ACode)) {
  case yneConnectionClosed:
    return QStringLiteral("Connection closed by the server (%1)").arg(detail);
  case yneCertificate:
    return QStringLiteral("Server certificate not trusted: %1").arg(detail);
  case yneLoginFailed:
    return QStringLiteral("Login refused by the server: %1").arg(detail);
  default:
    return detail;
  }
}

} // namespace

TyaNetClient::TyaNetClient() {
  GlobalInitOnce();
  FHandle = curl_easy_init();
  FMulti = curl_multi_init();
  if (!FHandle || !FMulti)
    throw std::runtime_error("libcurl handle creation failed");
  curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(FHandle, CURLOPT_BUFFERSIZE, yReceiveBufferSize);
  curl_easy_setopt(FHandle, CURLOPT_WRITEFUNCTION, &TyaNetClient::WriteCallback);
  curl_easy_setopt(FHandle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(FHandle, CURLOPT_HEADERFUNCTION, &TyaNetClient::HeaderCallback);
  curl_easy_setopt(FHandle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(FHandle, CURLOPT_PREREQFUNCTION, &TyaNetClient::PrereqCallback);
  curl_easy_setopt(FHandle, CURLOPT_PREREQDATA, this);
}

TyaNetClient::~TyaNetClient() {
  curl_multi_cleanup(FMulti);
  curl_easy_cleanup(FHandle);
}

void TyaNetClient::Abort() {
  FAbort = true;
  curl_multi_wakeup(FMulti);
}

void TyaNetClient::SetError(TyaNetError AKind, const QString &AMessage) {
  FErrorKind = AKind;
  FErrorMessage = AMessage;
}

void TyaNetClient::ClearError() { SetError(yneNone, QString()); }

qint64 TyaNetClient::ExpectedBodySize() const {
  curl_off_t length = -1;
  curl_easy_getinfo(FHandle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

bool TyaNetClient::StoreBody(QIODevice *ADest, const char *AData, qint64 ACount) {
  if (ADest->write(AData, ACount) != ACount) {
    SetError(yneOther, QStringLiteral("Cannot store the received data: %1").arg(ADest->errorString()));
    return false;
  }
  FBodyCount += ACount;
  return true;
}

size_t TyaNetClient::WriteCallback(char *AData, size_t ASize, size_t ANumber, void *AClient) {
  auto *client = static_cast<TyaNetClient *>(AClient);
  const size_t count = ASize * ANumber;
  client->Touch();
  return client->ReceiveBody(AData, qint64(count)) ? count : 0;
}

size_t TyaNetClient::HeaderCallback(char *AData, size_t ASize, size_t ANumber, void *AClient) {
  auto *client = static_cast<TyaNetClient *>(AClient);
  const size_t count = ASize * ANumber;
  client->Touch();
  client->ReceiveHeaderLine(QByteArray(AData, int(count)));
  return count;
}

int TyaNetClient::PrereqCallback(void *AClient, char *, char *, int, int) {
  static_cast<TyaNetClient *>(AClient)->FConnectedPending = true;
  return CURL_PREREQFUNC_OK;
}

void TyaNetClient::RaiseWork(TyaNetWorkEvent &AEvent) {
  if (AEvent)
    AEvent(this, FBodyCount);
  // A handler may have waited for another thread; that is not the server's silence.
  Touch();
}

// Turns what the callbacks recorded into notifications, in order.
void TyaNetClient::FireProgress() {
  if (FConnectedPending && !FConnected) {
    FConnected = true;
    if (FOnConnected)
      FOnConnected(this);
    Touch();
  }
  if (FBodyCount > 0 && !FWorkBegun) {
    FWorkBegun = true;
    if (FOnWorkBegin)
      FOnWorkBegin(this, ExpectedBodySize());
    Touch();
  }
  if (FWorkBegun && FBodyCount != FReportedCount) {
    FReportedCount = FBodyCount;
    RaiseWork(FOnWork);
  }
}

void TyaNetClient::ApplyPause(bool &ACurrentlyPaused) {
  const bool wanted = FPaused.load();
  if (wanted == ACurrentlyPaused)
    return;
  ACurrentlyPaused = wanted;
  curl_easy_pause(FHandle, wanted ? CURLPAUSE_ALL : CURLPAUSE_CONT);
  Touch();
}

bool TyaNetClient::Perform() {
  ClearError();
  FConnectedPending = false;
  FConnected = false;
  FWorkBegun = false;
  FBodyCount = 0;
  FReportedCount = -1;
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(FHandle, CURLOPT_ERRORBUFFER, detail);

  Touch();
  curl_multi_add_handle(FMulti, FHandle);
  bool paused = false;
  int running = 1;
  CURLcode result = CURLE_OK;
  bool finished = false;
  while (!finished) {
    ApplyPause(paused);
    if (!FAbort && curl_multi_perform(FMulti, &running) != CURLM_OK) {
      SetError(yneOther, QStringLiteral("Transfer failed inside libcurl"));
      break;
    }
    FireProgress();
    // Checked after the notifications: an abort asked for in the last one still counts.
    if (FAbort) {
      SetError(yneAborted, QStringLiteral("Transfer aborted"));
      break;
    }
    if (!running) {
      int left = 0;
      while (CURLMsg *message = curl_multi_info_read(FMulti, &left))
        if (message->msg == CURLMSG_DONE)
          result = message->data.result;
      finished = true;
      break;
    }
    int wait = yMaxPollMs;
    if (!paused && FReadTimeOut > 0) {
      const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - FLastActivity)
                            .count();
      if (idle >= FReadTimeOut) {
        SetError(yneReadTimeOut, QStringLiteral("Read time-out: no data for %1 ms").arg(FReadTimeOut));
        break;
      }
      wait = int(std::min<qint64>(wait, FReadTimeOut - idle));
    }
    curl_multi_poll(FMulti, nullptr, 0, wait, nullptr);
  }
  curl_multi_remove_handle(FMulti, FHandle);
  if (paused)
    curl_easy_pause(FHandle, CURLPAUSE_CONT);
  curl_easy_setopt(FHandle, CURLOPT_ERRORBUFFER, nullptr);

  FCurlResult = result;
  if (finished && result != CURLE_OK && FErrorKind == yneNone)
    SetError(KindOf(result), MessageOf(result, detail));
  const bool ok = finished && result == CURLE_OK && FErrorKind == yneNone;
  if (ok && WantsBody() && !FWorkBegun) {
    FWorkBegun = true;
    if (FOnWorkBegin)
      FOnWorkBegin(this, ExpectedBodySize());
  }
  if (FWorkBegun)
    RaiseWork(FOnWorkEnd);
  if (FConnected && FOnDisconnected)
    FOnDisconnected(this);
  return ok;
}
