#include "Lib/platform/yNetClient.h"

#include <QIODevice>
#include <curl/curl.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Longest wait in the poll loop: bounds how late a cancel or pause from another thread is seen.
constexpr int cMaxPollMs = 50;
// Receive buffer of a transfer: at loopback or LAN speed libcurl's 16 KiB default means one
// callback, one write and one pass of the poll loop for every 16 KiB.
constexpr long cReceiveBufferSize = 512 * 1024;

// Idle connections one multi handle keeps open: only its last one. A multi handle borrowed for
// another server then drops its old connection, so the connections kept open to a server are
// never more than the requests that ran there at once (a per-host cap holds for idle ones too).
constexpr long cMaxConnectionsPerMulti = 1;
// Idle multi handles the pool keeps; beyond this the least recently used one is closed.
constexpr size_t cMaxIdleMultis = 64;

// The multi handles of the process. Each keeps the connections of its finished transfers in its
// connection cache and the CA store its last handshake loaded, so a request that borrows it
// reuses both. A multi handle is used by one thread at a time; TLS sessions and resolved names
// are shared by every handle through one share object (connections are not: libcurl's shared
// connection cache is not safe between concurrent threads).
class TyaMultiPool {
public:
  static TyaMultiPool &Instance();

  CURLSH *Share() const { return FShare; }
  void ClientCreated() { ++FClients; }
  void ClientDestroyed() { --FClients; }

  // A multi handle for a request to AOrigin ("scheme://host:port"): an idle one whose last request
  // went there, else the most recently used idle one, else a new one. One that served FTP goes
  // to the same origin only: libcurl closes an FTP connection with a QUIT run on whichever
  // transfer of the cache finds it dead, and that transfer then reports the QUIT's reply code.
  CURLM *Acquire(const QByteArray &AOrigin) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      auto chosen = FIdle.end();
      for (auto it = FIdle.rbegin(); it != FIdle.rend(); ++it) {
        if (it->Origin == AOrigin) {
          chosen = std::prev(it.base());
          break;
        }
        if (chosen == FIdle.end() && qstrnicmp(it->Origin.constData(), "ftp", 3) != 0)
          chosen = std::prev(it.base());
      }
      if (chosen != FIdle.end()) {
        CURLM *multi = chosen->Multi;
        FIdle.erase(chosen);
        return multi;
      }
    }
    CURLM *multi = curl_multi_init();
    if (!multi)
      throw std::runtime_error("libcurl handle creation failed");
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, cMaxConnectionsPerMulti);
    return multi;
  }

  // Takes back a multi handle whose easy handle was removed; AOrigin as given to Acquire.
  void Release(CURLM *AMulti, const QByteArray &AOrigin) {
    CURLM *surplus = nullptr;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FIdle.push_back({AMulti, AOrigin});
      if (FIdle.size() > cMaxIdleMultis) {
        surplus = FIdle.front().Multi;
        FIdle.erase(FIdle.begin());
      }
    }
    if (surplus)
      curl_multi_cleanup(surplus);
  }

  // At the end of the process: closes the idle connections, and the share object when no client
  // is left to use it.
  void Close() {
    std::vector<TyaIdleMulti> idle;
    {
      std::lock_guard<std::mutex> lock(FLock);
      idle.swap(FIdle);
    }
    for (const TyaIdleMulti &entry : idle)
      curl_multi_cleanup(entry.Multi);
    if (FClients == 0 && curl_share_cleanup(FShare) == CURLSHE_OK)
      FShare = nullptr;
  }

private:
  struct TyaIdleMulti {
    CURLM *Multi;
    QByteArray Origin;
  };

  TyaMultiPool() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw std::runtime_error("libcurl initialisation failed");
    FShare = curl_share_init();
    if (!FShare)
      throw std::runtime_error("libcurl handle creation failed");
    curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &TyaMultiPool::LockShare);
    curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &TyaMultiPool::UnlockShare);
    curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  static void LockShare(CURL *, curl_lock_data AData, curl_lock_access, void *APool) {
    static_cast<TyaMultiPool *>(APool)->FShareLocks[AData].lock();
  }
  static void UnlockShare(CURL *, curl_lock_data AData, void *APool) {
    static_cast<TyaMultiPool *>(APool)->FShareLocks[AData].unlock();
  }

  std::mutex FLock;
  std::vector<TyaIdleMulti> FIdle; // least recently used first
  std::atomic<int> FClients{0};
  CURLSH *FShare = nullptr;
  std::mutex FShareLocks[CURL_LOCK_DATA_LAST];
};

