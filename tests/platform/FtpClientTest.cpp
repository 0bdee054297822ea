/*
 * Checks the FTP client's size queries, downloads, resuming, login failures and aborts against a
 * live local server. The suite makes one temporary folder and one server for its tests to share,
 * while each test gets its own client and in-memory body. SetUp points the client at the server
 * without credentials, so a test is anonymous until it calls LogIn or sets a user itself. The last
 * test also starts nginx on the same folder, to see what an aborted FTP transfer does to a later
 * HTTP request.
 */
#include "Lib/platform/yFtpClient.h"
#include "Lib/platform/yHttpClient.h"
#include "tests/support/FtpServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr qint64 cFileSize = 200000;

// pyftpdlib serving a folder with "pub/a.bin" and an empty "empty.bin"; one server per process.
class FtpClientTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FRoot = new QTemporaryDir;
    ASSERT_FALSE(
        WriteTestFile(FRoot->path(), QStringLiteral("pub/a.bin"), ScriptedServer::Pattern(cFileSize)).isEmpty());
    ASSERT_FALSE(WriteTestFile(FRoot->path(), QStringLiteral("empty.bin"), QByteArray()).isEmpty());
    FServer = new FtpServer;
    ASSERT_TRUE(FServer->Start(FRoot->path())) << FServer->Log().toStdString();
  }
  static void TearDownTestSuite() {
    // The server goes first, as it serves from the folder that FRoot removes when deleted.
    delete FServer;
    delete FRoot;
  }
  void SetUp() override {
    FFtp.SetHost(QStringLiteral("127.0.0.1"));
    FFtp.SetPort(FServer->Port());
    FFtp.SetReadTimeOut(5000);
    FBody.open(QIODevice::ReadWrite);
  }
  void LogIn() {
    FFtp.SetUsername(FServer->User());
    FFtp.SetPassword(FServer->Password());
  }
  // Streamed into assertions, so it is evaluated only when one fails, after the call under test
  // has set the message.
  std::string Why() const { return FFtp.ErrorMessage().toStdString(); }

  static QTemporaryDir *FRoot;
  static FtpServer *FServer;
  TyaFtpClient FFtp;
  QBuffer FBody;
};

QTemporaryDir *FtpClientTest::FRoot = nullptr;
FtpServer *FtpClientTest::FServer = nullptr;

TEST_F(FtpClientTest, SizeAnonymousAndWithLogin) {
  qint64 size = 0;
  ASSERT_TRUE(FFtp.Size(QStringLiteral("/pub/a.bin"), size)) << Why();
  EXPECT_EQ(size, cFileSize);
  // The password holds "@", ":" and "/".
  LogIn();
  // Cleared so that the second query cannot pass on the first one's result.
  size = 0;
  ASSERT_TRUE(FFtp.Size(QStringLiteral("/pub/a.bin"), size)) << Why();
  EXPECT_EQ(size, cFileSize);
  ASSERT_TRUE(FFtp.Size(QStringLiteral("/empty.bin"), size)) << Why();
  EXPECT_EQ(size, 0);
}

TEST_F(FtpClientTest, SizeOfAMissingFileIsUnknown) {
  qint64 size = 0;
  // The call succeeds although the file is missing: the return value tells whether the query ran,
  // and -1 in the size stands for "unknown".
  EXPECT_TRUE(FFtp.Size(QStringLiteral("/pub/none.bin"), size)) << Why();
  EXPECT_EQ(size, -1);
}

TEST_F(FtpClientTest, RetrieveWritesTheFileWithNotifications) {
  LogIn();
  QStringList events;
  FFtp.SetOnConnected([&](TyaNetClient *) { events.append(QStringLiteral("connected")); });
  FFtp.SetOnWorkBegin([&](TyaNetClient *, qint64 ACount) { events.append(QStringLiteral("begin %1").arg(ACount)); });
  FFtp.SetOnWorkEnd([&](TyaNetClient *, qint64 ACount) { events.append(QStringLiteral("end %1").arg(ACount)); });
  FFtp.SetOnDisconnected([&](TyaNetClient *) { events.append(QStringLiteral("disconnected")); });
  ASSERT_TRUE(FFtp.Retrieve(QStringLiteral("/pub/a.bin"), &FBody, false)) << Why();
  EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(cFileSize));
  // Comparing the whole list checks order and number at once: each notification comes exactly
  // once, with 200000 as both the announced and the received count.
  EXPECT_EQ(events, (QStringList{QStringLiteral("connected"), QStringLiteral("begin 200000"),
                                 QStringLiteral("end 200000"), QStringLiteral("disconnected")}));
}

