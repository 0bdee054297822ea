// The main program: `kestrup [URL]`. A URL on the command line fills the start URL box, so a
// browser or a file manager can hand one over.
#include "Lib/UI/yClientMaster.h"
#include "Lib/platform/yThread.h"
#include "app/uMain.h"
#include "app/uUtils.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// The question and information boxes of every window, titled with the main window's caption.
void InstallMessageBoxes() {
  const auto title = [](const QString &ACaption) {
    return ACaption.isEmpty() ? QStringLiteral("Kestrup") : ACaption;
  };
  SetConfirmBoxHandler([title](const QString &AText, const QString &ACaption) {
    return QMessageBox::question(QApplication::activeWindow(), title(ACaption), AText,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
  });
  SetInfoBoxHandler([title](const QString &AText, const QString &ACaption) {
    QMessageBox::information(QApplication::activeWindow(), title(ACaption), AText);
  });
}

} // namespace

int main(int argc, char **argv) {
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
    QObject::connect(&window, &TfrmMain::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    result = QApplication::exec();
  }
  // The engines end while the application object still exists, and the program only after
  // every worker thread (a stopped download's segments, a banner fetch).
  FreeClientMaster();
  TyaBaseThread::WaitForAll();
  return result;
}