TyaMultiPool &TyaMultiPool::Instance() {
  // Never freed, so that a client destroyed late still finds the share's locks; the closer,
  // made after libcurl's and OpenSSL's initialisation, runs before their exit handlers.
  static TyaMultiPool *const pool = new TyaMultiPool;
  static const struct TyaPoolCloser {
    TyaMultiPool *Pool;
    ~TyaPoolCloser() { Pool->Close(); }
  } closer{pool};
  return *pool;
}

// "scheme://host:port" of AUrl (user information included): the key for reusing a multi handle.
QByteArray OriginOf(const QByteArray &AUrl) {
  const int start = AUrl.indexOf("://");
  const int end = start < 0 ? -1 : AUrl.indexOf('/', start + 3);
  return end < 0 ? AUrl : AUrl.left(end);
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
  case CURLE_COULDNT_RESOLVE_HOST:
    return yneHostNotFound;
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

qint64 MillisecondsSince(std::chrono::steady_clock::time_point ATime) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ATime).count();
}

} // namespace

TyaNetClient::TyaNetClient() {
  TyaMultiPool &pool = TyaMultiPool::Instance();
  FHandle = curl_easy_init();
  if (!FHandle)
    throw std::runtime_error("libcurl handle creation failed");
  pool.ClientCreated();
  curl_easy_setopt(FHandle, CURLOPT_SHARE, pool.Share());
  curl_easy_setopt(FHandle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(FHandle, CURLOPT_BUFFERSIZE, cReceiveBufferSize);
  curl_easy_setopt(FHandle, CURLOPT_WRITEFUNCTION, &TyaNetClient::WriteCallback);
  curl_easy_setopt(FHandle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(FHandle, CURLOPT_HEADERFUNCTION, &TyaNetClient::HeaderCallback);
  curl_easy_setopt(FHandle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(FHandle, CURLOPT_PREREQFUNCTION, &TyaNetClient::PrereqCallback);
  curl_easy_setopt(FHandle, CURLOPT_PREREQDATA, this);
}

TyaNetClient::~TyaNetClient() {
  curl_easy_cleanup(FHandle);
  TyaMultiPool::Instance().ClientDestroyed();
}

void TyaNetClient::Abort() {
  FAbort = true;
  std::lock_guard<std::mutex> lock(FMultiLock);
  if (FMulti)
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
  // A pause asked for before the request began is not kept by libcurl once the transfer starts:
  // body data met while paused is handed back, and libcurl delivers it again on resuming.
  if (client->FHolding.load())
    return CURL_WRITEFUNC_PAUSE;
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
  // Set first: resuming delivers the held data from inside curl_easy_pause.
  FHolding = wanted;
  curl_easy_pause(FHandle, wanted ? CURLPAUSE_ALL : CURLPAUSE_CONT);
  Touch();
}

bool TyaNetClient::Perform(const QByteArray &AUrl, bool AContinuesRequest) {
  if (!AContinuesRequest)
    FRequestStart = std::chrono::steady_clock::now();
  ClearError();
  FConnectedPending = false;
  FConnected = false;
  FWorkBegun = false;
  FBodyCount = 0;
  FReportedCount = -1;
  char detail[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(FHandle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(FHandle, CURLOPT_URL, AUrl.constData());

  TyaMultiPool &pool = TyaMultiPool::Instance();
  const QByteArray origin = OriginOf(AUrl);
  {
    CURLM *multi = pool.Acquire(origin);
    std::lock_guard<std::mutex> lock(FMultiLock);
    FMulti = multi;
  }
  Touch();
  curl_multi_add_handle(FMulti, FHandle);
  bool paused = false;
  FHolding = false;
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
    int wait = cMaxPollMs;
    if (FRequestTimeOut > 0) {
      const qint64 taken = MillisecondsSince(FRequestStart);
      if (taken >= FRequestTimeOut) {
        SetError(yneRequestTimeOut, QStringLiteral("Request not completed within %1 ms").arg(FRequestTimeOut));
        break;
      }
      wait = int(std::min<qint64>(wait, FRequestTimeOut - taken));
    }
    if (!paused && FReadTimeOut > 0) {
      const qint64 idle = MillisecondsSince(FLastActivity);
      if (idle >= FReadTimeOut) {
        SetError(yneReadTimeOut, QStringLiteral("Read time-out: no data for %1 ms").arg(FReadTimeOut));
        break;
      }
      wait = int(std::min<qint64>(wait, FReadTimeOut - idle));
    }
    curl_multi_poll(FMulti, nullptr, 0, wait, nullptr);
  }
  curl_multi_remove_handle(FMulti, FHandle);
  {
    std::lock_guard<std::mutex> lock(FMultiLock);
    pool.Release(FMulti, origin);
    FMulti = nullptr;
  }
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
