// The main window's commands that act on a run or on the program: Stop Selected and Delete
// Selected on a running row, Exit, About and Help, against nginx serving a throttled gallery.
#include "tests/UI/MainWindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QUrl>
#include <algorithm>

#include "Lib/Download/yDownload.h"
#include "Lib/UI/yCommonMaster.h"
#include "app/axAbout.h"
#include "app/uClientMaster.h"
#include "app/yTask.h"
#include "tests/support/Wait.h"

namespace {

class MainWindowCommandsTest : public MainWindowTest {
protected:
  // Starts Download of the throttled gallery and waits until ARunning files are being fetched.
  ::testing::AssertionResult StartSlowGallery(int ARunning) {
    FWindow->UrlBox()->setEditText(GalleryUrl(QStringLiteral("slowgallery"), QStringLiteral("/slow")));
    FWindow->SavePathBox()->setText(SaveFolder());
    FWindow->Action(ymcDownload)->trigger();
    if (!WaitUntil([&] {
          return FWindow->RunMode() == yrmDownloading &&
                 Controller().Helper().Items().GetStateCount(ypsStarting) == ARunning;
        }))
      return ::testing::AssertionFailure() << "the gallery's files did not start";
    return ::testing::AssertionSuccess();
  }
};

// Stop Selected and Delete Selected on a running row stop its download at once: its file is not
// saved, the other files go on, and the run ends with its count. A deleted row's part file goes;
// a stopped row keeps what arrived, and Start Selected resumes it from there.
TEST_F(MainWindowCommandsTest, StopOrDeleteSelectedOfARunningRowStopsItsDownloadAndStartResumesIt) {
  struct Case {
    const char *Name;
    TyaMainCommand Command;
    int Rows;
    const char *EndText;
    int KeptFiles; // the part file and its map
  };
  const Case cases[] = {
      {"delete", ymcDeleteSelected, 2, "All 2 files done", 0},
      {"stop", ymcStopSelected, 3, "2 of 3 files done", 2},
  };
  WriteSettings({QStringLiteral("DownloadCount=3"), QStringLiteral("PerThreadCount=1")});
  // About two seconds a file at 256 KiB/s.
  const QStringList pictures = MakeGallery(QStringLiteral("slowgallery"), 3, 600000);
  TfrmMain *window = OpenWindow();
  QString stopped;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(SaveFolder()).removeRecursively();
    ASSERT_TRUE(StartSlowGallery(3));
    TyaDownloadItem *first = Controller().GetDownloadItem(0);
    stopped = first->Url().section(QLatin1Char('/'), -1);
    ASSERT_TRUE(WaitUntil([&] { return first->DoneBytes() >= 100000; }));
    SelectRows({0});
    ASSERT_TRUE(window->Action(c.Command)->isEnabled());
    window->Action(c.Command)->trigger();
    ASSERT_TRUE(WaitDownloadFinished());
    EXPECT_EQ(Controller().DownloadItemCount(), c.Rows);
    EXPECT_EQ(window->StateText(), QStringLiteral("Finished."));
    EXPECT_EQ(window->MessageText(), QString::fromLatin1(c.EndText));
    QStringList others = pictures;
    others.removeAll(stopped);
    QStringList kept = SavedFiles();
    for (const QString &name : others)
      kept.removeAll(name);
    EXPECT_TRUE(std::all_of(kept.cbegin(), kept.cend(), [](const QString &AName) {
      return AName.startsWith(QLatin1Char('.'));
    })) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(kept.size(), c.KeptFiles);
  }

  // The stopped row, started again, shows its progress, asks only for the missing bytes and is
  // saved once under its own name, whole.
  TyaDownloadItem *first = Controller().GetDownloadItem(0);
  EXPECT_EQ(first->State(), ypsNone);
  const qint64 keptBytes = first->KeptBytes();
  EXPECT_GE(keptBytes, 100000);
  SelectRows({0});
  window->Action(ymcStartSelected)->trigger();
  EXPECT_EQ(window->RunMode(), yrmDownloading);
  EXPECT_EQ(window->StateText(), QStringLiteral("Downloading..."));
  EXPECT_TRUE(window->ProgressBar()->isVisible());
  EXPECT_EQ(window->ProgressBar()->maximum(), 1);
  ASSERT_TRUE(WaitDownloadFinished());
  EXPECT_EQ(window->MessageText(), QStringLiteral("All 3 files done"));
  EXPECT_TRUE(SavedExactly(QStringLiteral("slowgallery"), pictures));
  const QList<NginxRangeRequest> ranges = FNginx.LoggedRanges(stopped.toUtf8());
  ASSERT_FALSE(ranges.isEmpty());
  EXPECT_EQ(ranges.last().Start, keptBytes);
  EXPECT_FALSE(ranges.last().IfRange.isEmpty());
}

// Exit (in the File menu and the tray menu: one command) and the window's close button end the
// program after one "Confirm to exit?", whether a download runs or not; the task is saved first.
TEST_F(MainWindowCommandsTest, OneConfirmationClosesTheWindowIdleOrDownloading) {
  struct Case {
    const char *Name;
    bool Downloading;
    bool ExitCommand;
  };
  const Case cases[] = {{"idle, Exit", false, true},
                        {"idle, close button", false, false},
                        {"downloading, Exit", true, true},
                        {"downloading, close button", true, false}};
  WriteSettings({QStringLiteral("DownloadCount=2"), QStringLiteral("PerThreadCount=1")});
  MakeGallery(QStringLiteral("slowgallery"), 2, 600000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    FQuestions.clear();
    TfrmMain *window = OpenWindow();
    QSignalSpy closed(window, &TfrmMain::closed);
    if (c.Downloading)
      ASSERT_TRUE(StartSlowGallery(2));
    const QString listFile = ClientMaster().TaskManager().CurItem()->DownloadListFileName();
    QFile::remove(listFile);
    if (c.ExitCommand)
      window->Action(ymcExit)->trigger();
    else
      window->close();
    ASSERT_TRUE(WaitUntil([&] { return closed.count() == 1; }, 30000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(FQuestions, QStringList{QStringLiteral("Confirm to exit?")});
    EXPECT_TRUE(window->ShutdownDone());
    EXPECT_EQ(Controller().Helper().ClientManager().LiveCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(listFile));
    FWindow.reset();
  }
}

// About is offered from the start and shows its box; Help without a help address opens the guide
// that ships in the program folder.
TEST_F(MainWindowCommandsTest, AboutShowsItsBoxAndHelpOpensTheShippedGuide) {
  FHome.WriteFile(QStringLiteral("README.md"), "# Kestrup\n");
  QStringList opened;
  CommonMaster().SetUrlOpener([&opened](const QString &AUrl) {
    opened << AUrl;
    return true;
  });
  TfrmMain *window = OpenWindow();
  ASSERT_TRUE(window->Action(ymcAbout)->isEnabled());
  window->Action(ymcAbout)->trigger();
  TaxfrmAbout *box = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    for (QWidget *widget : QApplication::topLevelWidgets())
      if ((box = qobject_cast<TaxfrmAbout *>(widget)) && box->isVisible())
        return true;
    return false;
  }));
  box->close();

  window->Action(ymcHelp)->trigger();
  EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(FHome.Path() + QStringLiteral("README.md")).toString()});
  CommonMaster().SetUrlOpener([](const QString &) { return false; });
}

} // namespace
