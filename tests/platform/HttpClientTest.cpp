/*
 * Checks the HTTP client's requests, notifications, redirects, time-outs, pausing and TLS trust
 * against two kinds of local server. HttpClientTest shares one nginx, with plain and HTTPS URLs,
 * among its tests and gives each its own client and body buffer. HttpFaultTest uses a scripted
 * server for failures and odd replies, and its tests make their own clients. The extra CA file is
 * a static setting common to all clients, so HttpClientTest clears it after each test, and a test
 * that needs trusted HTTPS sets it first.
 */
#include "Lib/platform/yHttpClient.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestTls.h"
#include "tests/support/Wait.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr qint64 cFileSize = 300000;

// nginx serving a folder with "a.bin" (ScriptedServer's pattern, so both servers send the
// same bytes) and "page.html"; one server per test process.
class HttpClientTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FRoot = new QTemporaryDir;
    ASSERT_FALSE(WriteTestFile(FRoot->path(), QStringLiteral("a.bin"), ScriptedServer::Pattern(cFileSize)).isEmpty());
    ASSERT_FALSE(
        WriteTestFile(FRoot->path(), QStringLiteral("page.html"), "<html><body>hello</body></html>").isEmpty());
    FTls = new TestTlsFiles;
    // Fills FTls with the certificate, key and CA paths. It has to run before EnableHttps, which
    // takes the first two; the tests use the CA.
    ASSERT_TRUE(MakeTestTls(FRoot->path(), *FTls));
    FNginx = new NginxServer;
    FNginx->SetRoot(FRoot->path());
    FNginx->EnableHttps(FTls->CertFile, FTls->KeyFile);
    ASSERT_TRUE(FNginx->Start()) << FNginx->Log().toStdString();
  }
  static void TearDownTestSuite() {
    delete FNginx;
    delete FTls;
    delete FRoot;
  }
  void SetUp() override {
    FBody.open(QIODevice::WriteOnly);
    FHttp.SetReadTimeOut(5000);
  }
  // The setting outlives the client. Without this reset, the test that expects a certificate error
  // would depend on which test ran before it.
  void TearDown() override { TyaHttpClient::SetExtraCaFile(QString()); }

  // Writes at FBody's current position, so a test that compares the bodies of several requests
  // empties and rewinds the buffer in between. True means that a reply was received in full,
  // whatever its status.
  bool Get(const QString &APath) { return FHttp.Get(FNginx->Url(APath), &FBody); }
  std::string Why() const { return FHttp.ErrorMessage().toStdString(); }

  static QTemporaryDir *FRoot;
  static TestTlsFiles *FTls;
  static NginxServer *FNginx;
  TyaHttpClient FHttp;
  QBuffer FBody;
};

QTemporaryDir *HttpClientTest::FRoot = nullptr;
TestTlsFiles *HttpClientTest::FTls = nullptr;
NginxServer *HttpClientTest::FNginx = nullptr;

TEST_F(HttpClientTest, GetWritesTheBodyAndReportsTheReply) {
  ASSERT_TRUE(Get(QStringLiteral("/a.bin"))) << Why();
  EXPECT_EQ(FHttp.ResponseCode(), 200);
  EXPECT_EQ(FHttp.ResponseText(), QStringLiteral("HTTP/1.1 200 OK"));
  EXPECT_EQ(FHttp.ResponseVersion(), QStringLiteral("1.1"));
  EXPECT_EQ(FHttp.ContentLength(), cFileSize);
  EXPECT_EQ(FHttp.ContentType(), QStringLiteral("application/octet-stream"));
  // Header names are looked up without regard to case.
  EXPECT_EQ(FHttp.HeaderValue(QStringLiteral("content-length")), QString::number(cFileSize));
  EXPECT_TRUE(FHttp.RawHeaders().contains(QStringLiteral("Accept-Ranges: bytes")));
  EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(cFileSize));
}

