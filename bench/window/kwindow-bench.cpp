// Runs the real main window (offscreen) through one Download: types the start URL and the save
// folder, presses Download and waits for the end of the run. Prints one line:
//
//   files N analysed A s done D s stall S ms rss R KiB main-cpu C s
//
// A: from Download to the end of the analysis; D: from Download to the last file saved (the end
// of the run); S: the longest the event loop went without serving a 10 ms timer during the run
// (how long input would have waited); R: peak resident memory of the process; C: the main
// thread's processor time during the run (the window's own work beside the engines').
//
//   QT_QPA_PLATFORM=offscreen KESTRUP_HOME=DIR kwindow-bench --url URL --out DIR
//
// KESTRUP_HOME holds the settings (Settings.ini) and the task the window uses.

#include "Lib/Download/yDownload.h"
#include "Lib/Download/yEngineBridge.h"
#include "Lib/UI/yClientMaster.h"
#include "Lib/platform/yThread.h"
#include "app/uClientMaster.h"
#include "app/uMain.h"
#include "app/uUtils.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + now.tv_nsec / 1e9;
}
} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString url, out;
  while (args.size() >= 2) {
    const QString name = args.takeFirst();
    if (name == QStringLiteral("--url"))
      url = args.takeFirst();
    else if (name == QStringLiteral("--out"))
      out = args.takeFirst();
  }
  if (url.isEmpty() || out.isEmpty() || !args.isEmpty()) {
    std::fprintf(stderr, "usage: kwindow-bench --url URL --out DIR\n");
    return 2;
  }
  SetConfirmBoxHandler([](const QString &, const QString &) { return true; });
  SetInfoBoxHandler([](const QString &AText, const QString &) { std::fprintf(stderr, "%s\n", qUtf8Printable(AText)); });

  int files = 0;
  double analysed = 0, done = 0;
  qint64 stall = 0;
  double mainCpu = 0;
  {
    TfrmMain window;
    window.SetBannerUrl(QString());
    window.SetShellOpen([](const QUrl &) {});
    window.show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    window.UrlBox()->setEditText(url);
    window.SavePathBox()->setText(out);
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] { stall = qMax(stall, sinceTick.restart()); });
    QEventLoop run;
    TyaDownloadBridge &bridge = ClientMaster().DownloadBridge();
    QObject::connect(&bridge, &TyaDownloadBridge::stateChanged, [&](TyaObjectState AState) {
      if (AState == yosStart && analysed == 0)
        analysed = clock.nsecsElapsed() / 1e9;
    });
    QObject::connect(&bridge, &TyaDownloadBridge::allFinished, [&] {
      done = clock.nsecsElapsed() / 1e9;
      run.quit();
    });
    const double cpuStart = ThreadCpuSeconds();
    clock.start();
    sinceTick.start();
    ticks.start();
    window.Action(ymcDownload)->trigger();
    run.exec();
    mainCpu = ThreadCpuSeconds() - cpuStart;
    ticks.stop();
    files = ClientMaster().DownloadController().DownloadItemCount();
    window.close();
    QEventLoop closing;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (window.ShutdownDone())
        closing.quit();
    });
    poll.start(20);
    closing.exec();
  }
  FreeClientMaster();
  TyaBaseThread::WaitForAll();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("files %d analysed %.3f s done %.3f s stall %lld ms rss %ld KiB main-cpu %.3f s\n", files, analysed, done,
              static_cast<long long>(stall), usage.ru_maxrss, mainCpu);
  return files > 0 ? 0 : 1;
}
