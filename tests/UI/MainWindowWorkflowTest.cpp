// The main window's workflow against nginx: Download (analysis, then download), Stop in either
// phase, Restart All, and the commands on selected items.
#include "tests/UI/MainWindowTestSupport.h"
#include "tests/support/ScopedEnv.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>

#include "Lib/Download/yDownload.h"
#include "Lib/Download/yEngineBridge.h"
#include "app/uClientMaster.h"
#include "tests/support/Wait.h"

namespace {

TEST_F(MainWindowTest, DownloadFillsTheListAndSavesExactlyTheGallerysPictures) {
  WriteSettings({QStringLiteral("OpenFolderAfterDownload=1")});
  const QStringList pictures = MakeGallery(QStringLiteral("gallery"), 5, 40000);
  TfrmMain *window = OpenWindow();
  EXPECT_EQ(window->StateText(), QStringLiteral("Ready"));
  EXPECT_FALSE(window->ProgressBar()->isVisible());
  QSignalSpy finished(&ClientMaster().DownloadBridge(), &TyaDownloadBridge::allFinished);

  ASSERT_TRUE(Download(GalleryUrl(QStringLiteral("gallery"))));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(window->StateText(), QStringLiteral("Finished."));
  EXPECT_EQ(window->MessageText(), QStringLiteral("All 5 files done"));
  EXPECT_FALSE(window->ProgressBar()->isVisible());
  EXPECT_TRUE(SavedExactly(QStringLiteral("gallery"), pictures));
  // One row per found picture, every item finished; the list shows them.
  EXPECT_EQ(ItemStates(), QList<int>(5, ypsFinished));
  ASSERT_NE(ListView(), nullptr);
  EXPECT_EQ(ListView()->model()->rowCount(), 5);
  // The save folder opens after a download run.
  EXPECT_TRUE(WaitUntil([&] { return !FOpened.isEmpty(); }));
  EXPECT_EQ(FOpened, QStringList{QUrl::fromLocalFile(SaveFolder()).toString()});
  EXPECT_EQ(window->UrlBox()->itemText(0), GalleryUrl(QStringLiteral("gallery")));
  EXPECT_TRUE(window->Action(ymcDownload)->isEnabled());
  EXPECT_FALSE(window->Action(ymcStop)->isEnabled());
}

TEST_F(MainWindowTest, APageWithoutPicturesEndsWithoutDownloadAndOpensNoFolder) {
  WriteSettings({QStringLiteral("OpenFolderAfterDownload=1"), QStringLiteral("RenderPages=0")});
  MakeGallery(QStringLiteral("empty"), 0, 0);
  TfrmMain *window = OpenWindow();
  ASSERT_TRUE(Download(GalleryUrl(QStringLiteral("empty"))));
  EXPECT_EQ(window->StateText(), QStringLiteral("Finished."));
  EXPECT_EQ(window->MessageText(), QStringLiteral("The page links to no files to download."));
  EXPECT_EQ(Controller().DownloadItemCount(), 0);
  PumpEvents(200);
  EXPECT_TRUE(FOpened.isEmpty());
  // Nothing to download makes no save folder.
  EXPECT_FALSE(QFileInfo::exists(SaveFolder()));
}

// A page that could have been built by scripts but was not rendered says why in the end text.
TEST_F(MainWindowTest, APageWithoutPicturesSaysWhenNoBrowserCouldBuildIt) {
  WriteSettings({QStringLiteral("RenderPages=1")});
  MakeGallery(QStringLiteral("empty"), 0, 0);
  const QTemporaryDir noBrowser;
  const ScopedEnv path("PATH", QFile::encodeName(noBrowser.path()));
  TfrmMain *window = OpenWindow();
  ASSERT_TRUE(Download(GalleryUrl(QStringLiteral("empty"))));
  EXPECT_EQ(window->StateText(), QStringLiteral("Finished."));
  EXPECT_EQ(window->MessageText(), QStringLiteral("The page links to no files to download. Rendering needs chromium; "
                                                  "the page was read as sent"));
}

TEST_F(MainWindowTest, StopDuringTheAnalysisStartsNoDownload) {
  // The page trickles in at a byte a second: the analysis is still reading it.
  QString page = QStringLiteral("<html><body>");
  for (int i = 0; i < 40; ++i)
    page += QStringLiteral("<img src=\"p%1.jpg\">").arg(i);
  FHome.WriteFile(QStringLiteral("site/stall/index.html"), page.toUtf8() + QByteArray(4096, ' ') + "</body></html>");
  TfrmMain *window = OpenWindow();
  window->UrlBox()->setEditText(FNginx.Url(QStringLiteral("/trickle/stall/index.html")));
  window->SavePathBox()->setText(SaveFolder());
  window->Action(ymcDownload)->trigger();
  EXPECT_EQ(window->RunMode(), yrmAnalysing);
  EXPECT_EQ(window->StateText(), QStringLiteral("Analyzing..."));
  EXPECT_FALSE(window->Action(ymcDownload)->isEnabled());
  EXPECT_FALSE(window->Action(ymcStartSelected)->isEnabled());
  ASSERT_TRUE(window->Action(ymcStop)->isEnabled());

  window->Action(ymcStop)->trigger();
  // No download client was running: nothing to wait for.
  EXPECT_EQ(window->RunMode(), yrmIdle);
  EXPECT_EQ(window->StateText(), QStringLiteral("Stopped."));
  EXPECT_TRUE(window->Action(ymcDownload)->isEnabled());
  EXPECT_TRUE(window->Action(ymcStartSelected)->isEnabled());
  PumpEvents(500);
  EXPECT_EQ(window->StateText(), QStringLiteral("Stopped."));
  EXPECT_NE(Controller().State(), yosStart);
  EXPECT_TRUE(SavedFiles().isEmpty());
}

TEST_F(MainWindowTest, StopDuringTheDownloadThenRestartAllDownloadsEverythingAgain) {
  WriteSettings({QStringLiteral("DownloadCount=2")});
  const QStringList pictures = MakeGallery(QStringLiteral("slowgallery"), 4, 400000);
  TfrmMain *window = OpenWindow();
  window->UrlBox()->setEditText(GalleryUrl(QStringLiteral("slowgallery"), QStringLiteral("/slow")));
  window->SavePathBox()->setText(SaveFolder());
  window->Action(ymcDownload)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return window->RunMode() == yrmDownloading && ItemStates().contains(ypsStarting); }));
  EXPECT_EQ(window->StateText(), QStringLiteral("Downloading..."));
  EXPECT_TRUE(window->ProgressBar()->isVisible());
  EXPECT_EQ(window->ProgressBar()->maximum(), 4);
  EXPECT_FALSE(window->Action(ymcRestartAll)->isEnabled());

  window->Action(ymcStop)->trigger();
  EXPECT_EQ(window->StateText(), QStringLiteral("Stopped."));
  EXPECT_FALSE(window->ProgressBar()->isVisible());
  EXPECT_FALSE(window->Action(ymcStop)->isEnabled());
  // Stopping until the stopped downloads' threads have ended, then idle.
  ASSERT_TRUE(WaitUntil([&] { return window->RunMode() == yrmIdle; }));
  EXPECT_EQ(Controller().Helper().ClientManager().LiveCount(), 0);
  EXPECT_FALSE(ItemStates().contains(ypsStarting));
  const QStringList saved = SavedFiles();
  EXPECT_LT(
      std::count_if(pictures.cbegin(), pictures.cend(), [&](const QString &AName) { return saved.contains(AName); }),
      4);

  // Restart All: every item again, from nothing.
  QDir(SaveFolder()).removeRecursively();
  ASSERT_TRUE(window->Action(ymcRestartAll)->isEnabled());
  window->Action(ymcRestartAll)->trigger();
  EXPECT_EQ(window->RunMode(), yrmDownloading);
  ASSERT_TRUE(WaitDownloadFinished());
  EXPECT_EQ(window->MessageText(), QStringLiteral("All 4 files done"));
  EXPECT_EQ(ItemStates(), QList<int>(4, ypsFinished));
  EXPECT_TRUE(SavedExactly(QStringLiteral("slowgallery"), pictures));
}