TEST_F(HttpClientTest, NotificationsComeInOrderInTheCallingThread) {
  QStringList events;
  qint64 last = 0;
  bool sameThread = true;
  const std::thread::id caller = std::this_thread::get_id();
  auto note = [&](const QString &AName) {
    events.append(AName);
    // Once false it stays false, so a single notification from another thread is enough to fail
    // the check at the end.
    sameThread = sameThread && std::this_thread::get_id() == caller;
  };
  FHttp.SetOnConnected([&](TyaNetClient *) { note(QStringLiteral("connected")); });
  FHttp.SetOnWorkBegin([&](TyaNetClient *, qint64 ACount) { note(QStringLiteral("begin %1").arg(ACount)); });
  FHttp.SetOnWork([&](TyaNetClient *, qint64 ACount) {
    // The count is a running total, not the size of the last piece, so it must grow with each call
    // and end at the file's size.
    EXPECT_GT(ACount, last);
    last = ACount;
    // The number of pieces varies from run to run, so a row of them is noted as one "work". last()
    // needs a non-empty list, which holds because "connected" and "begin" come earlier.
    if (events.last() != QStringLiteral("work"))
      note(QStringLiteral("work"));
  });
  FHttp.SetOnWorkEnd([&](TyaNetClient *, qint64 ACount) { note(QStringLiteral("end %1").arg(ACount)); });
  FHttp.SetOnDisconnected([&](TyaNetClient *) { note(QStringLiteral("disconnected")); });
  ASSERT_TRUE(Get(QStringLiteral("/a.bin"))) << Why();
  EXPECT_EQ(events, (QStringList{QStringLiteral("connected"), QStringLiteral("begin 300000"), QStringLiteral("work"),
                                 QStringLiteral("end 300000"), QStringLiteral("disconnected")}));
  EXPECT_EQ(last, cFileSize);
  EXPECT_TRUE(sameThread);
}

TEST_F(HttpClientTest, HeadGivesTheHeadersWithoutBody) {
  bool workBegun = false;
  FHttp.SetOnWorkBegin([&](TyaNetClient *, qint64) { workBegun = true; });
  ASSERT_TRUE(FHttp.Head(FNginx->Url(QStringLiteral("/page.html")))) << Why();
  EXPECT_EQ(FHttp.ResponseCode(), 200);
  // The length of page.html's text, taken from the header alone, since a HEAD reply has no body.
  EXPECT_EQ(FHttp.ContentLength(), 31);
  EXPECT_EQ(FHttp.ContentType(), QStringLiteral("text/html"));
  EXPECT_FALSE(workBegun);
}

TEST_F(HttpClientTest, RangeRequestsGetThePart) {
  // Both ends are included: 1000 to 1999 is 1000 bytes, as the length below confirms.
  FHttp.SetRange(1000, 1999);
  ASSERT_TRUE(Get(QStringLiteral("/a.bin"))) << Why();
  EXPECT_EQ(FHttp.ResponseCode(), 206);
  EXPECT_EQ(FHttp.HeaderValue(QStringLiteral("Content-Range")), QStringLiteral("bytes 1000-1999/300000"));
  EXPECT_EQ(FHttp.ContentLength(), 1000);
  EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(1000, 1000));

  // Open-ended, then none: the setting is kept until changed.
  FBody.buffer().clear();
  // Clearing the array leaves the buffer's position where the last body ended, so it has to be set
  // back as well.
  FBody.seek(0);
  // An end of -1 asks for everything from the start position on: here the 10 bytes from 299990.
  FHttp.SetRange(cFileSize - 10, -1);
  ASSERT_TRUE(Get(QStringLiteral("/a.bin"))) << Why();
  EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(10, cFileSize - 10));
  FHttp.ClearRange();
  ASSERT_TRUE(Get(QStringLiteral("/page.html"))) << Why();
  // The earlier range began at 299990, far beyond the 31 bytes of page.html, so a plain 200 shows
  // that it is no longer sent.
  EXPECT_EQ(FHttp.ResponseCode(), 200);
}

TEST_F(HttpClientTest, RedirectsAreReportedHopByHop) {
  QStringList hops;
  // The flag is left untouched, which means the redirect is followed.
  FHttp.SetOnRedirect([&](TyaHttpClient *, const QString &ALocation, bool &) { hops.append(ALocation); });
  ASSERT_TRUE(Get(QStringLiteral("/redirect2/a.bin"))) << Why();
  // Each notification carries the target of the hop, not the address that was asked for, so two
  // redirects give two entries and the last is the final URL.
  EXPECT_EQ(hops,
            (QStringList{FNginx->Url(QStringLiteral("/redirect1/a.bin")), FNginx->Url(QStringLiteral("/a.bin"))}));
  EXPECT_EQ(FHttp.ResponseCode(), 200);
  EXPECT_EQ(FHttp.Url(), FNginx->Url(QStringLiteral("/a.bin")));
  // Only the final reply's body is the caller's.
  EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(cFileSize));
}

