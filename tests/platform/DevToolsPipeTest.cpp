// The pipe protocol client and the child process it talks to, against a scripted peer
// (tests/data/devtools/peer.py) that answers each command the way its method names.
#include "Lib/platform/yChildProcess.h"
#include "Lib/platform/yDevToolsPipe.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <optional>
#include <thread>

namespace {

class DevToolsPipe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    QString error;
    ASSERT_TRUE(FPeer.Start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KESTRUP_TEST_DATA "/devtools/peer.py")},
                            QProcessEnvironment::systemEnvironment().toStringList(),
                            FDir.filePath(QStringLiteral("out")), error))
        << error.toStdString();
  }

  TyaDevToolsPipe &Pipe(qint64 AMaxMessage = 1024 * 1024) {
    if (!FPipe) {
      FPipe.emplace(FPeer.WriteFd(), FPeer.ReadFd(), AMaxMessage);
      FPipe->SetOnEvent([this](const QString &AMethod, const QJsonObject &AParams, const QString &) {
        FEvents << AMethod + QLatin1Char(' ') + QString::number(AParams.value(QLatin1String("n")).toInt());
      });
    }
    return *FPipe;
  }

  // The kind of the error that calling AMethod raises; nullopt when it does not fail.
  std::optional<TyaDevToolsError::TKind> FailureOf(const QString &AMethod, int ATimeOutMs = 10000) {
    try {
      Pipe(100000).Call(AMethod, {}, QString(), QDeadlineTimer(ATimeOutMs));
    } catch (const TyaDevToolsError &AError) {
      FMessage = QString::fromUtf8(AError.what());
      return AError.Kind();
    }
    return std::nullopt;
  }

  QTemporaryDir FDir;
  TyaChildProcess FPeer;
  std::optional<TyaDevToolsPipe> FPipe;
  QStringList FEvents;
  QString FMessage;
};

} // namespace

TEST_F(DevToolsPipe, RepliesAndEventsArriveWhateverTheWritesCutThem) {
  const QJsonObject params{{QStringLiteral("text"), QStringLiteral("caf\u00E9")}, {QStringLiteral("n"), 7}};
  EXPECT_EQ(Pipe().Call(QStringLiteral("Echo"), params, QStringLiteral("S1"), QDeadlineTimer(10000)), params);
  // The event written after the reply came in the same read.
  EXPECT_EQ(FEvents, (QStringList{QStringLiteral("Test.event 1"), QStringLiteral("Test.event 2")}));
  EXPECT_EQ(Pipe().Call(QStringLiteral("Echo"), {}, QString(), QDeadlineTimer(10000)), QJsonObject());
}

TEST_F(DevToolsPipe, EveryFailureHasItsKind) {
  const struct {
    const char *Method;
    TyaDevToolsError::TKind Kind;
  } cases[] = {{"Fail", TyaDevToolsError::ydeReply},
               {"Silent", TyaDevToolsError::ydeTimeOut},
               {"Big", TyaDevToolsError::ydeTooLarge},
               {"Exit", TyaDevToolsError::ydeClosed}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Method);
    // Only the silent peer waits out its deadline.
    const bool silent = c.Kind == TyaDevToolsError::ydeTimeOut;
    const auto kind = FailureOf(QLatin1String(c.Method), silent ? 300 : 10000);
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(*kind, c.Kind) << FMessage.toStdString();
    if (c.Kind == TyaDevToolsError::ydeReply) {
      EXPECT_TRUE(FMessage.contains(QLatin1String("no such thing")));
    }
    // A fresh peer for the next case.
    FPipe.reset();
    SetUp();
  }
}

// Writing to a pipe nobody reads raises SIGPIPE, which would end the program.
TEST_F(DevToolsPipe, ACommandToAnEndedPeerFailsWithoutEndingUs) {
  ASSERT_EQ(FailureOf(QStringLiteral("Exit")), TyaDevToolsError::ydeClosed);
  // Gone, its pipe left open on our side.
  QElapsedTimer clock;
  clock.start();
  while (TyaChildProcess::ProcessGroupRunning(FPeer.Pid()) && clock.elapsed() < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(FailureOf(QStringLiteral("Echo")), TyaDevToolsError::ydeClosed);
}

TEST_F(DevToolsPipe, AbortEndsAWaitAtOnceFromAnotherThread) {
  TyaDevToolsPipe &pipe = Pipe();
  QElapsedTimer clock;
  clock.start();
  auto call = std::async(std::launch::async, [&] {
    try {
      pipe.Call(QStringLiteral("Silent"), {}, QString(), QDeadlineTimer(30000));
    } catch (const TyaDevToolsError &AError) {
      return AError.Kind();
    }
    return TyaDevToolsError::ydeReply;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pipe.Abort();
  EXPECT_EQ(call.get(), TyaDevToolsError::ydeAborted);
  EXPECT_LT(clock.elapsed(), 5000);
}

// The peer gets descriptors 0 to 4 and nothing else of ours; ending it ends what it started.
TEST_F(DevToolsPipe, TheChildGetsItsPipesOnlyAndEndsWithEverythingItStarted) {
  // A descriptor of ours that a child would inherit unless it is closed for it.
  const int inheritable = ::dup(2);
  SetUp();
  ::close(inheritable);
  const QJsonObject started = Pipe().Call(QStringLiteral("Spawn"), {}, QString(), QDeadlineTimer(10000));
  EXPECT_EQ(started.value(QLatin1String("fds")).toArray(), (QJsonArray{0, 1, 2, 3, 4}));
  const pid_t group = FPeer.Pid();
  const pid_t grandchild = started.value(QLatin1String("pid")).toInt();
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(::getpgid(grandchild), group);
  EXPECT_TRUE(TyaChildProcess::ProcessGroupRunning(group));
  EXPECT_TRUE(FPeer.Finish(5000));
  EXPECT_FALSE(TyaChildProcess::ProcessGroupRunning(group));
}

TEST(ChildProcess, AProgramThatCannotRunIsAnErrorNamingIt) {
  QTemporaryDir dir;
  TyaChildProcess child;
  QString error;
  EXPECT_FALSE(child.Start(QStringLiteral("/nonexistent/browser"), {}, {}, dir.filePath(QStringLiteral("out")), error));
  EXPECT_TRUE(error.contains(QLatin1String("/nonexistent/browser"))) << error.toStdString();
  EXPECT_EQ(child.Pid(), -1);
}
