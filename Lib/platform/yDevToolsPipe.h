#pragma once
// A client of a browser's DevTools protocol over a pipe pair (a browser started with
// "--remote-debugging-pipe", see TyaChildProcess): every message is one JSON object followed by a
// NUL byte. A command carries an id and gets the reply with that id; events come at any time and
// reach OnEvent while a call or Pump waits. Used by one thread; Abort may come from any thread
// and ends every wait at once.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <stdexcept>

class TyaDevToolsError : public std::runtime_error {
public:
  enum TKind { ydeTimeOut, ydeClosed, ydeAborted, ydeReply, ydeTooLarge };
  TyaDevToolsError(TKind AKind, const QString &AMessage) : std::runtime_error(AMessage.toStdString()), FKind(AKind) {}
  TKind Kind() const { return FKind; }

private:
  TKind FKind;
};

class TyaDevToolsPipe {
public:
  using TyaEventHandler =
      std::function<void(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId)>;

  // AWriteFd and AReadFd are non-blocking and stay the caller's. A message longer than
  // AMaxMessage bytes ends the connection (ydeTooLarge).
  TyaDevToolsPipe(int AWriteFd, int AReadFd, qint64 AMaxMessage);
  ~TyaDevToolsPipe();
  TyaDevToolsPipe(const TyaDevToolsPipe &) = delete;
  TyaDevToolsPipe &operator=(const TyaDevToolsPipe &) = delete;

  // Raised while Call or Pump waits; it may Send but not Call.
  void SetOnEvent(TyaEventHandler AValue) { FOnEvent = std::move(AValue); }

  // Sends a command to the browser (empty ASessionId) or to an attached target and waits until
  // ADeadline for its reply. Returns the reply's result; throws TyaDevToolsError on an error
  // reply, the deadline, a closed pipe or Abort.
  QJsonObject Call(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId,
                   const QDeadlineTimer &ADeadline);
  // Sends a command whose reply is not waited for.
  void Send(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId);
  // Passes on events until ADeadline. Throws on a closed pipe or Abort.
  void Pump(const QDeadlineTimer &ADeadline);
  // Any thread: every wait, current or later, ends with ydeAborted.
  void Abort();

private:
  int Post(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId,
           const QDeadlineTimer &ADeadline);
  void Write(const QByteArray &AData, const QDeadlineTimer &ADeadline);
  // Waits until AFd is ready for AEvents, the deadline passes (false) or Abort (throws).
  bool WaitFor(int AFd, short AEvents, const QDeadlineTimer &ADeadline);
  // Reads what has come and handles every whole message; true when the reply to AId was among
  // them (stored in AReply).
  bool ReadMessages(int AId, QJsonObject &AReply);
  // Handles the whole messages in the buffer; true when the reply to AId was among them.
  bool HandleMessages(int AId, QJsonObject &AReply);

  int FWriteFd;
  int FReadFd;
  qint64 FMaxMessage;
  int FWakeFd;
  std::atomic<bool> FAborted{false};
  int FNextId = 0;
  QByteArray FBuffer;
  // Bytes at the start of FBuffer known to hold no NUL.
  qsizetype FScanned = 0;
  TyaEventHandler FOnEvent;
};
