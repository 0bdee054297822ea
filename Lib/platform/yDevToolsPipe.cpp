/*
 * Exchanges NUL-terminated JSON messages with a browser over two non-blocking descriptors. Call
 * posts a command under a fresh id, then alternates between draining the read pipe and waiting in
 * poll until the reply with that id turns up; events met on the way go to the handler. Pump runs
 * the same reading loop without an id to look for. Bytes of an unfinished message stay in FBuffer
 * between calls. Each wait also polls an eventfd, through which another thread can break it off.
 */
#include "Lib/platform/yDevToolsPipe.h"

#include <QJsonDocument>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr qsizetype cReadChunk = 256 * 1024;

// Gives poll its milliseconds: -1 waits without limit, and the cap of 60000 keeps the value within
// int. WaitFor polls again until the deadline itself has expired, so 90 seconds become a wait of
// 60 and one of 30.
int PollTimeOut(const QDeadlineTimer &ADeadline) {
  if (ADeadline.isForever())
    return -1;
  return int(qBound(qint64(0), ADeadline.remainingTime(), qint64(60000)));
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the program: the
// signal is held back for this thread during the write and taken off again, so the write just
// fails with EPIPE.
ssize_t WriteWithoutSigPipe(int AFd, const char *AData, size_t ALength) {
  sigset_t pipeOnly, previous;
  ::sigemptyset(&pipeOnly);
  ::sigaddset(&pipeOnly, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  const ssize_t written = ::write(AFd, AData, ALength);
  // Kept because the signal calls below may change errno, which Write reads to tell a full pipe
  // from a closed one.
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    const timespec now{0, 0};
    // The zero time-out takes a pending signal without waiting for one.
    while (::sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

} // namespace

TyaDevToolsPipe::TyaDevToolsPipe(int AWriteFd, int AReadFd, qint64 AMaxMessage)
    : FWriteFd(AWriteFd), FReadFd(AReadFd), FMaxMessage(AMaxMessage),
      FWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TyaDevToolsPipe::~TyaDevToolsPipe() {
  if (FWakeFd >= 0)
    ::close(FWakeFd);
}

// The flag is set before the wake-up, so a woken WaitFor finds it. The eventfd is never read and
// thus stays readable, which makes later polls return at once too.
void TyaDevToolsPipe::Abort() {
  FAborted = true;
  const uint64_t one = 1;
  (void)!::write(FWakeFd, &one, sizeof one);
}

QJsonObject TyaDevToolsPipe::Call(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId,
                                  const QDeadlineTimer &ADeadline) {
  const int id = Post(AMethod, AParams, ASessionId, ADeadline);
  QJsonObject reply;
  // Reading comes before waiting, so a reply that is already in the pipe is taken even when the
  // deadline has passed.
  while (!ReadMessages(id, reply)) {
    if (!WaitFor(FReadFd, POLLIN, ADeadline))
      throw TyaDevToolsError(TyaDevToolsError::ydeTimeOut, AMethod + QStringLiteral(": no answer in time"));
  }
  // A reply without an "error" member gives an empty object here and counts as success.
  const QJsonObject error = reply.value(QLatin1String("error")).toObject();
  if (!error.isEmpty())
    throw TyaDevToolsError(TyaDevToolsError::ydeReply,
                           AMethod + QStringLiteral(": ") + error.value(QLatin1String("message")).toString());
  return reply.value(QLatin1String("result")).toObject();
}

void TyaDevToolsPipe::Send(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId) {
  // A command is a few hundred bytes: the pipe takes it at once unless the browser hangs.
  Post(AMethod, AParams, ASessionId, QDeadlineTimer(1000));
}

// Reads at least once, even with an expired deadline. The id -1 matches no reply, so replies to
// earlier Send commands are dropped here.
void TyaDevToolsPipe::Pump(const QDeadlineTimer &ADeadline) {
  QJsonObject unused;
  do
    ReadMessages(-1, unused);
  while (WaitFor(FReadFd, POLLIN, ADeadline));
}

int TyaDevToolsPipe::Post(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId,
                          const QDeadlineTimer &ADeadline) {
  // Ids start at 1, which leaves -1 free for "no reply wanted".
  QJsonObject message{{QStringLiteral("id"), ++FNextId}, {QStringLiteral("method"), AMethod}};
  if (!AParams.isEmpty())
    message.insert(QStringLiteral("params"), AParams);
  if (!ASessionId.isEmpty())
    message.insert(QStringLiteral("sessionId"), ASessionId);
  Write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0', ADeadline);
  // Still this command's id: Write reads no messages, so no event handler can post another in
  // between.
  return FNextId;
}

// The pipe may take only part of the data; done counts what went out and the next round continues
// from there. EAGAIN means a full pipe and waits for room, EINTR simply tries again.
void TyaDevToolsPipe::Write(const QByteArray &AData, const QDeadlineTimer &ADeadline) {
  qsizetype done = 0;
  while (done < AData.size()) {
    if (FAborted)
      throw TyaDevToolsError(TyaDevToolsError::ydeAborted, QStringLiteral("stopped"));
    const ssize_t written = WriteWithoutSigPipe(FWriteFd, AData.constData() + done, size_t(AData.size() - done));
    if (written > 0) {
      done += written;
    } else if (written < 0 && errno == EAGAIN) {
      if (!WaitFor(FWriteFd, POLLOUT, ADeadline))
        throw TyaDevToolsError(TyaDevToolsError::ydeTimeOut, QStringLiteral("the browser takes no commands"));
    } else if (!(written < 0 && errno == EINTR)) {
      throw TyaDevToolsError(TyaDevToolsError::ydeClosed, QStringLiteral("the browser has ended"));
    }
  }
}

bool TyaDevToolsPipe::WaitFor(int AFd, short AEvents, const QDeadlineTimer &ADeadline) {
  for (;;) {
    if (FAborted)
      throw TyaDevToolsError(TyaDevToolsError::ydeAborted, QStringLiteral("stopped"));
    pollfd fds[2] = {{AFd, AEvents, 0}, {FWakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, PollTimeOut(ADeadline));
    if (ready < 0 && errno != EINTR)
      throw TyaDevToolsError(TyaDevToolsError::ydeClosed, QStringLiteral("the browser pipe failed"));
    if (FAborted)
      throw TyaDevToolsError(TyaDevToolsError::ydeAborted, QStringLiteral("stopped"));
    // Any event counts, a hang-up or error included: the read or write that follows then reports
    // the closed pipe.
    if (ready > 0 && fds[0].revents != 0)
      return true;
    // An interrupted poll, or one that ended at the 60-second cap, goes round again.
    if (ready == 0 && ADeadline.hasExpired())
      return false;
  }
}

// Reads until the pipe is empty (EAGAIN), handling messages after each chunk. The buffer is grown
// by a full chunk for read to fill and then cut back to what arrived.
bool TyaDevToolsPipe::ReadMessages(int AId, QJsonObject &AReply) {
  bool found = false;
  for (;;) {
    const qsizetype size = FBuffer.size();
    FBuffer.resize(size + cReadChunk);
    const ssize_t got = ::read(FReadFd, FBuffer.data() + size, size_t(cReadChunk));
    FBuffer.resize(size + qMax<ssize_t>(got, 0));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && errno == EAGAIN)
      return found;
    if (got <= 0) {
      // The reply came before the pipe closed, so it is delivered first; the next read reports the
      // end.
      if (found)
        return true;
      throw TyaDevToolsError(TyaDevToolsError::ydeClosed, QStringLiteral("the browser has ended"));
    }
    found = HandleMessages(AId, AReply) || found;
    // Only an unfinished message is left in the buffer here, so many small ones read together do
    // not add up to the limit.
    if (FBuffer.size() > FMaxMessage)
      throw TyaDevToolsError(TyaDevToolsError::ydeTooLarge, QStringLiteral("the browser sent an oversized message"));
  }
}

// Takes messages off the front of the buffer one by one. With {"id":1}, a NUL and {"me in it, end
// is 8, nine bytes are removed, and the remaining four are noted in FScanned, so the next search
// starts behind them.
bool TyaDevToolsPipe::HandleMessages(int AId, QJsonObject &AReply) {
  bool found = false;
  for (;;) {
    const qsizetype end = FBuffer.indexOf('\0', FScanned);
    if (end < 0) {
      FScanned = FBuffer.size();
      return found;
    }
    // Parsed in place without a copy, so this must come before the remove below, which overwrites
    // those bytes.
    const QJsonObject message = QJsonDocument::fromJson(QByteArray::fromRawData(FBuffer.constData(), end)).object();
    FBuffer.remove(0, end + 1);
    FScanned = 0;
    const QString method = message.value(QLatin1String("method")).toString();
    if (!method.isEmpty()) {
      if (FOnEvent)
        FOnEvent(method, message.value(QLatin1String("params")).toObject(),
                 message.value(QLatin1String("sessionId")).toString());
    } else if (AId > 0 && message.value(QLatin1String("id")).toInt() == AId) {
      AReply = message;
      found = true;
    }
  }
}
