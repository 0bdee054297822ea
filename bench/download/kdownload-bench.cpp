// Runs the download list engine on a list of URLs and reports the time it took.
//
//   kdownload-bench --out DIR [--files N] [--connections C] [--timeout MS] (--list FILE | URL...)
//
// --list "-" reads the URLs from stdin, one a line. Exit status 0 when every item finished.

#include "Lib/Download/yDownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <cstdio>

namespace {

QStringList ReadList(const QString &AFileName) {
  QFile file(AFileName);
  const bool opened =
      AFileName == QStringLiteral("-") ? file.open(stdin, QIODevice::ReadOnly) : file.open(QIODevice::ReadOnly);
  if (!opened)
    return {};
  QStringList urls;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (!line.isEmpty())
      urls << line;
  }
  return urls;
}

int Usage() {
  std::fprintf(
      stderr, "usage: kdownload-bench --out DIR [--files N] [--connections C] [--timeout MS] (--list FILE | URL...)\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString out;
  int files = 10, connections = 10, timeOut = 6000;
  QStringList urls;
  while (!args.isEmpty()) {
    const QString arg = args.takeFirst();
    if (arg.startsWith(QStringLiteral("--")) && args.isEmpty())
      return Usage();
    if (arg == QStringLiteral("--out"))
      out = args.takeFirst();
    else if (arg == QStringLiteral("--files"))
      files = args.takeFirst().toInt();
    else if (arg == QStringLiteral("--connections"))
      connections = args.takeFirst().toInt();
    else if (arg == QStringLiteral("--timeout"))
      timeOut = args.takeFirst().toInt();
    else if (arg == QStringLiteral("--list"))
      urls << ReadList(args.takeFirst());
    else
      urls << arg;
  }
  if (out.isEmpty() || urls.isEmpty() || files < 1)
    return Usage();

  TyaDownloadController controller;
  TyaDownloadControllerInfo &info = controller.DownloadInfo();
  info.SetOutputPath(out);
  info.SetDownloadThreadCount(static_cast<quint32>(files));
  info.SetPerThreadCount(static_cast<quint32>(qMax(connections, 1)));
  info.SetReadTimeOut(timeOut);
  info.SetRetryCount(0);
  controller.SetOnError(
      [](TyaDownloadController *ASender) { std::fprintf(stderr, "%s\n", qPrintable(ASender->LastError())); });
  controller.SetOnAllFinished([](TyaDownloadController *) { QCoreApplication::quit(); });
  controller.BeginUpdate();
  // Duplicates dropped here: the list's own check walks every item, which long lists cannot pay.
  QSet<QString> seen;
  for (const QString &url : urls)
    if (!seen.contains(url.toCaseFolded())) {
      seen.insert(url.toCaseFolded());
      controller.AddTask(url, QString(), ypsNone, QString(), QString(), false);
    }
  controller.EndUpdate();

  QElapsedTimer clock;
  clock.start();
  controller.Start(ydmNormal);
  app.exec();
  const qint64 elapsed = clock.elapsed();
  const int finished = controller.Helper().Items().GetStateCount(ypsFinished);
  std::printf("%d of %d files in %.3f s\n", finished, controller.DownloadItemCount(), elapsed / 1000.0);
  return finished == controller.DownloadItemCount() ? 0 : 1;
}
