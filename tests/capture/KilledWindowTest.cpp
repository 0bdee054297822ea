// The real program killed with SIGKILL in the middle of a download: it saved the task while it
// ran, so the window started again shows the list, the start URL and the history.
#include <QComboBox>
#include <QDirIterator>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

#include "Lib/Download/yDownload.h"
#include "Lib/UI/yClientMaster.h"
#include "app/uClientMaster.h"
#include "app/uMain.h"
#include "app/uUtils.h"
#include "tests/capture/DesktopSession.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/Wait.h"

namespace {
constexpr int cPictures = 12;

int SavedPictures(const QString &AFolder) {
  int count = 0;
  QDirIterator it(AFolder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
  for (; it.hasNext(); it.next())
    ++count;
  return count;
}
} // namespace

TEST(KilledWindow, ARestartShowsTheListAndTheUrlOfTheKilledRun) {
  const QString missing = DesktopSession::MissingProgram();
  if (!missing.isEmpty())
    GTEST_SKIP() << "needs " << missing.toStdString();
  ASSERT_TRUE(Desktop().Running()) << Desktop().Log().toStdString();
  TestHome home;
  // Two files at a time, each about two seconds long (/slow/ sends 256 KiB/s).
  home.WriteFile(QStringLiteral("Settings.ini"),
                 "[Default]\nDownloadCount=2\nOpenFolderAfterDownload=0\nUseSiteAsDir=0\n");
  QString page = QStringLiteral("<html><body>\n");
  for (int i = 1; i <= cPictures; ++i) {
    home.WriteFile(QStringLiteral("site/gallery/p%1.jpg").arg(i), FixtureBytes(512 * 1024, quint32(i)));
    page += QStringLiteral("<img src=\"p%1.jpg\">\n").arg(i);
  }
  home.WriteFile(QStringLiteral("site/gallery/index.html"), page.toUtf8() + "</body></html>\n");
  NginxServer nginx;
  nginx.SetRoot(home.Path() + QStringLiteral("site"));
  ASSERT_TRUE(nginx.Start()) << nginx.Log().toStdString();
  const QString url = nginx.Url(QStringLiteral("/slow/gallery/index.html"));

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KESTRUP_HOME"), home.Path());
  environment.insert(QStringLiteral("KESTRUP_SITE"), nginx.Url(QStringLiteral("/")));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(KESTRUP_BIN_DIR "/kestrup"), {url});
  ASSERT_TRUE(program.waitForStarted());
  // SIGKILL: nothing of the program's own runs any more (also when a check below fails).
  const auto kill = [&program] {
    program.kill();
    program.waitForFinished();
  };
  const std::shared_ptr<void> killAtEnd(nullptr, [&](void *) { kill(); });
  // Download (F5) in the program's window, once it can take the keyboard focus; a key that comes
  // before the window takes input is lost, so it is pressed again until the start page is asked for.
  const auto started = [&nginx] { return nginx.LoggedRequests("/gallery/index.html").Requests > 0; };
  const auto pressDownload = [&program, &started] {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(program.processId()), QStringLiteral("--name"), QStringLiteral("^Kestrup$")});
    search.waitForFinished();
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).value(0);
    return !window.isEmpty() && Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}) &&
           Xdotool({QStringLiteral("key"), QStringLiteral("F5")}) && WaitUntil(started, 5000);
  };
  ASSERT_TRUE(WaitUntil(pressDownload, 60000));

  const QString saveFolder = home.Path() + QStringLiteral("Downloads");
  const bool midRun = WaitUntil([&] { return SavedPictures(saveFolder) >= 2; }, 60000);
  kill();
  ASSERT_TRUE(midRun) << "no picture saved";
  ASSERT_LT(SavedPictures(saveFolder), cPictures) << "the run ended before the kill";

  SetConfirmBoxHandler([](const QString &, const QString &) { return true; });
  {
    TfrmMain restarted;
    restarted.SetBannerUrl(QString());
    restarted.show();
    EXPECT_EQ(restarted.UrlBox()->currentText(), url);
    EXPECT_EQ(restarted.UrlBox()->itemText(0), url);
    EXPECT_EQ(ClientMaster().DownloadController().DownloadItemCount(), cPictures);
    restarted.close();
    EXPECT_TRUE(WaitUntil([&] { return restarted.ShutdownDone(); }, 30000));
  }
  FreeClientMaster();
  SetConfirmBoxHandler(nullptr);
}
