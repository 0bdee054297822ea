// The engine bridges: the download list followed by item identity, progress sampled from the
// running items, errors taken apart, and the analysis events, against nginx.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yEngineBridge.h"
#include "Lib/Download/yUrlInfo.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/Wait.h"

namespace {
TyaDownloadItem *Add(TyaDownloadController &AController, const QString &AUrl) {
  return AController.AddTask(AUrl, QString(), ypsNone, QString(), QString(), false);
}

TEST(BridgeTest, ListChangesArriveByItemIdentity) {
  TyaDownloadController controller;
  TyaDownloadBridge bridge(controller);
  QSignalSpy added(&bridge, &TyaDownloadBridge::itemAdded);
  QSignalSpy removing(&bridge, &TyaDownloadBridge::itemAboutToBeRemoved);
  QSignalSpy removed(&bridge, &TyaDownloadBridge::itemRemoved);
  QSignalSpy resetting(&bridge, &TyaDownloadBridge::itemsAboutToBeReset);
  QSignalSpy reset(&bridge, &TyaDownloadBridge::itemsReset);
  QSignalSpy changed(&bridge, &TyaDownloadBridge::itemChanged);

  TyaDownloadItem *a = Add(controller, QStringLiteral("http://127.0.0.1:1/a.jpg"));
  TyaDownloadItem *b = Add(controller, QStringLiteral("http://127.0.0.1:1/b.jpg"));
  EXPECT_EQ(Add(controller, QStringLiteral("   ")), nullptr);
  ASSERT_EQ(added.size(), 2);
  EXPECT_EQ(added.at(1).at(0).value<TyaDownloadItem *>(), b);
  EXPECT_EQ(added.at(1).at(1).toInt(), 1);
  // An added item is complete when the signal comes.
  EXPECT_EQ(added.at(0).at(0).value<TyaDownloadItem *>()->Url(), QStringLiteral("http://127.0.0.1:1/a.jpg"));

  changed.clear();
  b->SetUrl(QStringLiteral("http://127.0.0.1:1/c.jpg"));
  a->SetState(ypsFailed);
  b->SetFileSize(10);
  a->SetErrorMsg(QStringLiteral("boom"));
  ASSERT_EQ(changed.size(), 4);
  EXPECT_EQ(changed.at(0).at(0).value<TyaDownloadItem *>(), b);
  EXPECT_EQ(changed.at(1).at(0).value<TyaDownloadItem *>(), a);
  // A restart marks every item pending without item events; the windows still hear of it.
  changed.clear();
  controller.Start(ydmRestart);
  EXPECT_EQ(changed.size(), 2);
  controller.Stop();

  ASSERT_TRUE(controller.DeleteTask(0));
  ASSERT_EQ(removing.size(), 1);
  EXPECT_EQ(removing.at(0).at(0).value<TyaDownloadItem *>(), a);
  EXPECT_EQ(removing.at(0).at(1).toInt(), 0);
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed.at(0).at(0).value<TyaDownloadItem *>(), a);

  controller.Reset();
  EXPECT_EQ(resetting.size(), 1);
  EXPECT_EQ(reset.size(), 1);
  EXPECT_EQ(controller.DownloadItemCount(), 0);
}

TEST(BridgeTest, AnUnhookedControllerGoesOnWithoutItsBridge) {
  TyaDownloadController controller;
  {
    TyaDownloadBridge bridge(controller);
    Add(controller, QStringLiteral("http://127.0.0.1:1/a.jpg"));
  }
  TyaDownloadItem *b = Add(controller, QStringLiteral("http://127.0.0.1:1/b.jpg"));
  b->SetState(ypsFailed);
  EXPECT_TRUE(controller.DeleteTask(0));
  controller.Reset();
  EXPECT_EQ(controller.DownloadItemCount(), 0);
}

TEST(BridgeTest, ErrorRecordsAreMadeWhereTheFailureIsSeen) {
  struct Case {
    const char *Url;
    int Status; // thrown as an error reply when not 0
    const char *Message;
    const char *Text;
  };
  const Case cases[] = {
      {"http://h/a.jpg", 404, "HTTP/1.1 404 Not Found", "http://h/a.jpg#HTTP/1.1 404 Not Found"},
      {"http://h/a.jpg", 0, "Connection refused", "http://h/a.jpg#Connection refused"},
      // A URL with a fragment keeps it whole: nothing splits the text again.
      {"http://h/x#y.jpg", 503, "HTTP/1.0 503 Busy", "http://h/x#y.jpg#HTTP/1.0 503 Busy"},
      {"u", 0, "HTTP/2 200", "u#HTTP/2 200"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    const QString message = QString::fromLatin1(c.Message);
    const TyaErrorRecord record =
        c.Status != 0 ? ErrorRecordOf(EHttpStatusError(c.Status, message), QString::fromLatin1(c.Url), yetFinal)
                      : ErrorRecordOf(std::runtime_error(c.Message), QString::fromLatin1(c.Url), yetFinal);
    EXPECT_EQ(record.Url, QString::fromLatin1(c.Url));
    EXPECT_EQ(record.Message, message);
    EXPECT_EQ(record.HttpStatus, c.Status);
    EXPECT_EQ(record.Kind, yetFinal);
    EXPECT_EQ(record.Text(), QString::fromLatin1(c.Text));
  }
  EXPECT_TRUE(TyaErrorRecord().Text().isEmpty()) << "no error, no text";
}

class BridgeRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    FNginx.SetRoot(FHome.Path() + QStringLiteral("www"));
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
  }
  void TearDown() override { PumpEvents(50); }

  TestHome FHome;
  NginxServer FNginx;
};