TEST_F(MainWindowTest, StartStopAndDeleteSelectedWorkOnTheSelectedRowsOnly) {
  MakeGallery(QStringLiteral("gallery"), 4, 20000);
  TfrmMain *window = OpenWindow();
  ASSERT_TRUE(Download(GalleryUrl(QStringLiteral("gallery"))));
  ASSERT_EQ(ItemStates(), QList<int>(4, ypsFinished));

  SelectRows({0, 2});
  window->Action(ymcStopSelected)->trigger();
  EXPECT_EQ(ItemStates(), (QList<int>{ypsNone, ypsFinished, ypsNone, ypsFinished}));
  EXPECT_EQ(window->RunMode(), yrmIdle);

  // Start Selected downloads the two again (beside the saved ones, under new names).
  QDir(SaveFolder()).removeRecursively();
  window->Action(ymcStartSelected)->trigger();
  ASSERT_TRUE(WaitDownloadFinished());
  EXPECT_EQ(ItemStates(), QList<int>(4, ypsFinished));
  // Rows follow the order in which the analysis found the pictures.
  QStringList restarted{Controller().GetDownloadItem(0)->Url().section(QLatin1Char('/'), -1),
                        Controller().GetDownloadItem(2)->Url().section(QLatin1Char('/'), -1)};
  restarted.sort();
  EXPECT_TRUE(SavedExactly(QStringLiteral("gallery"), restarted));

  // Delete Selected asks; Cancel keeps the rows, OK removes exactly the selected ones.
  const QString keptUrl = Controller().GetDownloadItem(1)->Url();
  SelectRows({0, 2});
  FAnswer = false;
  window->Action(ymcDeleteSelected)->trigger();
  EXPECT_EQ(FQuestions,
            QStringList{QStringLiteral(
                "Remove the selected rows from the list? Their downloads stop; files already saved stay on disk.")});
  EXPECT_EQ(Controller().DownloadItemCount(), 4);
  FAnswer = true;
  window->Action(ymcDeleteSelected)->trigger();
  EXPECT_EQ(Controller().DownloadItemCount(), 2);
  EXPECT_EQ(ListView()->model()->rowCount(), 2);
  EXPECT_EQ(Controller().GetDownloadItem(0)->Url(), keptUrl);
}

