// The main program: `kestrup [URL]`. A URL on the command line fills the start URL box, so a
// browser or a file manager can hand one over. --help and --version print and end, without a
// window (and without a display).
#include "Lib/UI/yClientMaster.h"
#include "Lib/UI/yPlainText.h"
#include "Lib/platform/yThread.h"
#include "app/uMain.h"
#include "app/uUtils.h"

#include <QApplication>

#include <cstdio>
#include <string_view>

namespace {

const char cUsage[] = "Usage: kestrup [URL]\n"
                      "\n"
                      "Opens the Kestrup window; a URL fills the start URL box. kestrup-cli does the same job\n"
                      "without a window.\n"
                      "\n"
                      "  -h, --help     this text\n"
                      "  -v, --version  the version\n"
                      "\n"
                      "Qt's own options (-platform, -style, ...) are taken as well.\n";

// Answers --help and --version; false when the window is to open.
bool AnsweredWithoutWindow(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "-h" || argument == "--help") {
      std::fputs(cUsage, stdout);
    } else if (argument == "-v" || argument == "--version") {
      std::printf("kestrup %s (build %d)\n", KESTRUP_VERSION, KESTRUP_BUILD_NUMBER);
    } else {
      continue;
    }
    return true;
  }
  return false;
}

// The question and information boxes of every window, titled with the main window's caption.
void InstallMessageBoxes() {
  const auto title = [](const QString &ACaption) { return ACaption.isEmpty() ? QStringLiteral("Kestrup") : ACaption; };
  SetConfirmBoxHandler([title](const QString &AText, const QString &ACaption) {
    return PlainQuestionBox(QApplication::activeWindow(), title(ACaption), AText);
  });
  SetInfoBoxHandler([title](const QString &AText, const QString &ACaption) {
    PlainInfoBox(QApplication::activeWindow(), title(ACaption), AText);
  });
}

} // namespace

int main(int argc, char **argv) {
  if (AnsweredWithoutWindow(argc, argv))
    return 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrup"));
  QApplication::setDesktopFileName(QStringLiteral("kestrup"));
  InstallMessageBoxes();

  QString startUrl;
  for (const QString &argument : QApplication::arguments().mid(1)) {
    if (!argument.startsWith(QLatin1Char('-'))) {
      startUrl = argument;
      break;
    }
  }

  int result = 0;
  {
    TfrmMain window;
    window.SetStartUrl(startUrl);
    // Also when the window was in the tray (hidden) as it closed.
    QObject::connect(&window, &TfrmMain::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    result = QApplication::exec();
  }
  // The engines end while the application object still exists, and the program only after
  // every worker thread (a stopped download's segments, a banner fetch).
  FreeClientMaster();
  TyaBaseThread::WaitForAll();
  return result;
}
