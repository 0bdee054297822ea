// kanalysis-bench URL [MAXDEPTH [THREADS [FILETYPES]]] — runs one analysis the way the main
// window does (image group, depth 1, ten threads unless given) and prints one tab-separated line:
// pages read, files reported, errors, milliseconds. With -l the reported URLs are listed first.
#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yUrlInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool list = args.removeAll(QStringLiteral("-l")) > 0;
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: kanalysis-bench [-l] URL [MAXDEPTH [THREADS [FILETYPES]]]\n");
    return 2;
  }
  TyaAnalysisController controller;
  TyaAnalysisInfo &info = controller.AnalysisInfo();
  info.SetMaxDepth(args.size() > 1 ? args.at(1).toUInt() : 1);
  info.SetThreadCount(args.size() > 2 ? args.at(2).toUInt() : 10);
  info.SetFileTypes(args.size() > 3 ? args.at(3) : GetUrlInfo()->GetDefaultFileTypes());
  int pages = 0;
  int errors = 0;
  QStringList reported;
  controller.SetOnAnalysis([&](TyaComponent *, const QString &, bool &) { ++pages; });
  controller.SetOnGetUrlNotify([&](TyaComponent *, const QString &AUrl, const QString &, const QString &, bool &) {
    reported << AUrl;
  });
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
  if (list)
    for (const QString &url : reported)
      std::printf("%s\n", qPrintable(url));
  std::printf("pages\t%d\tfiles\t%d\terrors\t%d\tms\t%lld\n", pages, int(reported.size()), errors, ms);
  return rc;
}
