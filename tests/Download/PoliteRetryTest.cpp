// Polite retries: the wait a busy server asks for (Retry-After), the growing wait of other failed
// attempts, and both in runs of the download list against a scripted server; the host key of the
// per-host connection limit.

#include "Lib/Download/yDownload.h"
#include "Lib/Download/yHTTP.h"
#include "tests/Download/DownloadTestSupport.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(RetryAfter, ReadsDelaySecondsAndHttpDates) {
  const qint64 now = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
  const struct {
    const char *Value;
    qint64 Seconds;
  } cases[] = {
      {"2", 2},
      {" 120 ", 120},
      {"0", 0},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30},  // IMF-fixdate
      {"Sunday, 06-Nov-94 08:50:07 GMT", 30}, // RFC 850
      {"Sun Nov  6 08:50:07 1994", 30},       // asctime
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0},   // gone by
      {"99999999999999999999", std::numeric_limits<qint64>::max()},
      {"-5", -1},
      {"1.5", -1},
      {"12abc", -1},
      {"soon", -1},
      {"", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ParseRetryAfter(QString::fromLatin1(c.Value), now), c.Seconds) << c.Value;
}

TEST(RetryWait, DoublesUpToThirtySecondsUnlessTheServerSaidWhen) {
  const qint64 huge = std::numeric_limits<qint64>::max();
  const struct {
    int Retry;
    qint64 RetryAfter;
    int MaxRetryAfter;
    qint64 Ms;
  } cases[] = {
      {1, -1, 120, 1000},     {2, -1, 120, 2000},     {3, -1, 120, 4000}, {5, -1, 120, 16000},
      {6, -1, 120, 30000},    {1000, -1, 120, 30000}, {4, 2, 120, 2000},  {1, 0, 120, 0},
      {1, huge, 120, 120000}, {2, 500, 60, 60000},    {3, 7, 0, 4000}, // a limit of 0 disregards the server's wait
  };
  for (const auto &c : cases)
    EXPECT_EQ(RetryWaitMs(c.Retry, c.RetryAfter, c.MaxRetryAfter), c.Ms)
        << c.Retry << " " << c.RetryAfter << " " << c.MaxRetryAfter;
}

TEST(ConnectionHost, IsSchemeHostAndPortWithTheSchemesDefault) {
  const struct {
    const char *Url;
    const char *Key;
  } cases[] = {
      {"http://Example.ORG/a.jpg", "http://example.org:80"},
      {"http://example.org:80/b/c.jpg?x=1", "http://example.org:80"},
      {"HTTPS://example.org/a.jpg", "https://example.org:443"},
      {"https://example.org:8443/a.jpg", "https://example.org:8443"},
      {"ftp://user:secret@files.example.org/a.zip", "ftp://files.example.org:21"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ConnectionHostKey(QString::fromLatin1(c.Url)), QString::fromLatin1(c.Key)) << c.Url;
}

// One file at a time. Two files meet a busy server, one at its header request, one at its GET;
// each is asked for again no sooner than the two seconds the server named, and meanwhile the
// third file is fetched. All three arrive whole.
TEST(PoliteRetry, ABusyServerIsAskedAgainAfterItsRetryAfterWhileOthersGoOn) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  QTemporaryDir out;
  TyaDownloadController controller;
  TyaDownloadControllerInfo &info = controller.DownloadInfo();
  info.SetOutputPath(out.path());
  info.SetDownloadThreadCount(1);
  info.SetPerThreadCount(2);
  info.SetRetryCount(1);
  int allFinished = 0;
  controller.SetOnAllFinished([&](TyaDownloadController *) { ++allFinished; });
  constexpr qint64 size = 300000;
  const QString paths[] = {QStringLiteral("/busy-once/%1/head.bin").arg(size),
                           QStringLiteral("/busy-get-once/%1/get.bin").arg(size),
                           QStringLiteral("/ok/%1/other.bin").arg(size)};
  for (const QString &path : paths)
    controller.AddTask(QStringLiteral("http://127.0.0.1:%1%2").arg(server.Port()).arg(path), QString(), ypsNone,
                       QString(), QString(), false);
  controller.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return allFinished > 0; }, 20000));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(controller.GetDownloadItem(i)->State(), ypsFinished)
        << controller.GetDownloadItem(i)->ErrorMsg().toStdString();
  const QStringList files = FolderFiles(out.path());
  EXPECT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
  for (const QString &file : files)
    EXPECT_EQ(FileSha256(QDir(out.path()).filePath(file)), Sha256(ScriptedServer::Pattern(size))) << file.toStdString();

  const ScriptedStats stats = server.Stats();
  double otherDone = 0;
  for (const ScriptedRequest &request : stats.Requests)
    if (request.Path == paths[2])
      otherDone = qMax(otherDone, request.Replied);
  for (int i = 0; i < 2; ++i) {
    // Every attempt begins with a header request.
    double busyReply = 0, nextRequest = 0;
    for (const ScriptedRequest &request : stats.Requests)
      if (request.Path == paths[i] && request.Status == 503)
        busyReply = request.Replied;
    for (const ScriptedRequest &request : stats.Requests)
      if (request.Path == paths[i] && request.Method == QLatin1String("HEAD") && request.Received > busyReply &&
          nextRequest == 0)
        nextRequest = request.Received;
    ASSERT_GT(busyReply, 0) << paths[i].toStdString();
    EXPECT_GE(nextRequest - busyReply, 2.0) << paths[i].toStdString();
    EXPECT_LT(otherDone, nextRequest) << paths[i].toStdString();
  }
}

// A file that waits for its retry may start at once after a Stop or Start of the list, or when it
// is stopped itself.
TEST(PoliteRetry, StoppingOrStartingEndsTheWait) {
  const std::function<void(TyaDownloadController &, TyaDownloadItem &)> actions[] = {
      [](TyaDownloadController &AController, TyaDownloadItem &) { AController.Stop(); },
      [](TyaDownloadController &AController, TyaDownloadItem &) { AController.Start(ydmSingle); },
      [](TyaDownloadController &, TyaDownloadItem &AItem) { AItem.SetState(ypsNone); },
  };
  const int closedPort = ScriptedServer::FreePort();
  for (const auto &action : actions) {
    TyaDownloadController controller;
    controller.DownloadInfo().SetDownloadThreadCount(1);
    controller.DownloadInfo().SetRetryCount(3);
    TyaDownloadItem *item = controller.AddTask(QStringLiteral("http://127.0.0.1:%1/a.bin").arg(closedPort), QString(),
                                               ypsNone, QString(), QString(), false);
    controller.Start(ydmNormal);
    ASSERT_TRUE(WaitUntil([&] { return controller.Helper().Waiting(item); }));
    EXPECT_EQ(item->State(), ypsPending);
    action(controller, *item);
    EXPECT_FALSE(controller.Helper().Waiting(item));
    controller.Stop();
    ASSERT_TRUE(WaitUntil([&] { return controller.Idle(); }));
  }
}

} // namespace
