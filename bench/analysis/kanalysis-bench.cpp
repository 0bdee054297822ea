// kanalysis-bench URL [MAXDEPTH [THREADS [FILETYPES]]] — runs one analysis the way the main
// window does (image group, depth 1, ten threads unless given) and prints one tab-separated line:
// pages read, files reported, errors, milliseconds, this process's peak RSS in KiB (a rendering
// browser not included). With -l the reported URLs are listed first; -r N sets RenderPages
// (0 never, the default here; 1 auto; 2 always).
#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/platform/yThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool list = args.removeAll(QStringLiteral("-l")) > 0;
  int renderPages = 0;
  if (const int at = args.indexOf(QStringLiteral("-r")); at >= 0 && at + 1 < args.size()) {
    renderPages = args.at(at + 1).toInt();
    args.remove(at, 2);
  }
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: kanalysis-bench [-l] [-r RENDERPAGES] URL [MAXDEPTH [THREADS [FILETYPES]]]\n");
    return 2;
  }
  TyaAnalysisController controller;
  TyaAnalysisInfo &info = controller.AnalysisInfo();
  info.SetMaxDepth(args.size() > 1 ? args.at(1).toUInt() : 1);
  info.SetThreadCount(args.size() > 2 ? args.at(2).toUInt() : 10);
  info.SetFileTypes(args.size() > 3 ? args.at(3) : GetUrlInfo()->GetDefaultFileTypes());
  info.SetRenderPages(renderPages);
  int pages = 0;
  int errors = 0;
  QStringList reported;
  controller.SetOnAnalysis([&](TyaComponent *, const QString &, bool &) { ++pages; });
  controller.SetOnGetUrlNotify(
      [&](TyaComponent *, const QString &AUrl, const QString &, const QString &, bool &) { reported << AUrl; });
  controller.SetOnError([&](TyaComponent *ASender) {
    ++errors;
    std::fprintf(stderr, "%s\n", qPrintable(ASender->LastError()));
  });
  QElapsedTimer clock;
  controller.SetOnAllFinished([&](TyaComponent *) { app.exit(0); });
  QTimer::singleShot(0, [&] {
    clock.start();
    controller.Prepare();
    controller.Start(args.at(0), true);
  });
  const int rc = app.exec();
  const qint64 ms = clock.elapsed();
  // A rendering browser ends with the run; its worker is waited for.
  controller.Stop();
  TyaBaseThread::WaitForAll();
  if (list)
    for (const QString &url : reported)
      std::printf("%s\n", qPrintable(url));
  QFile status(QStringLiteral("/proc/self/status"));
  QByteArray peak = "?";
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray &line : status.readAll().split('\n'))
      if (line.startsWith("VmHWM:"))
        peak = line.mid(6).trimmed().split(' ').first();
  std::printf("pages\t%d\tfiles\t%d\terrors\t%d\tms\t%lld\tpeakKiB\t%s\n", pages, int(reported.size()), errors, ms,
              peak.constData());
  return rc;
}