TEST_F(HttpClientTest, ARefusedRedirectEndsWithTheRedirectReply) {
  // Clearing the flag makes the 302 the final reply. The request still counts as completed, so Get
  // returns true and Location tells where it would have led.
  FHttp.SetOnRedirect([&](TyaHttpClient *, const QString &, bool &AFollow) { AFollow = false; });
  ASSERT_TRUE(Get(QStringLiteral("/redirect2/a.bin"))) << Why();
  EXPECT_EQ(FHttp.ResponseCode(), 302);
  EXPECT_EQ(FHttp.Location(), FNginx->Url(QStringLiteral("/redirect1/a.bin")));
}

TEST_F(HttpClientTest, RedirectsBeyondTheMaximumFail) {
  // The path takes two hops, one more than allowed. Running over the maximum is a failure, unlike
  // a redirect refused by the handler.
  FHttp.SetRedirectMaximum(1);
  EXPECT_FALSE(Get(QStringLiteral("/redirect2/a.bin")));
  EXPECT_EQ(FHttp.ErrorKind(), yneOther);
}

TEST_F(HttpClientTest, ErrorStatusesAreCompletedRequests) {
  // A 404 is still an answer, so Get returns true with yneNone; callers have to look at
  // ResponseCode to learn whether they got the file.
  ASSERT_TRUE(Get(QStringLiteral("/missing/a.bin"))) << Why();
  EXPECT_EQ(FHttp.ResponseCode(), 404);
  EXPECT_TRUE(FHttp.ResponseText().contains(QStringLiteral("404 Not Found")));
  EXPECT_EQ(FHttp.ErrorKind(), yneNone);
  ASSERT_TRUE(FHttp.Head(FNginx->Url(QStringLiteral("/error503/x")))) << Why();
  EXPECT_EQ(FHttp.ResponseCode(), 503);
}

TEST_F(HttpClientTest, ATricklingServerRunsIntoTheReadTimeOut) {
  FHttp.SetReadTimeOut(300);
  EXPECT_FALSE(Get(QStringLiteral("/trickle/a.bin")));
  EXPECT_EQ(FHttp.ErrorKind(), yneReadTimeOut) << Why();
  // The bounds show that the time-out struck in mid-body: at least 1 KiB had been written and the
  // rest had not. What was written before the failure stays in the stream.
  EXPECT_GE(FBody.size(), 1024);
  EXPECT_LT(FBody.size(), cFileSize);
}

TEST_F(HttpClientTest, AbortFromANotificationEndsTheTransfer) {
  // Called from inside Get, at the first progress notification.
  FHttp.SetOnWork([&](TyaNetClient *ASender, qint64) { ASender->Abort(); });
  EXPECT_FALSE(Get(QStringLiteral("/slow/a.bin")));
  EXPECT_EQ(FHttp.ErrorKind(), yneAborted);
  EXPECT_LT(FBody.size(), cFileSize);
  // Stays aborted until cleared.
  EXPECT_FALSE(Get(QStringLiteral("/page.html")));
  FHttp.ClearAbort();
  // The handler has to go too, or it would abort the next transfer at its first progress.
  FHttp.SetOnWork(nullptr);
  EXPECT_TRUE(Get(QStringLiteral("/page.html"))) << Why();
}

TEST_F(HttpClientTest, AbortFromAnotherThreadEndsTheTransfer) {
  std::thread other([this] {
    // The transfer takes about 1.1 s (300000 / 262144), so after 300 ms the abort should meet a
    // running request, not one that has yet to begin or is already done.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FHttp.Abort();
  });
  // At 256 KiB/s the file takes more than a second.
  const bool ok = Get(QStringLiteral("/slow/a.bin"));
  // Joined before the function can end: destroying a std::thread that is still joinable terminates
  // the process.
  other.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(FHttp.ErrorKind(), yneAborted);
}

