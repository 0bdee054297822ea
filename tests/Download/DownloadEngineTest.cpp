// The download list engine: adding and deleting items, the queue and its passes, retries, the
// start modes, stopping, and the zero-delay refill after a download ends, against nginx.

#include "Lib/Download/yDownload.h"
#include "tests/Download/DownloadTestSupport.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(DownloadList, AddTaskRules) {
  TyaDownloadController controller;
  int changes = 0;
  controller.SetOnTaskStateChanged([&](TyaDownloadItem *) { ++changes; });
  EXPECT_EQ(controller.AddTask(QStringLiteral("  "), QString(), ypsPending, QString(), QString(), false), nullptr);
  TyaDownloadItem *first = controller.AddTask(QStringLiteral("http://Host:8080/a/b.jpg"), QString(), ypsNone, QString(),
                                              QStringLiteral("t"), false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Referer(), QStringLiteral("http://Host:8080"));
  EXPECT_EQ(first->TagText(), QStringLiteral("t"));
  EXPECT_EQ(
      controller.AddTask(QStringLiteral("HTTP://host:8080/A/B.JPG"), QString(), ypsPending, QString(), QString(), true),
      first);
  EXPECT_EQ(
      controller.AddTask(QStringLiteral("ftp://files.example/x.bin"), QString(), ypsNone, QString(), QString(), false)
          ->Referer(),
      QStringLiteral("http://files.example"));
  EXPECT_EQ(changes, 0);

  // While updating, a pending item is neither queued nor reported; a normal start queues it.
  controller.BeginUpdate();
  controller.AddTask(QStringLiteral("http://h/c.jpg"), QString(), ypsPending, QString(), QString(), false);
  controller.EndUpdate();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(controller.GetRealDownloadCount(ydmSingle), 0);
  EXPECT_EQ(controller.GetRealDownloadCount(ydmNormal), 3);
  controller.AddTask(QStringLiteral("http://h/d.jpg"), QString(), ypsPending, QString(), QString(), false);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(controller.GetRealDownloadCount(ydmSingle), 1);
  EXPECT_EQ(controller.GetRealDownloadCount(ydmRestart), 4);
  EXPECT_TRUE(controller.DeleteTask(99));
  EXPECT_TRUE(controller.DeleteTask(3));
  EXPECT_EQ(controller.GetRealDownloadCount(ydmSingle), 0);
  EXPECT_EQ(controller.DownloadItemCount(), 3);
}

TEST(DownloadList, PassWithoutFreePlaceStillLooksAtTheFirstItem) {
  TyaDownloadController controller;
  QStringList asked;
  controller.SetOnBeforeDownload([&](TyaComponent *, const QString &AUrl, bool &) { asked << AUrl; });
  controller.AddTask(QStringLiteral("http://127.0.0.1:1/a.jpg"), QString(), ypsNone, QString(), QString(), false);
  controller.AddTask(QStringLiteral("http://127.0.0.1:1/b.jpg"), QString(), ypsNone, QString(), QString(), false);
  controller.Start(ydmNormal); // DownloadThreadCount is 0
  EXPECT_EQ(controller.State(), yosStart);
  EXPECT_EQ(asked, QStringList{QStringLiteral("http://127.0.0.1:1/a.jpg")});
  EXPECT_EQ(controller.Helper().PendingCount(), 2);
  EXPECT_EQ(controller.Helper().ClientManager().Count(), 0);
  controller.Stop();
  EXPECT_EQ(controller.State(), yosNone);
}

TEST(DownloadList, DeclinedItemsFinishWithoutDownload) {
  TyaDownloadController controller;
  controller.DownloadInfo().SetDownloadThreadCount(2);
  controller.SetOnBeforeDownload([](TyaComponent *, const QString &, bool &AHandled) { AHandled = false; });
  int allFinished = 0;
  controller.SetOnAllFinished([&](TyaDownloadController *) { ++allFinished; });
  for (const char *url : {"http://127.0.0.1:1/a.jpg", "http://127.0.0.1:1/b.jpg", "http://127.0.0.1:1/c.jpg"})
    controller.AddTask(QString::fromLatin1(url), QString(), ypsNone, QString(), QString(), false);
  controller.Start(ydmNormal);
  // Two places: a and b in the first pass, c in the next one.
  EXPECT_EQ(controller.GetDownloadItem(1)->State(), ypsFinished);
  EXPECT_EQ(controller.GetDownloadItem(2)->State(), ypsPending);
  ASSERT_TRUE(WaitUntil([&] { return allFinished == 1; }, 5000));
  EXPECT_EQ(controller.Helper().ReadedCount(), 3);
  EXPECT_EQ(controller.State(), yosNone);
}