TEST_F(FtpClientTest, RetrieveResumesAtTheStreamPosition) {
  FBody.write(ScriptedServer::Pattern(1234));
  ASSERT_EQ(FBody.pos(), 1234);
  qint64 received = 0;
  FFtp.SetOnWorkEnd([&](TyaNetClient *, qint64 ACount) { received = ACount; });
  // With true, the transfer starts at the stream's position and counts only what it fetches:
  // 200000 - 1234 = 198766 bytes, written behind those already there.
  ASSERT_TRUE(FFtp.Retrieve(QStringLiteral("/pub/a.bin"), &FBody, true)) << Why();
  EXPECT_EQ(received, cFileSize - 1234);
  EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(cFileSize));

  // Resumed at the end: nothing more to fetch, still a success.
  ASSERT_TRUE(FFtp.Retrieve(QStringLiteral("/pub/a.bin"), &FBody, true)) << Why();
  // Had the file been fetched again behind the existing bytes, the size would be 400000.
  EXPECT_EQ(FBody.size(), cFileSize);
}

TEST_F(FtpClientTest, AnEmptyFileIsRetrieved) {
  // Neither a size nor the -1 for an unknown one, so any other value later proves that the
  // notification came, without fixing which count an empty file announces.
  qint64 begun = -2;
  FFtp.SetOnWorkBegin([&](TyaNetClient *, qint64 ACount) { begun = ACount; });
  ASSERT_TRUE(FFtp.Retrieve(QStringLiteral("/empty.bin"), &FBody, false)) << Why();
  EXPECT_TRUE(FBody.data().isEmpty());
  EXPECT_NE(begun, -2);
}

TEST_F(FtpClientTest, ABadLoginIsALoginFailure) {
  FFtp.SetUsername(FServer->User());
  FFtp.SetPassword(QStringLiteral("wrong"));
  qint64 size = 0;
  EXPECT_FALSE(FFtp.Size(QStringLiteral("/pub/a.bin"), size));
  EXPECT_EQ(FFtp.ErrorKind(), yneLoginFailed) << Why();
  EXPECT_FALSE(FFtp.Retrieve(QStringLiteral("/pub/a.bin"), &FBody, false));
  EXPECT_EQ(FFtp.ErrorKind(), yneLoginFailed) << Why();
  EXPECT_TRUE(FBody.data().isEmpty());
}

TEST_F(FtpClientTest, AMissingFileFailsTheRetrieval) {
  EXPECT_FALSE(FFtp.Retrieve(QStringLiteral("/pub/none.bin"), &FBody, false));
  // Unlike Size, a retrieval treats a missing file as a failure. The kind is the general one, so
  // the message has to tell the reason.
  EXPECT_EQ(FFtp.ErrorKind(), yneOther);
  EXPECT_FALSE(FFtp.ErrorMessage().isEmpty());
}

TEST_F(FtpClientTest, AbortFromANotificationEndsTheRetrieval) {
  FFtp.SetOnWork([&](TyaNetClient *ASender, qint64) { ASender->Abort(); });
  EXPECT_FALSE(FFtp.Retrieve(QStringLiteral("/pub/a.bin"), &FBody, false));
  EXPECT_EQ(FFtp.ErrorKind(), yneAborted);
}

// libcurl closes an FTP connection with a QUIT, on whichever transfer of its connection cache
// finds it dead; that transfer's reply code must stay its own.
TEST_F(FtpClientTest, AnHttpReplyAfterAnAbortedRetrievalKeepsItsCode) {
  NginxServer nginx;
  nginx.SetRoot(FRoot->path());
  ASSERT_TRUE(nginx.Start()) << nginx.Log().toStdString();
  FFtp.SetOnWork([&](TyaNetClient *ASender, qint64) { ASender->Abort(); });
  EXPECT_FALSE(FFtp.Retrieve(QStringLiteral("/pub/a.bin"), &FBody, false));
  // libcurl looks for dead connections at most once a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // A separate client object: the FTP connection can only reach this request through a connection
  // cache that both clients use.
  TyaHttpClient http;
  QBuffer body;
  body.open(QIODevice::WriteOnly);
  ASSERT_TRUE(http.Get(nginx.Url(QStringLiteral("/pub/a.bin")), &body)) << http.ErrorMessage().toStdString();
  // FTP answers a QUIT with 221, so that number here would mean the code came from the closing FTP
  // connection.
  EXPECT_EQ(http.ResponseCode(), 200);
  EXPECT_EQ(body.data().size(), cFileSize);
}

} // namespace
