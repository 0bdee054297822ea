#include "Lib/core/yMessageLink.h"
#include "tests/support/Wait.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// Each case has a runtime folder of its own.
class MessageLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FRuntime.isValid());
    qputenv("XDG_RUNTIME_DIR", FRuntime.path().toLocal8Bit());
  }
  void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

  // Sends from another thread while this one runs the event loop; the sender's result, and
  // whether the handler had finished when the send returned.
  bool SendAndWait(quint32 AHandle, quint32 AMessage, const std::atomic<bool> &AHandled, bool &AHandledOnReturn) {
    std::atomic<bool> done{false};
    bool result = false;
    std::thread sender([&] {
      result = SendWindowMessage(AHandle, AMessage);
      AHandledOnReturn = AHandled;
      done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    sender.join();
    return result;
  }

  QTemporaryDir FRuntime;
};

// A socket file whose program ended without removing it.
void LeaveStaleSocket(const QString &APath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = APath.toLocal8Bit();
  memcpy(address.sun_path, path.constData(), size_t(path.size()));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  close(fd);
  ASSERT_TRUE(QFileInfo::exists(APath));
}
} // namespace

TEST_F(MessageLinkTest, SendReturnsOnlyWhenTheWindowHasHandledTheMessage) {
  TyaMessageWindow window;
  std::atomic<bool> handled{false};
  QList<quint32> messages;
  window.SetOnMessage([&](TyaMessageWindow *ASender, quint32 AMessage) {
    EXPECT_EQ(ASender, &window);
    messages.append(AMessage);
    // The user thinks it over: the sender keeps waiting meanwhile.
    PumpEvents(200);
    handled = true;
  });
  ASSERT_TRUE(window.Listen());
  EXPECT_EQ(window.Handle(), quint32(getpid()));

  bool handledOnReturn = false;
  EXPECT_TRUE(SendAndWait(window.Handle(), ywmUpdateNotice, handled, handledOnReturn));
  EXPECT_TRUE(handledOnReturn);
  handled = false;
  const quint32 sign = RegisterWindowMessage(QStringLiteral("yMessageSign"));
  EXPECT_TRUE(SendAndWait(window.Handle(), sign, handled, handledOnReturn));
  EXPECT_TRUE(handledOnReturn);
  EXPECT_EQ(messages, (QList<quint32>{2011u, sign}));
}

TEST_F(MessageLinkTest, RegisteredMessagesAreTheSameInEveryProgramAndApartFromOthers) {
  const quint32 sign = RegisterWindowMessage(QStringLiteral("yMessageSign"));
  EXPECT_EQ(sign, RegisterWindowMessage(QStringLiteral("yMessageSign")));
  EXPECT_GE(sign, 0xC000u);
  EXPECT_LE(sign, 0xFFFFu);
  EXPECT_NE(sign, RegisterWindowMessage(QStringLiteral("yOtherSign")));
}

TEST_F(MessageLinkTest, NoticeToNoListenerIsDropped) {
  EXPECT_FALSE(SendWindowMessage(0, ywmUpdateNotice));
  EXPECT_FALSE(SendWindowMessage(0x7FFFFFF0u, ywmUpdateNotice));
  LeaveStaleSocket(TyaMessageWindow::EndpointPath(0x7FFFFFF1u));
  EXPECT_FALSE(SendWindowMessage(0x7FFFFFF1u, ywmUpdateNotice));
}

TEST_F(MessageLinkTest, StaleEndpointIsReplacedAndLiveOneKept) {
  LeaveStaleSocket(TyaMessageWindow::EndpointPath(quint32(getpid())));
  std::atomic<bool> handled{false};
  TyaMessageWindow first;
  first.SetOnMessage([&](TyaMessageWindow *, quint32) { handled = true; });
  ASSERT_TRUE(first.Listen());
  EXPECT_EQ(first.Handle(), quint32(getpid()));

  // A second window of a live program must not take the first one's endpoint away.
  TyaMessageWindow second;
  ASSERT_TRUE(second.Listen());
  EXPECT_NE(second.Handle(), first.Handle());
  EXPECT_NE(second.Handle(), 0u);

  bool handledOnReturn = false;
  EXPECT_TRUE(SendAndWait(first.Handle(), ywmUpdateNotice, handled, handledOnReturn));
  EXPECT_TRUE(handledOnReturn);
}

TEST_F(MessageLinkTest, EndpointIsTheUsersAloneAndGoesWithTheWindow) {
  QString path;
  {
    TyaMessageWindow window;
    ASSERT_TRUE(window.Listen());
    path = TyaMessageWindow::EndpointPath(window.Handle());
    EXPECT_TRUE(path.startsWith(FRuntime.path() + QLatin1Char('/')));
    struct stat info {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
  }
  EXPECT_FALSE(QFileInfo::exists(path));
}