TEST_F(HttpClientTest, APausedTransferResumesAndCompletes) {
  // The read time-out must not run while paused; over HTTPS the stream is an HTTP/2 one. The pause
  // lasts well beyond the time-out, which itself leaves a loaded machine time for the handshake.
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(FTls->CaFile));
  FHttp.SetReadTimeOut(1000);
  for (const QString &url : {FNginx->Url(QStringLiteral("/a.bin")), FNginx->HttpsUrl(QStringLiteral("/a.bin"))}) {
    FBody.buffer().clear();
    FBody.seek(0);
    std::thread resumer;
    // Set anew for each URL, because the handler refers to this round's resumer. That thread also
    // marks the pause as taken: once it is joinable, later notifications return at once and the
    // transfer pauses only one time.
    FHttp.SetOnWork([&](TyaNetClient *ASender, qint64) {
      if (resumer.joinable())
        return;
      // Paused before the thread starts, so that the resume cannot come before the pause and leave
      // the transfer held for good.
      ASender->SetPaused(true);
      resumer = std::thread([ASender] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ASender->SetPaused(false);
      });
    });
    // Kept in a variable, because ASSERT_TRUE leaves the function on failure, and the thread has
    // to be joined before that.
    const bool ok = FHttp.Get(url, &FBody);
    // A request that failed before its body began never paused.
    if (resumer.joinable())
      resumer.join();
    ASSERT_TRUE(ok) << url.toStdString() << ": " << Why();
    EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(cFileSize)) << url.toStdString();
  }
}

// A pause asked for before the request begins holds from the first byte: nothing of the body is
// taken until it is resumed.
TEST_F(HttpClientTest, APauseBeforeTheRequestHoldsFromTheFirstByte) {
  FHttp.SetReadTimeOut(1000);
  // Both values are shared between the thread that runs Get and the resumer, hence atomic.
  std::atomic<bool> held{true};
  std::atomic<qint64> takenWhileHeld{0};
  FHttp.SetOnWork([&](TyaNetClient *, qint64 ACount) {
    if (held.load())
      takenWhileHeld = ACount;
  });
  FHttp.SetPaused(true);
  std::thread resumer([&] {
    // Waits until the client reports that it is holding, but for no more than about 10 s (1000
    // times 10 ms). After that it resumes anyway, so a client that never holds fails the test or
    // passes on, but does not hang it.
    for (int i = 0; i < 1000 && !FHttp.Holding(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Long enough for the server's reply to reach the client's socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Cleared before the resume. The other way round, the first bytes taken after the resume could
    // be counted as taken while held.
    held = false;
    FHttp.SetPaused(false);
  });
  const bool ok = FHttp.Get(FNginx->Url(QStringLiteral("/a.bin")), &FBody);
  resumer.join();
  ASSERT_TRUE(ok) << Why();
  EXPECT_EQ(takenWhileHeld.load(), 0);
  EXPECT_TRUE(FBody.data() == ScriptedServer::Pattern(cFileSize));
}

TEST_F(HttpClientTest, HttpsPassesWithTheAddedCa) {
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(FTls->CaFile));
  EXPECT_EQ(TyaHttpClient::ExtraCaFile(), FTls->CaFile);
  // The certificate has to be accepted both for a host name and for an IP address.
  for (const QString &host : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
    FBody.buffer().clear();
    FBody.seek(0);
    // Two redirects on the way, so the body check also shows that nothing of the redirect replies
    // was written to the caller's stream.
    ASSERT_TRUE(FHttp.Get(FNginx->HttpsUrl(QStringLiteral("/redirect2/page.html"), host), &FBody)) << Why();
    EXPECT_EQ(FHttp.ResponseCode(), 200);
    EXPECT_EQ(FBody.data(), QByteArray("<html><body>hello</body></html>"));
  }
}

// HTTP/2 replies carry no reason phrase: the status line gets the standard one.
TEST_F(HttpClientTest, HttpsRepliesOverHttp2GetTheStandardReasonPhrase) {
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(FTls->CaFile));
  const struct {
    const char *Path;
    int Code;
    const char *Text;
  } cases[] = {
      {"/page.html", 200, "HTTP/2 200 OK"},
      {"/missing/page.html", 404, "HTTP/2 404 Not Found"},
      {"/error503/page.html", 503, "HTTP/2 503 Service Unavailable"},
  };
  for (const auto &test : cases) {
    // HEAD is enough, as only the status line is of interest, and it leaves FBody alone.
    ASSERT_TRUE(FHttp.Head(FNginx->HttpsUrl(QString::fromLatin1(test.Path)))) << test.Path << ": " << Why();
    EXPECT_EQ(FHttp.ResponseCode(), test.Code) << test.Path;
    EXPECT_EQ(FHttp.ResponseText(), QString::fromLatin1(test.Text)) << test.Path;
    EXPECT_EQ(FHttp.ResponseVersion(), QStringLiteral("2")) << test.Path;
  }
}