// The list counts its items by state as states change; the counts always equal a walk over the
// items.
TEST(DownloadList, StateCountsFollowEveryChange) {
  TyaDownloadItems items;
  const auto check = [&](const char *AStep) {
    for (const TyaPersistentState state : {ypsNone, ypsPending, ypsStarting, ypsFinished, ypsFailed, ypsPaused}) {
      int walked = 0;
      for (int i = 0; i < items.Count(); ++i)
        walked += items.Items(i)->State() == state ? 1 : 0;
      EXPECT_EQ(items.GetStateCount(state), walked) << AStep << " state " << int(state);
    }
  };
  for (int i = 0; i < 5; ++i)
    items.AddItem();
  check("added");
  items.Items(0)->SetState(ypsPending);
  items.Items(1)->SetState(ypsStarting);
  items.Items(2)->SetStateField(ypsFinished);
  items.Items(3)->SetState(ypsFailed);
  check("changed");
  EXPECT_EQ(items.GetEndCount(), 1); // only told changes to an end count as ends
  items.Items(4)->Assign(*items.Items(2));
  items.Items(1)->SetState(ypsFinished);
  check("assigned");
  EXPECT_EQ(items.DownloadedCount(), 3);
  items.Delete(2);
  items.Delete(0);
  check("deleted");
  items.CheckAllEnd();
  EXPECT_EQ(items.State(), yosEnd);
  items.Clear();
  check("cleared");
  EXPECT_EQ(items.GetStateCount(ypsFinished), 0);
}

// A server that does not serve byte ranges as asked: the split attempt goes on over one connection
// without Range, and the file arrives whole in that one attempt, whatever the retry budget.
TEST(DownloadRanges, ARangeRefusedFallsBackToOneConnectionInTheSameAttempt) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  for (const int retries : {0, -1}) {
    SCOPED_TRACE(retries);
    QTemporaryDir out;
    TyaDownloadController controller;
    controller.DownloadInfo().SetOutputPath(out.path());
    controller.DownloadInfo().SetDownloadThreadCount(3);
    controller.DownloadInfo().SetPerThreadCount(3);
    controller.DownloadInfo().SetRetryCount(retries);
    QStringList starts;
    controller.SetOnTaskStateChanged([&](TyaDownloadItem *AItem) {
      if (AItem->State() == ypsStarting)
        starts << AItem->Url();
    });
    int allFinished = 0;
    controller.SetOnAllFinished([&](TyaDownloadController *) { ++allFinished; });
    const char *modes[] = {"wrong-range", "ignore-range", "ranges-none"};
    for (const char *mode : modes)
      controller.AddTask(server.Url(QString::fromLatin1(mode), 300000), QString(), ypsNone, QString(), QString(),
                         false);
    controller.Start(ydmNormal);
    ASSERT_TRUE(WaitUntil([&] { return allFinished > 0; }, 20000));
    for (int i = 0; i < 3; ++i) {
      const TyaDownloadItem *item = controller.GetDownloadItem(i);
      EXPECT_EQ(item->State(), ypsFinished) << modes[i] << " " << item->ErrorMsg().toStdString();
      EXPECT_EQ(starts.count(item->Url()), 1) << modes[i];
      EXPECT_EQ(item->NoRanges(), i < 2) << modes[i];
    }
    // Threads of the replaced segments may still hold their part files until they end.
    ASSERT_TRUE(WaitUntil([&] { return controller.Idle(); }));
    EXPECT_EQ(allFinished, 1); // ends that came together end the run once
    const QStringList files = FolderFiles(out.path());
    ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    for (const QString &file : files)
      EXPECT_EQ(FileSha256(QDir(out.path()).filePath(file)), Sha256(ScriptedServer::Pattern(300000)))
          << file.toStdString();
  }
}

