// What the main window tells about a run, against nginx: start URLs that cannot be read or are
// no web address, end texts that count, and the totals and messages while files download.
#include "tests/UI/MainWindowTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include "Lib/Download/yDownload.h"
#include "app/uClientMaster.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

namespace {

// A start page that cannot be read ends with its reason in the message panel; nothing says "done",
// no save folder is made and none is opened.
TEST_F(MainWindowTest, AStartPageThatCannotBeReadSaysWhyAndMakesNoFolder) {
  const struct {
    const char *Name;
    QString Url;
    const char *Reason;
  } cases[] = {
      {"refused", QStringLiteral("http://127.0.0.1:%1/index.html").arg(ServerProcess::FreePort()), "connect"},
      {"not found", FNginx.Url(QStringLiteral("/missing/index.html")), "404"},
  };
  WriteSettings({QStringLiteral("OpenFolderAfterDownload=1")});
  TfrmMain *window = OpenWindow();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Download(c.Url));
    EXPECT_EQ(window->StateText(), QStringLiteral("Failed."));
    EXPECT_TRUE(window->MessageText().startsWith(QStringLiteral("Cannot read %1: ").arg(c.Url)))
        << window->MessageText().toStdString();
    EXPECT_TRUE(window->MessageText().contains(QLatin1String(c.Reason), Qt::CaseInsensitive))
        << window->MessageText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(SaveFolder()));
  }
  PumpEvents(200);
  EXPECT_TRUE(FOpened.isEmpty());
}

// Text that is no web address starts nothing: the list, the history and the folders stay as they
// are. A bare host, blanks around it, gets "http://" and is read.
TEST_F(MainWindowTest, TextThatIsNoWebAddressIsRefusedAndABareHostIsCompleted) {
  const QStringList pictures = MakeGallery(QStringLiteral("gallery"), 2, 20000);
  TfrmMain *window = OpenWindow();
  ASSERT_TRUE(Download(GalleryUrl(QStringLiteral("gallery"))));
  QDir(SaveFolder()).removeRecursively();
  const int history = window->UrlBox()->count();
  const QString noAddress =
      QStringLiteral("\u201C%1\u201D is no web address: type an http://, https:// or ftp:// address.");
  const struct {
    const char *Text;
    QString Message;
  } refused[] = {{"not a url", noAddress.arg(QStringLiteral("not a url"))},
                 {"htp//127.0.0.1/gallery", noAddress.arg(QStringLiteral("htp//127.0.0.1/gallery"))},
                 {"mailto:me@h.test", noAddress.arg(QStringLiteral("mailto:me@h.test"))},
                 {"   ", QStringLiteral("Type the address of a web page first.")}};
  for (const auto &c : refused) {
    SCOPED_TRACE(c.Text);
    window->UrlBox()->setEditText(QString::fromLatin1(c.Text));
    window->Action(ymcDownload)->trigger();
    EXPECT_EQ(window->RunMode(), yrmIdle);
    EXPECT_EQ(window->MessageText(), c.Message);
    EXPECT_EQ(window->StateText(), QStringLiteral("Finished."));
    EXPECT_EQ(Controller().DownloadItemCount(), 2);
    EXPECT_EQ(window->UrlBox()->count(), history);
  }
  EXPECT_FALSE(QFileInfo::exists(SaveFolder()));

  const QString bare = GalleryUrl(QStringLiteral("gallery")).mid(QStringLiteral("http://").size());
  ASSERT_TRUE(Download(QStringLiteral("  ") + bare));
  EXPECT_EQ(window->UrlBox()->currentText(), GalleryUrl(QStringLiteral("gallery")));
  EXPECT_TRUE(SavedExactly(QStringLiteral("gallery"), pictures));
}

