#pragma once
// Base of the network clients (HTTP and FTP) over libcurl: one easy handle per object, driven by
// an own poll loop in the calling thread so that the read time-out is precise, a cancel flag set
// from any thread is seen within about 100 ms, and a running transfer can be paused.
// Open connections, TLS sessions, the loaded CA store and resolved names outlive the client: every
// request borrows a multi handle from a process-wide pool (preferring one whose last request went
// to the same scheme, host and port), so the next request to that server, from any client and any
// thread, reuses its keep-alive connection.
// A client object is used by one thread at a time; Abort and SetPaused may be called from any
// thread. All notifications run in the thread that called the request, outside libcurl's
// callbacks, so a handler may call Abort and may block (the idle clock restarts after it).
// A request reports success as true; on false ErrorKind and ErrorMessage tell why.

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

class QIODevice;

typedef void CURL;
typedef void CURLM;

// Why a request failed. Closed connection and read time-out are told apart because the
// download engine treats them as "size unknown" on a header request.
enum TyaNetError : quint8 {
  yneNone,             // the request completed (whatever the server's status)
  yneConnectionClosed, // the server closed the connection before the reply was complete
  yneReadTimeOut,      // no data for ReadTimeOut milliseconds
  yneRequestTimeOut,   // the request took longer than RequestTimeOut milliseconds
  yneAborted,          // Abort was called
  yneCertificate,      // the server's TLS certificate did not pass verification
  yneLoginFailed,      // the FTP server refused user name or password
  yneHostNotFound,     // the host name does not resolve
  yneOther             // anything else (no connection, protocol error, write failure, ...)
};

class TyaNetClient {
public:
  using TyaNetNotifyEvent = std::function<void(TyaNetClient *ASender)>;
  using TyaNetWorkEvent = std::function<void(TyaNetClient *ASender, qint64 ACount)>;

  TyaNetClient();
  virtual ~TyaNetClient();
  TyaNetClient(const TyaNetClient &) = delete;
  TyaNetClient &operator=(const TyaNetClient &) = delete;

  // Milliseconds without any received byte after which a request fails with yneReadTimeOut
  // (also while connecting); 0 or less waits for ever.
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  // Milliseconds a whole request may take (connecting, header and body; for HTTP every redirect
  // hop), so that a server trickling data, header lines included, ends too; beyond them the
  // request fails with yneRequestTimeOut. Runs while paused as well. 0 or less: no limit.
  int RequestTimeOut() const { return FRequestTimeOut; }
  void SetRequestTimeOut(int AValue) { FRequestTimeOut = AValue; }

  // Ends the running request (it fails with yneAborted) and every later one until ClearAbort.
  // Thread-safe; also the way a notification handler "ends the work and disconnects".
  void Abort();
  void ClearAbort() { FAbort = false; }
  bool Aborted() const { return FAbort.load(); }

  // Suspends and resumes the transfer of a running request; the read time-out does not run
  // while paused. Thread-safe.
  void SetPaused(bool AValue) { FPaused = AValue; }
  bool Paused() const { return FPaused.load(); }
  // True once the running request has put the pause into effect: no body data arrives until a
  // resume has been taken up. Thread-safe.
  bool Holding() const { return FHolding.load(); }

  TyaNetError ErrorKind() const { return FErrorKind; }
  const QString &ErrorMessage() const { return FErrorMessage; }

  // Raised once per request when its connection is established (or reused); every followed
  // redirect hop counts as a request of its own.
  void SetOnConnected(TyaNetNotifyEvent AValue) { FOnConnected = std::move(AValue); }
  // Raised once per request when it ends, if OnConnected was raised.
  void SetOnDisconnected(TyaNetNotifyEvent AValue) { FOnDisconnected = std::move(AValue); }
  // Raised before the first body byte of a transfer (or at its end when the body is empty);
  // ACount is the expected body size, -1 when unknown.
  void SetOnWorkBegin(TyaNetWorkEvent AValue) { FOnWorkBegin = std::move(AValue); }
  // Raised while the body arrives; ACount is the number of body bytes of this request so far.
  void SetOnWork(TyaNetWorkEvent AValue) { FOnWork = std::move(AValue); }
  // Raised when a transfer that raised OnWorkBegin ends (also when it failed); ACount as OnWork.
  void SetOnWorkEnd(TyaNetWorkEvent AValue) { FOnWorkEnd = std::move(AValue); }

protected:
  CURL *Handle() const { return FHandle; }
  // Runs the prepared handle on AUrl to its end. Fills ErrorKind/ErrorMessage; true when the
  // transfer completed. AContinuesRequest: a later transfer of the same request (a redirect
  // hop), whose RequestTimeOut counts from the start of the first.
  bool Perform(const QByteArray &AUrl, bool AContinuesRequest = false);
  // libcurl's result of the last Perform (0 when it completed or was ended by this class).
  int CurlResult() const { return FCurlResult; }
  // Sets the outcome of a failure found by a subclass.
  void SetError(TyaNetError AKind, const QString &AMessage);
  void ClearError();
  // Subclasses get the received bytes here. Return false to fail the transfer (write error).
  virtual bool ReceiveBody(const char *AData, qint64 ACount) = 0;
  // Header lines as received (with line end); the FTP client ignores them.
  virtual void ReceiveHeaderLine(const QByteArray & /*ALine*/) {}
  // True when the finished transfer had a body for the caller, so that the work notifications
  // are raised even for an empty one.
  virtual bool WantsBody() const = 0;
  // Body size expected by the running transfer, -1 when unknown.
  virtual qint64 ExpectedBodySize() const;
  // Writes body bytes to ADest and counts them for the work notifications; false (with the
  // error set) when ADest takes less.
  bool StoreBody(QIODevice *ADest, const char *AData, qint64 ACount);

private:
  static size_t WriteCallback(char *AData, size_t ASize, size_t ANumber, void *AClient);
  static size_t HeaderCallback(char *AData, size_t ASize, size_t ANumber, void *AClient);
  static int PrereqCallback(void *AClient, char *, char *, int, int);
  void Touch() { FLastActivity = std::chrono::steady_clock::now(); }
  void RaiseWork(TyaNetWorkEvent &AEvent);
  void FireProgress();
  void ApplyPause(bool &ACurrentlyPaused);

  CURL *FHandle = nullptr;
  // The pool's multi handle while a request runs; guarded by FMultiLock for Abort.
  CURLM *FMulti = nullptr;
  std::mutex FMultiLock;
  int FReadTimeOut = 0;
  int FRequestTimeOut = 0;
  int FCurlResult = 0;
  std::atomic<bool> FAbort{false};
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FHolding{false};
  TyaNetError FErrorKind = yneNone;
  QString FErrorMessage;
  std::chrono::steady_clock::time_point FLastActivity;
  std::chrono::steady_clock::time_point FRequestStart;
  // State of the running transfer.
  bool FConnectedPending = false;
  bool FConnected = false;
  bool FWorkBegun = false;
  qint64 FBodyCount = 0;
  qint64 FReportedCount = -1;
  TyaNetNotifyEvent FOnConnected;
  TyaNetNotifyEvent FOnDisconnected;
  TyaNetWorkEvent FOnWorkBegin;
  TyaNetWorkEvent FOnWork;
  TyaNetWorkEvent FOnWorkEnd;
};