TEST_F(HttpClientTest, HttpsFailsWithACertificateErrorWithoutTheCa) {
  // No test sets the CA before this call without TearDown clearing it again, so the server's
  // certificate has no known issuer. The connection fails before any reply, which is why the body
  // stays empty.
  EXPECT_FALSE(FHttp.Get(FNginx->HttpsUrl(QStringLiteral("/page.html")), &FBody));
  EXPECT_EQ(FHttp.ErrorKind(), yneCertificate);
  EXPECT_TRUE(FHttp.ErrorMessage().contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << Why();
  EXPECT_TRUE(FBody.data().isEmpty());
}

// Kept connections and TLS sessions were made under the trust of their time: once the CA is
// taken away, the next request to the same server must not pass on them.
TEST_F(HttpClientTest, ACaTakenAwayIsNotTrustedThroughAKeptConnection) {
  const QString url = FNginx->HttpsUrl(QStringLiteral("/page.html"));
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(FTls->CaFile));
  ASSERT_TRUE(FHttp.Get(url, &FBody)) << Why();
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(QString()));
  // A second client, so that a pass could only come from a connection or TLS session kept outside
  // the first one.
  TyaHttpClient other;
  EXPECT_FALSE(other.Head(url));
  EXPECT_EQ(other.ErrorKind(), yneCertificate) << other.ErrorMessage().toStdString();
  // With the CA back, the same client succeeds: the refusal is not remembered.
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(FTls->CaFile));
  EXPECT_TRUE(other.Head(url)) << other.ErrorMessage().toStdString();
}

TEST_F(HttpClientTest, AnUnreadableCaFileLeavesTheSettingUnchanged) {
  ASSERT_TRUE(TyaHttpClient::SetExtraCaFile(FTls->CaFile));
  // A file that cannot be read is refused with false, and the last good setting stays in force
  // instead of being cleared.
  EXPECT_FALSE(TyaHttpClient::SetExtraCaFile(FRoot->filePath(QStringLiteral("none.pem"))));
  EXPECT_EQ(TyaHttpClient::ExtraCaFile(), FTls->CaFile);
}

TEST_F(HttpClientTest, OnlyHttpSchemesAreServed) {
  // libcurl can read file URLs by itself, so the client has to turn the scheme down; an empty body
  // shows that nothing was read.
  EXPECT_FALSE(FHttp.Get(QStringLiteral("file:///etc/hostname"), &FBody));
  EXPECT_EQ(FHttp.ErrorKind(), yneOther);
  EXPECT_TRUE(FBody.data().isEmpty());
}

TEST_F(HttpClientTest, ReferrerAndUserAgentAreSent) {
  FHttp.SetReferer(QStringLiteral("http://example.invalid/from"));
  ASSERT_TRUE(Get(QStringLiteral("/page.html"))) << Why();
  // nginx logs a request after its reply has gone out, so the line may come a moment later.
  QByteArray lines;
  const bool logged = WaitUntil([&] {
    QFile log(FNginx->Dir() + QStringLiteral("access.log"));
    lines = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    return lines.contains("page.html");
  });
  ASSERT_TRUE(logged) << lines.toStdString();
  // The first quoted field is the referrer set above. The second is the client's default user
  // agent, since the test sets none.
  EXPECT_TRUE(lines.contains("\"http://example.invalid/from\" \"Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\""))
      << lines.toStdString();
}

// Faults no stock server produces, from the scripted server.
class HttpFaultTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FServer = new ScriptedServer;
    ASSERT_TRUE(FServer->Start()) << FServer->Log().toStdString();
  }
  static void TearDownTestSuite() { delete FServer; }
  static ScriptedServer *FServer;
};

ScriptedServer *HttpFaultTest::FServer = nullptr;