TEST_F(MainWindowTest, ConfirmToExitCancelKeepsTheDownloadRunning) {
  const QStringList pictures = MakeGallery(QStringLiteral("slowgallery"), 2, 300000);
  TfrmMain *window = OpenWindow();
  window->UrlBox()->setEditText(GalleryUrl(QStringLiteral("slowgallery"), QStringLiteral("/slow")));
  window->SavePathBox()->setText(SaveFolder());
  window->Action(ymcDownload)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return window->RunMode() == yrmDownloading; }));

  FAnswer = false;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(FQuestions, QStringList{QStringLiteral("Confirm to exit?")});
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->RunMode(), yrmDownloading);
  ASSERT_TRUE(WaitDownloadFinished());
  EXPECT_EQ(window->MessageText(), QStringLiteral("All 2 files done"));
  EXPECT_TRUE(SavedExactly(QStringLiteral("slowgallery"), pictures));

  // OK while a download runs: it is stopped, its threads end, then the window closes.
  window->Action(ymcRestartAll)->trigger();
  ASSERT_EQ(window->RunMode(), yrmDownloading);
  FAnswer = true;
  window->close();
  ASSERT_TRUE(WaitUntil([&] { return window->ShutdownDone(); }));
  EXPECT_EQ(Controller().Helper().ClientManager().LiveCount(), 0);
  EXPECT_FALSE(window->isVisible());
  FWindow.reset();
}

} // namespace