// Segment threads only publish their byte counts; the list samples them and hands out one batch
// per sample. A server that sends half the body and then holds the connection shows that half on
// the item, with a speed and a time left, while the segment still runs.
TEST(DownloadProgress, ARunningSegmentsBytesReachItsItemInSampledBatches) {
  ScriptedServer server;
  ASSERT_TRUE(server.Start()) << server.Log().toStdString();
  QTemporaryDir out;
  TyaDownloadController controller;
  controller.DownloadInfo().SetOutputPath(out.path());
  controller.DownloadInfo().SetDownloadThreadCount(1);
  controller.DownloadInfo().SetPerThreadCount(1);
  controller.DownloadInfo().SetReadTimeOut(30000);
  QList<QList<TyaDownloadItem *>> batches;
  controller.SetOnProgress([&](TyaDownloadController *, const QList<TyaDownloadItem *> &AItems) { batches << AItems; });
  TyaDownloadItem *item =
      controller.AddTask(server.Url(QStringLiteral("stall"), 400000), QString(), ypsNone, QString(), QString(), false);
  controller.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return item->DoneBytes() == 200000; }, 10000)) << item->DoneBytes();
  EXPECT_EQ(item->State(), ypsStarting);
  EXPECT_GT(item->Speed(), 0);
  EXPECT_GT(item->RemainSeconds(), 0);
  ASSERT_FALSE(batches.isEmpty());
  for (const QList<TyaDownloadItem *> &batch : batches)
    EXPECT_EQ(batch, QList<TyaDownloadItem *>{item});
  controller.Stop();
  ASSERT_TRUE(WaitUntil([&] { return controller.Idle(); }));
}

class DownloadEngine : public ::testing::Test {
protected:
  void SetUp() override {
    for (int i = 0; i < 6; ++i)
      FFiles << WriteTestFile(FRoot.path(), QStringLiteral("f%1.bin").arg(i), FixtureBytes(150000 + i, 10 + i));
    FNginx.SetRoot(FRoot.path());
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
    TyaDownloadControllerInfo &info = FController.DownloadInfo();
    info.SetOutputPath(FOut.path());
    info.SetDownloadThreadCount(2);
    info.SetPerThreadCount(3);
    info.SetReadTimeOut(3000);
    FController.SetOnAllFinished([this](TyaDownloadController *) { ++FAllFinished; });
    FController.SetOnTaskStateChanged([this](TyaDownloadItem *AItem) {
      if (AItem->State() == ypsStarting)
        FStarts << AItem->Url();
      FMostClients = qMax(FMostClients, FController.Helper().ClientManager().Count());
    });
    FController.SetOnError([this](TyaDownloadController *ASender) { FErrors << ASender->LastError(); });
  }
  void Add(const QString &APath) {
    FController.AddTask(FNginx.Url(APath), QString(), ypsNone, QString(), QString(), false);
  }
  bool RunToEnd(TyaDownloadMode AMode, int ATimeoutMs = 20000) {
    const int before = FAllFinished;
    FController.Start(AMode);
    return WaitUntil([&] { return FAllFinished > before; }, ATimeoutMs);
  }
  // Every client has been freed.
  bool Released() {
    return WaitUntil([&] { return FController.Helper().ClientManager().LiveCount() == 0; }, 10000);
  }

  QTemporaryDir FRoot, FOut;
  QStringList FFiles;
  NginxServer FNginx;
  TyaDownloadController FController;
  int FAllFinished = 0;
  int FMostClients = 0;
  // URLs of the items started, once per start.
  QStringList FStarts;
  QStringList FErrors;
};

TEST_F(DownloadEngine, NormalRunDownloadsEveryItemAtMostTwoAtATime) {
  for (int i = 0; i < 6; ++i)
    Add(QStringLiteral("/f%1.bin").arg(i));
  ASSERT_TRUE(RunToEnd(ydmNormal));
  EXPECT_EQ(FMostClients, 2);
  EXPECT_EQ(FController.State(), yosNone);
  EXPECT_EQ(FController.Helper().EndCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(FController.GetDownloadItem(i)->State(), ypsFinished)
        << FController.GetDownloadItem(i)->ErrorMsg().toStdString();
    EXPECT_EQ(FController.GetDownloadItem(i)->FileSize(), 150000 + i);
    EXPECT_EQ(FileSha256(QDir(FOut.path()).filePath(QStringLiteral("f%1.bin").arg(i))), FileSha256(FFiles[i]));
  }
  EXPECT_TRUE(Released());

  // A normal start with everything finished starts nothing; a restart fetches all again.
  FStarts.clear();
  ASSERT_TRUE(RunToEnd(ydmNormal));
  EXPECT_TRUE(FStarts.isEmpty());
  ASSERT_TRUE(RunToEnd(ydmRestart));
  EXPECT_EQ(FStarts.size(), 6);
  EXPECT_EQ(FolderFiles(FOut.path()).size(), 12);
  EXPECT_TRUE(Released());
}