TEST_F(HttpFaultTest, FailuresAreToldApart) {
  struct Case {
    const char *Mode;
    TyaNetError Kind;
  };
  // Header lines trickling in within the read time-out end at the request's time limit.
  for (const Case &fault :
       {Case{"stall", yneReadTimeOut}, Case{"stall-head", yneReadTimeOut}, Case{"short", yneConnectionClosed},
        Case{"close", yneConnectionClosed}, Case{"trickle-header", yneRequestTimeOut}}) {
    // A new client for each fault, so that no error or connection state of the one before can
    // stand in for the expected kind.
    TyaHttpClient http;
    // The two limits are far enough apart to tell the kinds from each other: a silent server ends
    // after 300 ms as a read time-out, well before the 1500 ms for the whole request.
    http.SetReadTimeOut(300);
    http.SetRequestTimeOut(1500);
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    EXPECT_FALSE(http.Get(FServer->Url(QString::fromLatin1(fault.Mode), 100000), &body)) << fault.Mode;
    EXPECT_EQ(http.ErrorKind(), fault.Kind) << fault.Mode << ": " << http.ErrorMessage().toStdString();
    EXPECT_FALSE(http.ErrorMessage().isEmpty());
  }
}

// The time limit spans the redirect hops of one request: eight hops of 0.2 s each pass on their
// own but not together.
TEST_F(HttpFaultTest, TheRequestTimeLimitCoversEveryRedirectHop) {
  // Together the hops take at least 8 * 0.2 = 1.6 s, which is over a limit of 1000 ms. A limit of
  // 0 means none, and the same chain then passes.
  for (const auto &[limit, ok] : {std::pair{1000, false}, std::pair{0, true}}) {
    TyaHttpClient http;
    // Far above the 0.2 s of a hop, so the read time-out plays no part here.
    http.SetReadTimeOut(5000);
    http.SetRequestTimeOut(limit);
    EXPECT_EQ(http.Head(FServer->Url(QStringLiteral("redirect-chain"), 8)), ok) << limit;
    EXPECT_EQ(http.ErrorKind(), ok ? yneNone : yneRequestTimeOut) << limit;
  }
}

TEST_F(HttpFaultTest, HeadFailuresAreToldApart) {
  // A HEAD request expects no body, so the two kinds have to be told apart while waiting for the
  // header.
  for (const auto &[mode, kind] :
       {std::pair{"head-stall", yneReadTimeOut}, std::pair{"head-close", yneConnectionClosed}}) {
    TyaHttpClient http;
    http.SetReadTimeOut(300);
    EXPECT_FALSE(http.Head(FServer->Url(QString::fromLatin1(mode), 100))) << mode;
    EXPECT_EQ(http.ErrorKind(), kind) << mode << ": " << http.ErrorMessage().toStdString();
  }
}

TEST_F(HttpFaultTest, ABodyWithoutLengthEndsWithTheConnection) {
  TyaHttpClient http;
  QBuffer body;
  body.open(QIODevice::WriteOnly);
  // Starts at 0, so the -1 checked below must come from the notification.
  qint64 expected = 0;
  http.SetOnWorkBegin([&](TyaNetClient *, qint64 ACount) { expected = ACount; });
  ASSERT_TRUE(http.Get(FServer->Url(QStringLiteral("no-length"), 70000), &body)) << http.ErrorMessage().toStdString();
  // -1 stands for an unknown length. With none announced, the closing of the connection is the
  // normal end of the body and not a yneConnectionClosed failure.
  EXPECT_EQ(http.ContentLength(), -1);
  EXPECT_EQ(expected, -1);
  EXPECT_TRUE(body.data() == ScriptedServer::Pattern(70000));
}

TEST_F(HttpFaultTest, AServerThatIgnoresTheRangeIsSeenInTheReply) {
  TyaHttpClient http;
  QBuffer body;
  body.open(QIODevice::WriteOnly);
  http.SetRange(10, 19);
  ASSERT_TRUE(http.Get(FServer->Url(QStringLiteral("ignore-range"), 100), &body));
  // Asked for 10 bytes, the server sends all 100, and the client counts that as success. A caller
  // that writes parts must therefore check for 206 or a Content-Range before it uses the body.
  EXPECT_EQ(http.ResponseCode(), 200);
  EXPECT_EQ(http.ContentLength(), 100);
  EXPECT_TRUE(http.HeaderValue(QStringLiteral("Content-Range")).isEmpty());
}

TEST_F(HttpFaultTest, NoServerIsAnOtherFailure) {
  TyaHttpClient http;
  http.SetReadTimeOut(2000);
  // Nothing is expected to listen on a port just reported as free, so the connection is refused.
  // That has no kind of its own and comes back as yneOther.
  EXPECT_FALSE(http.Head(QStringLiteral("http://127.0.0.1:%1/").arg(ServerProcess::FreePort())));
  EXPECT_EQ(http.ErrorKind(), yneOther);
}

} // namespace
