// Previews of found files against real servers: one ranged request per file gives the whole size
// and the pixel size; a file that fits is kept whole and its download saves it from there without
// asking the server again; a server that ignores the range costs at most the preview's bytes.
#include "Lib/Download/yDownload.h"
#include "Lib/Download/yPreviewFetch.h"
#include "Lib/Download/yPreviewStore.h"
#include "tests/Download/DownloadTestSupport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QByteArray Image(const char *AName) {
  QFile file(QStringLiteral(KESTRUP_TEST_DATA "/images/") + QLatin1String(AName));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture of known pixel size that does not fit in a preview: a real JPEG followed by bytes
// that no reader looks at.
QByteArray LargePicture() { return Image("progressive.jpg") + FixtureBytes(200 * 1024, 7); }

class PreviewFetch : public ::testing::Test {
protected:
  void SetUp() override {
    PreviewStore().Clear();
    WriteTestFile(FRoot.path(), QStringLiteral("g/small.png"), Image("png.png"));
    WriteTestFile(FRoot.path(), QStringLiteral("g/large.jpg"), LargePicture());
    WriteTestFile(FRoot.path(), QStringLiteral("g/exact.bin"), FixtureBytes(cPreviewBytes, 3));
    WriteTestFile(FRoot.path(), QStringLiteral("g/empty.gif"), QByteArray());
    FNginx.SetRoot(FRoot.path());
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
  }
  void TearDown() override { PreviewStore().Clear(); }

  // The results of previews of AUrls, by URL.
  QHash<QString, TyaPreviewResult> ProbeAll(const QStringList &AUrls) {
    TyaPreviewFetcher fetcher(3);
    fetcher.SetReadTimeOut(5000);
    QHash<QString, TyaPreviewResult> results;
    fetcher.SetOnResult([&](const TyaPreviewResult &AResult) { results.insert(AResult.Url, AResult); });
    for (const QString &url : AUrls)
      fetcher.Probe(url, FNginx.Url(QStringLiteral("/g/")));
    EXPECT_TRUE(WaitUntil([&] { return fetcher.Pending() == 0; }, 20000));
    return results;
  }

  QTemporaryDir FRoot;
  NginxServer FNginx;
};

} // namespace

TEST_F(PreviewFetch, OneRequestGivesSizeAndPixelSize) {
  struct TyaCase {
    const char *Path;
    int Status;
    qint64 Size;
    int Width;
    int Height;
    bool Complete;
  };
  const qint64 large = LargePicture().size();
  const TyaCase cases[] = {
      {"/g/small.png", 206, Image("png.png").size(), 5, 3, true},
      {"/g/large.jpg", 206, large, 9, 4, false},
      {"/g/exact.bin", 206, cPreviewBytes, 0, 0, true},
      {"/g/empty.gif", 200, 0, 0, 0, true},
      // The range ignored: the size from Content-Length, the picture from the first bytes read.
      {"/noranges/g/large.jpg", 200, large, 9, 4, false},
      {"/noranges/g/small.png", 200, Image("png.png").size(), 5, 3, true},
      {"/redirect2/g/small.png", 206, Image("png.png").size(), 5, 3, true},
      {"/missing/x.jpg", 404, -1, 0, 0, false},
  };
  QStringList urls;
  for (const TyaCase &c : cases)
    urls << FNginx.Url(QLatin1String(c.Path));
  const QHash<QString, TyaPreviewResult> results = ProbeAll(urls);
  for (const TyaCase &c : cases) {
    SCOPED_TRACE(c.Path);
    const QString url = FNginx.Url(QLatin1String(c.Path));
    ASSERT_TRUE(results.contains(url));
    const TyaPreviewResult &result = results[url];
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Error.isEmpty(), c.Status < 400) << result.Error.toStdString();
    EXPECT_EQ(result.Size, c.Size);
    EXPECT_EQ(result.Header.Width, c.Width);
    EXPECT_EQ(result.Header.Height, c.Height);
    EXPECT_EQ(result.Complete, c.Complete);
    EXPECT_EQ(PreviewStore().Find(url).has_value(), c.Complete);
  }
  EXPECT_EQ(results[urls[6]].FinalUrl, FNginx.Url(QStringLiteral("/g/small.png")));
  EXPECT_EQ(PreviewStore().Read(urls[0], cPreviewBytes), Image("png.png"));
  // One request per file (the redirect's hops aside).
  EXPECT_TRUE(WaitUntil([&] { return FNginx.LoggedRequests("\"GET /g/").Requests >= 5; }));
  EXPECT_EQ(FNginx.LoggedRequests("\"GET /g/large.jpg").Requests, 1);
  EXPECT_EQ(FNginx.LoggedRequests("\"HEAD ").Requests, 0);
}