TEST_F(DownloadEngine, AnEndedDownloadIsReplacedWithoutWaitingForTheTick) {
  FController.DownloadInfo().SetDownloadThreadCount(1);
  for (int i = 0; i < 4; ++i)
    Add(QStringLiteral("/f%1.bin").arg(i));
  // With a tick that never comes, only the zero-delay pass after each end can start the next
  // download and notice the end of the run.
  FController.Helper().SetTickInterval(3600 * 1000);
  ASSERT_TRUE(RunToEnd(ydmNormal));
  EXPECT_EQ(FStarts.size(), 4);
  EXPECT_EQ(FController.Helper().EndCount(), 4);
}

TEST_F(DownloadEngine, RetriesNormalErrorsButNotFinalOnes) {
  FController.DownloadInfo().SetRetryCount(2);
  Add(QStringLiteral("/error503/a.bin"));
  Add(QStringLiteral("/missing/b.bin"));
  ASSERT_TRUE(RunToEnd(ydmNormal));
  EXPECT_EQ(FStarts.count(FNginx.Url(QStringLiteral("/error503/a.bin"))), 3);
  EXPECT_EQ(FStarts.count(FNginx.Url(QStringLiteral("/missing/b.bin"))), 1);
  EXPECT_EQ(FController.GetDownloadItem(0)->State(), ypsFailed);
  EXPECT_EQ(FController.GetDownloadItem(0)->RetryCount(), 2);
  EXPECT_EQ(FController.GetDownloadItem(0)->ErrorType(), yetNormal);
  EXPECT_EQ(FController.GetDownloadItem(1)->ErrorType(), yetFinal);
  EXPECT_EQ(FController.Helper().EndCount(), 2);
  EXPECT_EQ(FErrors.size(), 4);
  EXPECT_TRUE(FErrors[0].contains(QLatin1Char('#')));

  // No retries with a count of 0; failed items stay out of a normal start with IgnoreFailed.
  FStarts.clear();
  FController.DownloadInfo().SetRetryCount(0);
  ASSERT_TRUE(RunToEnd(ydmNormal));
  EXPECT_EQ(FStarts.size(), 2);
  FStarts.clear();
  FController.DownloadInfo().SetIgnoreFailed(true);
  ASSERT_TRUE(RunToEnd(ydmNormal));
  EXPECT_TRUE(FStarts.isEmpty());
  EXPECT_EQ(FController.GetRealDownloadCount(ydmNormal), 2);
  EXPECT_TRUE(Released());
}

TEST_F(DownloadEngine, SingleModeRunsOnlyTheQueuedItems) {
  for (int i = 0; i < 3; ++i)
    Add(QStringLiteral("/f%1.bin").arg(i));
  FController.GetDownloadItem(1)->SetState(ypsPending);
  ASSERT_TRUE(RunToEnd(ydmSingle));
  EXPECT_EQ(FStarts, QStringList{FNginx.Url(QStringLiteral("/f1.bin"))});
  EXPECT_EQ(FController.GetDownloadItem(0)->State(), ypsNone);
  EXPECT_EQ(FController.GetDownloadItem(1)->State(), ypsFinished);
  EXPECT_EQ(FolderFiles(FOut.path()), QStringList{QStringLiteral("f1.bin")});
}

TEST_F(DownloadEngine, StopMidTransferKeepsOnlyWhatArrived) {
  FController.DownloadInfo().SetRetryCount(0);
  for (int i = 0; i < 3; ++i) {
    WriteTestFile(FRoot.path(), QStringLiteral("big%1.bin").arg(i), FixtureBytes(2000000, 20 + i));
    Add(QStringLiteral("/slow/big%1.bin").arg(i));
  }
  FController.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] {
    return FController.Helper().DownloadingCount() == 2 && FController.Helper().ClientManager().Count() == 2;
  }));
  PumpEvents(200);
  FController.Stop();
  EXPECT_EQ(FController.State(), yosNone);
  ASSERT_TRUE(Released());
  EXPECT_EQ(FController.GetDownloadItem(0)->State(), ypsFailed);
  EXPECT_EQ(FController.GetDownloadItem(1)->State(), ypsFailed);
  EXPECT_EQ(FController.GetDownloadItem(2)->State(), ypsPending);
  EXPECT_EQ(FController.Helper().DownloadingCount(), 0);
  PumpEvents(1200); // no tick starts anything after a stop
  EXPECT_EQ(FStarts.size(), 2);
  // No saved file: the two stopped downloads keep their part files and maps.
  const QMap<QString, TyaSegmentMap> maps = KeptMaps(FOut.path());
  EXPECT_EQ(maps.size(), 2);
  EXPECT_EQ(FolderFiles(FOut.path()).size(), 4);
  for (int i = 0; i < 2; ++i)
    EXPECT_GT(FController.GetDownloadItem(i)->KeptBytes(), 0);
}

