#include "Lib/UI/yCommonMaster.h"

#include "Lib/core/yApp.h"
#include "Lib/platform/yProgramFolder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QUrl>
#include <QWidget>

TyaCommonMaster::TyaCommonMaster()
    : FUrlOpener([](const QString &AUrl) { return QDesktopServices::openUrl(QUrl(AUrl)); }) {}

QString AvailableFontName(const QString &AName) {
  const QString name = AName.trimmed().isEmpty() ? QStringLiteral("Tahoma") : AName;
  if (QFontDatabase::hasFamily(name))
    return name;
  return QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
}

QString TyaCommonMaster::FontName() const { return AvailableFontName(FFontName); }

void TyaCommonMaster::DoHelp() {
  const QString address = AppInfo().OnlineHelp().trimmed();
  if (!address.isEmpty()) {
    // An unusable address fails without a message.
    FUrlOpener(address);
    return;
  }
  // Without a help address the guide that ships with the program is opened.
  const QString guide = DocumentationFile();
  if (!guide.isEmpty())
    FUrlOpener(QUrl::fromLocalFile(guide).toString());
}

void TyaCommonMaster::DoGotoHomePage() { FUrlOpener(AppInfo().HomePage()); }

QWidget *TyaCommonMaster::DoAbout(QWidget *AParent) {
  if (!FAboutBoxClass)
    return nullptr;
  QWidget *box = FAboutBoxClass(AParent);
  if (!box)
    return nullptr;
  // Modal without a nested event loop; the box frees itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
  return box;
}

TyaCommonMaster &CommonMaster() {
  static TyaCommonMaster instance;
  return instance;
}

void BroadcastLanguageChange() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget *window : windows) {
    QEvent event(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window, &event);
  }
}