// The end text counts the files, and the save folder opens only when the run saved something.
TEST_F(MainWindowTest, EndTextsCountTheFilesAndOnlyASavingRunOpensTheFolder) {
  const struct {
    const char *Folder;
    int Pictures;
    int Missing;
    const char *EndText;
    bool Opens;
  } cases[] = {
      {"good", 3, 0, "All 3 files done", true},
      {"some", 2, 1, "2 done, 1 failed", true},
      {"none", 0, 2, "0 done, 2 failed", false},
  };
  WriteSettings({QStringLiteral("OpenFolderAfterDownload=1"), QStringLiteral("RetryCount=0")});
  TfrmMain *window = OpenWindow();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Folder);
    QStringList missing;
    for (int i = 0; i < c.Missing; ++i)
      missing << FNginx.Url(QStringLiteral("/missing/gone-%1.jpg").arg(i));
    MakeGallery(QString::fromLatin1(c.Folder), c.Pictures, 20000, missing);
    FOpened.clear();
    ASSERT_TRUE(Download(GalleryUrl(QString::fromLatin1(c.Folder))));
    EXPECT_EQ(window->StateText(), QStringLiteral("Finished."));
    EXPECT_EQ(window->MessageText(), QString::fromLatin1(c.EndText));
    PumpEvents(200);
    EXPECT_EQ(FOpened.size(), c.Opens ? 1 : 0);
  }
}

// While a slow file downloads, the status bar counts the files done and failed of all with bytes,
// speed and time left, and the message panel names the file just saved or the last error.
TEST_F(MainWindowTest, TotalsAndMessagesFollowTheDownload) {
  const struct {
    const char *Folder;
    const char *Other; // beside the slow file: saved at once, or failing at once
    const char *Message;
    const char *Totals;
    const char *EndText;
  } cases[] = {
      {"saved", "quick.jpg", "Saved quick.jpg", "1 done, 0 failed of 2 files", "All 2 files done"},
      {"failed", "/missing/gone.jpg", "gone.jpg: HTTP/1.1 404 Not Found", "0 done, 1 failed of 2 files",
       "1 done, 1 failed"},
  };
  WriteSettings(
      {QStringLiteral("DownloadCount=2"), QStringLiteral("PerThreadCount=1"), QStringLiteral("RetryCount=0")});
  const QString site = FHome.Path() + QStringLiteral("site/");
  TfrmMain *window = OpenWindow();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Folder);
    const QString folder = QString::fromLatin1(c.Folder);
    WriteTestFile(site, folder + QStringLiteral("/quick.jpg"), FixtureBytes(20000, 1));
    // About three and a half seconds at 256 KiB/s.
    WriteTestFile(site, folder + QStringLiteral("/slow.jpg"), FixtureBytes(900000, 2));
    WriteTestFile(site, folder + QStringLiteral("/index.html"),
                  QStringLiteral("<html><body><img src=\"%1\"><img src=\"/slow/%2/slow.jpg\"></body></html>")
                      .arg(QLatin1String(c.Other), folder)
                      .toUtf8());
    window->UrlBox()->setEditText(FNginx.Url(QLatin1Char('/') + folder + QStringLiteral("/index.html")));
    window->SavePathBox()->setText(SaveFolder());
    window->Action(ymcDownload)->trigger();
    // The slow file's size is known, so its time left is.
    const QRegularExpression totals(QRegularExpression::escape(QLatin1String(c.Totals)) +
                                    QStringLiteral(" \u00B7 [0-9.]+[KMG] at [0-9.]+[KMG]/s, [0-9]+:[0-9]{2} left$"));
    EXPECT_TRUE(WaitUntil([&] {
      return window->MessageText() == QLatin1String(c.Message) && totals.match(window->TotalsText()).hasMatch();
    })) << window->MessageText().toStdString()
        << " / " << window->TotalsText().toStdString();
    EXPECT_EQ(window->RunMode(), yrmDownloading);
    ASSERT_TRUE(WaitDownloadFinished());
    EXPECT_EQ(window->MessageText(), QLatin1String(c.EndText));
  }
  EXPECT_EQ(window->TotalsText(), QStringLiteral("1 done, 1 failed of 2 files \u00B7 878.91K"));
}

} // namespace