// Delete Selected of a stopped item removes what it kept (the part file and its map), whether its
// download still holds them (deleted right after the stop) or has let go of them already.
TEST_F(DownloadEngine, DeletingAStoppedItemDiscardsWhatItKept) {
  WriteTestFile(FRoot.path(), QStringLiteral("big.bin"), FixtureBytes(2000000, 70));
  FController.DownloadInfo().SetRetryCount(0);
  for (const bool letGo : {false, true}) {
    SCOPED_TRACE(letGo ? "let go" : "still held");
    FController.Reset();
    Add(QStringLiteral("/slow/big.bin"));
    FController.Start(ydmNormal);
    TyaDownloadItem *item = FController.GetDownloadItem(0);
    ASSERT_TRUE(WaitUntil([&] { return item->DoneBytes() >= 100000; }));
    FController.Stop();
    if (letGo) {
      ASSERT_TRUE(Released());
      ASSERT_EQ(KeptMaps(FOut.path()).size(), 1);
    }
    EXPECT_TRUE(FController.DeleteTask(0));
    ASSERT_TRUE(Released());
    const QStringList left = QDir(FOut.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
  }
}

// Stop Selected (the item set to "none") and Delete Selected of a running item stop its client at
// once: its file is never saved, the other download goes on, and the run ends when nothing runs
// any more (the running count follows the clients, not the item states). Stopped before any byte
// arrived, neither keeps a part file.
TEST_F(DownloadEngine, StoppingOrDeletingARunningItemStopsItsDownloadAndTheRunEnds) {
  struct Case {
    const char *Name;
    std::function<void(TyaDownloadController &)> Act;
    QList<TyaPersistentState> States; // of the items left
  };
  const Case cases[] = {
      {"stop",
       [](TyaDownloadController &AController) { AController.GetDownloadItem(0)->SetState(ypsNone); },
       {ypsNone, ypsFinished}},
      {"delete", [](TyaDownloadController &AController) { EXPECT_TRUE(AController.DeleteTask(0)); }, {ypsFinished}},
  };
  WriteTestFile(FRoot.path(), QStringLiteral("stopped.bin"), FixtureBytes(3000000, 60));
  WriteTestFile(FRoot.path(), QStringLiteral("other.bin"), FixtureBytes(400000, 61));
  FController.DownloadInfo().SetPerThreadCount(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    FController.Reset();
    QDir(FOut.path()).removeRecursively();
    QDir().mkpath(FOut.path());
    Add(QStringLiteral("/slow/stopped.bin"));
    Add(QStringLiteral("/slow/other.bin"));
    const int before = FAllFinished;
    FController.Start(ydmNormal);
    ASSERT_TRUE(WaitUntil([&] { return FController.Helper().Items().GetStateCount(ypsStarting) == 2; }));
    TyaDownloadItem *other = FController.GetDownloadItem(1);
    c.Act(FController);
    EXPECT_EQ(FController.Helper().DownloadingCount(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FAllFinished > before; }, 20000));
    EXPECT_EQ(FController.State(), yosNone);
    EXPECT_EQ(FController.Helper().DownloadingCount(), 0);
    ASSERT_TRUE(Released());
    QList<TyaPersistentState> states;
    for (int i = 0; i < FController.DownloadItemCount(); ++i)
      states << FController.GetDownloadItem(i)->State();
    EXPECT_EQ(states, c.States);
    EXPECT_EQ(other->State(), ypsFinished);
    // Hidden part files included: only the other download's file is there.
    EXPECT_EQ(QDir(FOut.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("other.bin")});
  }
}