// A server that answers the range with the whole file: the preview reads no more than its bytes
// and closes, whatever the size; one without a length is complete only when it ended in time.
TEST(PreviewFetchFaults, AServerIgnoringTheRangeCostsAtMostThePreview) {
  PreviewStore().Clear();
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  struct TyaCase {
    const char *Mode;
    qint64 Size;
    qint64 Expected;
    bool Complete;
  };
  const qint64 huge = qint64(4) * 1024 * 1024;
  const TyaCase cases[] = {
      {"ignore-range", huge, huge, false},
      {"ignore-range", 1000, 1000, true},
      {"no-length", huge, -1, false},
      {"no-length", 1000, 1000, true},
  };
  for (const TyaCase &c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + std::to_string(c.Size));
    TyaPreviewFetcher fetcher(1);
    fetcher.SetReadTimeOut(5000);
    TyaPreviewResult result;
    bool done = false;
    fetcher.SetOnResult([&](const TyaPreviewResult &AResult) {
      result = AResult;
      done = true;
    });
    QElapsedTimer clock;
    clock.start();
    fetcher.Probe(server.Url(QLatin1String(c.Mode), c.Size), QString());
    ASSERT_TRUE(WaitUntil([&] { return done; }, 20000));
    EXPECT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
    EXPECT_EQ(result.Size, c.Expected);
    EXPECT_EQ(result.Complete, c.Complete);
    if (c.Complete) {
      EXPECT_EQ(PreviewStore().Read(result.Url, c.Size + 1), ScriptedServer::Pattern(c.Size));
    }
  }
  PreviewStore().Clear();
}

// Ending the fetcher while a request trickles in joins its workers without running other events:
// the window that owns it is being taken down and must not be called meanwhile.
TEST(PreviewFetchFaults, EndingRunsNoOtherEventOfTheProgram) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  bool ran = false;
  {
    TyaPreviewFetcher fetcher(3);
    fetcher.Probe(server.Url(QStringLiteral("trickle-page"), 100000), QString());
    QThread::msleep(200);
    QTimer::singleShot(0, [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
  ASSERT_TRUE(WaitUntil([&] { return ran; }, 5000));
}

// A file kept whole by its preview is saved from that copy: byte-identical, with no further
// request. A larger file is downloaded as usual.
TEST_F(PreviewFetch, DownloadSavesAKeptFileWithoutAskingAgain) {
  const QString small = FNginx.Url(QStringLiteral("/g/small.png"));
  const QString large = FNginx.Url(QStringLiteral("/g/large.jpg"));
  const QString moved = FNginx.Url(QStringLiteral("/redirect2/g/exact.bin"));
  ProbeAll({small, large, moved});
  ASSERT_TRUE(PreviewStore().Find(small) && PreviewStore().Find(moved));
  ASSERT_TRUE(WaitUntil([&] { return FNginx.LoggedRequests("\"GET /g/").Requests >= 3; }));

  QTemporaryDir out;
  TyaDownloadController controller;
  controller.DownloadInfo().SetOutputPath(out.path());
  controller.DownloadInfo().SetDownloadThreadCount(3);
  controller.DownloadInfo().SetPerThreadCount(1);
  bool finished = false;
  controller.SetOnAllFinished([&](TyaDownloadController *) { finished = true; });
  for (const QString &url : {small, large, moved})
    controller.AddTask(url, QString(), ypsNone, QString(), QString(), false);
  controller.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return finished; }, 20000));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(controller.GetDownloadItem(i)->State(), ypsFinished)
        << controller.GetDownloadItem(i)->ErrorMsg().toStdString();
  EXPECT_EQ(FileSha256(QDir(out.path()).filePath(QStringLiteral("small.png"))), Sha256(Image("png.png")));
  EXPECT_EQ(FileSha256(QDir(out.path()).filePath(QStringLiteral("large.jpg"))), Sha256(LargePicture()));
  // Saved under the name its redirect leads to, as a download would.
  EXPECT_EQ(FileSha256(QDir(out.path()).filePath(QStringLiteral("exact.bin"))), Sha256(FixtureBytes(cPreviewBytes, 3)));
  EXPECT_EQ(controller.GetDownloadItem(0)->FileSize(), Image("png.png").size());
  EXPECT_TRUE(WaitUntil([&] { return FNginx.LoggedRequests("\"GET /g/large.jpg").Requests >= 2; }));
  EXPECT_EQ(FNginx.LoggedRequests("\"GET /g/small.png").Requests, 1);
  EXPECT_EQ(FNginx.LoggedRequests("\"GET /g/exact.bin").Requests, 1);
}

// A whole fetch keeps a file of any size up to its limit, for showing it; its download then
// costs no request either.
TEST_F(PreviewFetch, WholeFetchKeepsTheFileUpToItsLimit) {
  const QString large = FNginx.Url(QStringLiteral("/g/large.jpg"));
  for (const qint64 limit : {qint64(100 * 1024), qint64(1024 * 1024)}) {
    SCOPED_TRACE(limit);
    PreviewStore().Clear();
    TyaPreviewFetcher fetcher(1);
    TyaPreviewResult result;
    bool done = false;
    fetcher.SetOnResult([&](const TyaPreviewResult &AResult) {
      result = AResult;
      done = true;
    });
    fetcher.FetchWhole(large, QString(), limit);
    ASSERT_TRUE(WaitUntil([&] { return done; }, 20000));
    const bool fits = limit > LargePicture().size();
    EXPECT_TRUE(result.Whole);
    EXPECT_EQ(result.Complete, fits);
    EXPECT_EQ(result.Size, LargePicture().size());
    EXPECT_EQ(PreviewStore().Read(large, limit).size(), fits ? LargePicture().size() : 0);
    EXPECT_EQ(PreviewStore().Count(), fits ? 1 : 0);
    if (fits) {
      EXPECT_EQ(result.Header.Width, 9);
    }
  }
}