TEST_F(BridgeRunTest, DownloadReportsProgressOfRunningItemsAndItsEnd) {
  const QByteArray big = FixtureBytes(640 * 1024);
  WriteTestFile(FHome.Path(), QStringLiteral("www/big.bin"), big);
  TyaDownloadController controller;
  controller.DownloadInfo().SetDownloadThreadCount(2);
  controller.DownloadInfo().SetPerThreadCount(1);
  controller.DownloadInfo().SetOutputPath(FHome.Path() + QStringLiteral("out"));
  TyaDownloadBridge bridge(controller);
  // Sampled when the signal comes: only the running item, never backwards.
  TyaDownloadItem *item = nullptr;
  QList<qint64> samples;
  QObject::connect(&bridge, &TyaDownloadBridge::progressChanged, [&](const QList<TyaDownloadItem *> &AItems) {
    EXPECT_EQ(AItems, QList<TyaDownloadItem *>{item});
    samples << item->DoneBytes();
  });
  QSignalSpy states(&bridge, &TyaDownloadBridge::stateChanged);
  QSignalSpy downloaded(&bridge, &TyaDownloadBridge::fileDownloaded);
  QSignalSpy errors(&bridge, &TyaDownloadBridge::error);
  QSignalSpy finished(&bridge, &TyaDownloadBridge::allFinished);

  const QString slow = FNginx.Url(QStringLiteral("/slow/big.bin"));
  item = Add(controller, slow);
  TyaDownloadItem *missing = Add(controller, FNginx.Url(QStringLiteral("/missing/x.jpg")));
  controller.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return finished.size() == 1; }, 30000));

  EXPECT_EQ(item->State(), ypsFinished);
  EXPECT_EQ(FileSha256(FHome.Path() + QStringLiteral("out/big.bin")), Sha256(big));
  ASSERT_GE(samples.size(), 2) << "a 2.5 s download is sampled more than once";
  EXPECT_TRUE(std::is_sorted(samples.cbegin(), samples.cend()));
  EXPECT_LE(samples.last(), big.size());
  EXPECT_EQ(downloaded.size(), 1);
  EXPECT_EQ(downloaded.at(0).at(0).toString(), slow);

  ASSERT_EQ(errors.size(), 1);
  const auto record = errors.at(0).at(0).value<TyaErrorRecord>();
  EXPECT_EQ(record.Url, missing->Url());
  EXPECT_EQ(record.HttpStatus, 404);
  EXPECT_EQ(record.Kind, yetFinal);
  EXPECT_EQ(controller.LastError(), record.Url + QLatin1Char('#') + record.Message);

  ASSERT_EQ(states.size(), 2);
  EXPECT_EQ(states.at(0).at(0).value<TyaObjectState>(), yosStart);
  EXPECT_EQ(states.at(1).at(0).value<TyaObjectState>(), yosNone);
}

TEST_F(BridgeRunTest, AnalysisReportsPagesFilesAndItsEnd) {
  FHome.WriteFile(QStringLiteral("www/gallery/index.html"),
                  "<html><body><img src=\"a.jpg\"><a href=\"b.png\">b</a><a href=\"#top\">top</a></body></html>");
  FHome.WriteFile(QStringLiteral("www/gallery/a.jpg"), "a");
  FHome.WriteFile(QStringLiteral("www/gallery/b.png"), "b");
  TyaAnalysisController controller;
  TyaAnalysisBridge bridge(controller);
  QSignalSpy pages(&bridge, &TyaAnalysisBridge::pageReading);
  QSignalSpy files(&bridge, &TyaAnalysisBridge::fileFound);
  QSignalSpy finished(&bridge, &TyaAnalysisBridge::finished);
  TyaAnalysisInfo &info = controller.AnalysisInfo();
  info.SetThreadCount(2);
  info.SetMaxDepth(1);
  info.SetFileTypes(GetUrlInfo()->GetDefaultFileTypes());
  info.SetReadTimeOut(5000);
  const QString start = FNginx.Url(QStringLiteral("/gallery/index.html"));
  controller.Prepare();
  controller.Start(start, true);
  ASSERT_TRUE(WaitUntil([&] { return finished.size() == 1; }, 20000));
  ASSERT_GE(pages.size(), 1);
  EXPECT_EQ(pages.at(0).at(0).toString(), start);
  QStringList found;
  for (const QList<QVariant> &signal : files) {
    EXPECT_EQ(signal.at(1).toString(), start);
    found << signal.at(0).toString();
  }
  found.sort();
  EXPECT_EQ(found,
            (QStringList{FNginx.Url(QStringLiteral("/gallery/a.jpg")), FNginx.Url(QStringLiteral("/gallery/b.png"))}));

  // A start page that is not there is an error with its status.
  QSignalSpy errors(&bridge, &TyaAnalysisBridge::error);
  controller.Prepare();
  controller.Start(FNginx.Url(QStringLiteral("/missing/index.html")), true);
  ASSERT_TRUE(WaitUntil([&] { return errors.size() == 1; }, 20000));
  const auto record = errors.at(0).at(0).value<TyaErrorRecord>();
  EXPECT_EQ(record.Url, FNginx.Url(QStringLiteral("/missing/index.html")));
  EXPECT_EQ(record.HttpStatus, 404);
  controller.Stop();
}
} // namespace