// The main window's Stop then Restart All: the stopped run's clients report nothing to the items
// the new run owns; one file per item, counts never below zero, one end of the run.
TEST_F(DownloadEngine, StopThenRestartAtOnceGivesOneFilePerItem) {
  FController.DownloadInfo().SetRetryCount(2);
  QList<QByteArray> data;
  for (int i = 0; i < 2; ++i) {
    data << FixtureBytes(2000000, 40 + i);
    WriteTestFile(FRoot.path(), QStringLiteral("sb%1.jpg").arg(i), data.last());
    Add(QStringLiteral("/slow/sb%1.jpg").arg(i));
  }
  int lowest = 0;
  int endedEarly = 0;
  FController.SetOnTaskStateChanged([&](TyaDownloadItem *AItem) {
    if (AItem->State() == ypsStarting)
      FStarts << AItem->Url();
    lowest = qMin(lowest, FController.Helper().DownloadingCount());
  });
  FController.SetOnAllFinished([&](TyaDownloadController *) {
    ++FAllFinished;
    if (FController.Helper().Items().GetStateCount(ypsStarting) > 0 || FController.Helper().ClientManager().Count() > 0)
      ++endedEarly;
  });
  FController.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return FController.Helper().ClientManager().Count() == 2; }));
  PumpEvents(300);
  ASSERT_EQ(FController.Helper().Items().GetStateCount(ypsStarting), 2);
  FController.Stop();
  FController.Start(ydmRestart);
  ASSERT_TRUE(WaitUntil([&] { return FAllFinished == 1; }, 30000));
  PumpEvents(300);
  EXPECT_EQ(FAllFinished, 1);
  EXPECT_EQ(endedEarly, 0);
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(FController.Helper().DownloadingCount(), 0);
  EXPECT_EQ(FStarts.size(), 4); // each item once per run
  ASSERT_TRUE(Released());
  EXPECT_EQ(FolderFiles(FOut.path()), QStringList({QStringLiteral("sb0.jpg"), QStringLiteral("sb1.jpg")}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(FController.GetDownloadItem(i)->State(), ypsFinished)
        << FController.GetDownloadItem(i)->ErrorMsg().toStdString();
    EXPECT_EQ(FileSha256(QDir(FOut.path()).filePath(QStringLiteral("sb%1.jpg").arg(i))), Sha256(data[i]));
  }
}

TEST_F(DownloadEngine, ReportsReachTheirItemAfterItemsInFrontAreDeleted) {
  FController.DownloadInfo().SetDownloadThreadCount(1);
  Add(QStringLiteral("/f0.bin"));
  Add(QStringLiteral("/f1.bin"));
  Add(QStringLiteral("/slow/f2.bin"));
  FController.GetDownloadItem(2)->SetState(ypsPending);
  FController.Start(ydmSingle);
  TyaDownloadItem *running = FController.GetDownloadItem(2);
  ASSERT_EQ(running->State(), ypsStarting);
  EXPECT_TRUE(FController.DeleteTask(0));
  EXPECT_TRUE(FController.DeleteTask(0));
  ASSERT_EQ(FController.GetDownloadItem(0), running);
  ASSERT_TRUE(WaitUntil([&] { return FAllFinished == 1; }));
  EXPECT_EQ(running->State(), ypsFinished);
  EXPECT_EQ(running->FileSize(), 150002);
  EXPECT_EQ(FController.Helper().EndCount(), 1);
}

} // namespace

namespace {

TEST_F(DownloadEngine, DestroyingARunningControllerStopsAndFreesItsClients) {
  for (int i = 0; i < 2; ++i)
    WriteTestFile(FRoot.path(), QStringLiteral("big%1.bin").arg(i), FixtureBytes(2000000, 30 + i));
  {
    TyaDownloadController controller;
    controller.DownloadInfo().SetOutputPath(FOut.path());
    controller.DownloadInfo().SetDownloadThreadCount(2);
    controller.DownloadInfo().SetPerThreadCount(1);
    int ends = 0;
    controller.SetOnTaskStateChanged([&](TyaDownloadItem *AItem) { ends += IsEndState(AItem->State()) ? 1 : 0; });
    for (int i = 0; i < 2; ++i)
      controller.AddTask(FNginx.Url(QStringLiteral("/slow/big%1.bin").arg(i)), QString(), ypsNone, QString(), QString(),
                         false);
    controller.Start(ydmNormal);
    ASSERT_TRUE(WaitUntil([&] { return controller.Helper().ClientManager().Count() == 2; }));
    PumpEvents(200);
    EXPECT_EQ(ends, 0);
  }
  PumpEvents(100);
  EXPECT_TRUE(FolderFiles(FOut.path()).isEmpty());
}

} // namespace
