// kestrup-cli: grabs the wanted files of a web page from the command line, with the engines and
// the program folder (Settings.ini, Languages, Plugins) of the main program.

#include "app/uUtils.h"
#include "cli/CliGrabber.h"
#include "cli/CliOptions.h"
#include "cli/CliReport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

void OnSigInt(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(gSignalPipe[1], &byte, 1);
  // A second Ctrl+C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kestrup-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUP_VERSION));

  TyaCliOptions options;
  QString error;
  if (!ParseCliOptions(QCoreApplication::arguments().mid(1), options, error)) {
    std::fprintf(stderr, "kestrup-cli: %s\n%s", CliSafeText(error).toLocal8Bit().constData(),
                 "Try 'kestrup-cli --help' for more information.\n");
    return yceUsage;
  }
  if (options.Help) {
    std::fputs(CliUsageText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("kestrup-cli %s (build %d)\n", KESTRUP_VERSION, KESTRUP_BUILD_NUMBER);
    return 0;
  }

  // Read only: options change the settings for this run, never the file.
  TyaDownloadSettings settings;
  settings.Read();
  TyaCliReporter reporter(options.Quiet, stderr, stdout);
  TyaCliGrabber grabber(options, settings, reporter);

  if (pipe(gSignalPipe) == 0) {
    auto *notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, [&grabber] {
      char byte;
      [[maybe_unused]] const ssize_t got = read(gSignalPipe[0], &byte, 1);
      grabber.Interrupt();
    });
    std::signal(SIGINT, OnSigInt);
    std::signal(SIGTERM, OnSigInt);
  }
  return grabber.Run();
}
