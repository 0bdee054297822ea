// Pictures of the windows in every shipped skin, for looking at the skins:
//   kestrup-skinshots OUTPUT_FOLDER
// The program folder (KESTRUP_HOME) must hold the folders "Skins" and "Languages" and App.xml.
// Writes <skin>-main.png (the main window with a list of an item of every state),
// <skin>-options-general.png, <skin>-options-hotkeys.png, <skin>-about.png and <skin>-list.png
// (the download list alone) for each skin, and options-general-deutsch.png in the first skin with
// the German texts.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "Lib/Download/yDownload.h"
#include "Lib/UI/ySkin.h"
#include "Lib/core/yApp.h"
#include "Lib/core/yLanguage.h"
#include "Lib/platform/yStringList.h"
#include "app/axAbout.h"
#include "app/uDownloadList.h"
#include "app/uMain.h"
#include "app/uOptions.h"
#include "app/uTableViewUtils.h"
#include "app/uUtils.h"

namespace {
// Lets the window lay itself out and paint, then saves its picture.
bool Save(QWidget *AWindow, const QString &AFileName) {
  AWindow->show();
  QEventLoop loop;
  QTimer::singleShot(400, &loop, &QEventLoop::quit);
  loop.exec();
  return AWindow->grab().save(AFileName);
}

// The download list with a finished, a running, a failed and a queued item; the second selected.
void FillList(TfrmDownloadList &AList, const QString &AFolder) {
  const QString fileName = AFolder + QStringLiteral("shots.edl");
  QFile file(fileName);
  if (file.open(QIODevice::WriteOnly))
    file.write("3<>http://127.0.0.1:8080/gallery/photo-01.jpg<>614400<>http://127.0.0.1:8080/gallery/\r\n"
               "2<>http://127.0.0.1:8080/gallery/photo-02.jpg<>614400<>http://127.0.0.1:8080/gallery/\r\n"
               "4<>http://127.0.0.1:8080/gallery/photo-03.jpg<>0<>http://127.0.0.1:8080/gallery/\r\n"
               "1<>http://127.0.0.1:8080/gallery/photo-04.jpg<>0<>http://127.0.0.1:8080/gallery/\r\n");
  file.close();
  AList.LoadFromFile(fileName);
  if (TyaDownloadItem *running = AList.Model()->Item(1)) {
    running->SetStateField(ypsStarting);
    running->SetFileSize(614400);
    running->SetProgress(245760, 307200);
  }
  if (TyaDownloadItem *failed = AList.Model()->Item(2))
    failed->SetErrorMsg(QStringLiteral("HTTP 404 Not Found"));
  AList.TableView()->selectRow(1);
}
} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: kestrup-skinshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
  QDir().mkpath(out);
  TyaSkinController skins;
  TyaStringList names;
  skins.ToStrings(names);
  if (names.IsEmpty()) {
    fprintf(stderr, "no skins in the program folder\n");
    return 1;
  }
  // The main program's element of App.xml, as the program file "kestrup" finds it.
  AppInfo().SetName(QStringLiteral("Kestrup"));
  AppInfo().Read();
  TyaDownloadSettings settings;
  settings.Read();
  settings.SetLanguage(QStringLiteral("Default"));
  // A steady path, so the pictures change only when the windows do.
  settings.SetSavePath(QStringLiteral("/home/anna/Downloads/Kestrup"));
  bool ok = true;
  // One main window for all pictures: it hosts the process-wide download list.
  TfrmMain main;
  main.resize(1000, 620);
  main.SetStartUrl(QStringLiteral("http://127.0.0.1:8080/gallery/"));
  main.show();
  for (int i = 0; i < names.Count(); ++i) {
    const QString skin = names.Strings(i);
    skins.ChangeSkin(i);
    settings.SetSkinName(skin);
    const QString prefix = out + skin.toLower() + QLatin1Char('-');
    if (TfrmDownloadList *list = main.findChild<TfrmDownloadList *>()) {
      FillList(*list, out);
      ok &= Save(&main, prefix + QStringLiteral("main.png"));
    }
    {
      TfrmOption options(settings);
      options.SetSkinNames(names);
      ok &= Save(&options, prefix + QStringLiteral("options-general.png"));
      options.findChild<QTabWidget *>(QStringLiteral("pcMain"))->setCurrentIndex(1);
      ok &= Save(&options, prefix + QStringLiteral("options-hotkeys.png"));
    }
    {
      TfrmDownloadList list;
      FillList(list, out);
      list.resize(900, 220);
      ok &= Save(&list, prefix + QStringLiteral("list.png"));
      QFile::remove(out + QStringLiteral("shots.edl"));
    }
    {
      TaxfrmAbout about;
      ok &= Save(&about, prefix + QStringLiteral("about.png"));
    }
    if (i == 0) {
      LanguageMaster().Load(QStringLiteral("Deutsch"));
      settings.SetLanguage(QStringLiteral("Deutsch"));
      TfrmOption options(settings);
      options.SetSkinNames(names);
      ok &= Save(&options, out + QStringLiteral("options-general-deutsch.png"));
      LanguageMaster().Load(QString());
      settings.SetLanguage(QStringLiteral("Default"));
    }
  }
  return ok ? 0 : 1;
}
