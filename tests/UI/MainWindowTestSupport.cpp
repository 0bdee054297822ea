#include "tests/UI/MainWindowTestSupport.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QUrl>

#include "Lib/Download/yDownload.h"
#include "Lib/UI/yClientMaster.h"
#include "app/uClientMaster.h"
#include "app/uUtils.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

void MainWindowTest::SetUp() {
  FNginx.SetRoot(FHome.Path() + QStringLiteral("site"));
  QDir().mkpath(FHome.Path() + QStringLiteral("site"));
  ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
  SetConfirmBoxHandler([this](const QString &AText, const QString &) {
    FQuestions.append(AText);
    return FAnswer;
  });
  SetInfoBoxHandler([this](const QString &AText, const QString &) { FInfos.append(AText); });
}

void MainWindowTest::TearDown() {
  if (FWindow)
    CloseWindow();
  FreeClientMaster();
  SetConfirmBoxHandler(nullptr);
  SetInfoBoxHandler(nullptr);
}

void MainWindowTest::WriteSettings(const QStringList &ALines) {
  FHome.WriteFile(
      QStringLiteral("Settings.ini"),
      (QStringLiteral("[Default]\r\n") + ALines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

QStringList MainWindowTest::MakeGallery(const QString &AFolder, int ACount, qint64 ASize,
                                        const QStringList &AExtraLinks) {
  const QString site = FHome.Path() + QStringLiteral("site");
  QStringList names;
  QString page = QStringLiteral("<html><head><title>Gallery</title></head><body>\n");
  for (int i = 0; i < ACount; ++i) {
    const QString name = QStringLiteral("photo-%1.jpg").arg(i + 1);
    WriteTestFile(site, AFolder + QLatin1Char('/') + name, FixtureBytes(ASize, static_cast<quint32>(i + 1)));
    page += QStringLiteral("<a href=\"%1\"><img src=\"%1\"></a>\n").arg(name);
    names.append(name);
  }
  WriteTestFile(site, AFolder + QStringLiteral("/notes.txt"), "not a picture");
  page += QStringLiteral("<a href=\"notes.txt\">notes</a> <a href=\"other.html\">more</a>\n");
  for (const QString &link : AExtraLinks)
    page += QStringLiteral("<img src=\"%1\">\n").arg(link);
  page += QStringLiteral("</body></html>\n");
  WriteTestFile(site, AFolder + QStringLiteral("/index.html"), page.toUtf8());
  WriteTestFile(site, AFolder + QStringLiteral("/other.html"), "<html><body><img src=\"elsewhere.jpg\"></body></html>");
  names.sort();
  return names;
}

QString MainWindowTest::GalleryUrl(const QString &AFolder, const QString &APrefix) const {
  return FNginx.Url(APrefix + QLatin1Char('/') + AFolder + QStringLiteral("/index.html"));
}

TfrmMain *MainWindowTest::OpenWindow() {
  FWindow = std::make_unique<TfrmMain>();
  FWindow->SetBannerUrl(QString());
  FWindow->SetShellOpen([this](const QUrl &AUrl) { FOpened.append(AUrl.toString()); });
  FWindow->show();
  return FWindow.get();
}

::testing::AssertionResult MainWindowTest::Download(const QString &AUrl) {
  FWindow->UrlBox()->setEditText(AUrl);
  FWindow->SavePathBox()->setText(SaveFolder());
  if (!FWindow->Action(ymcDownload)->isEnabled())
    return ::testing::AssertionFailure() << "Download is disabled";
  FWindow->Action(ymcDownload)->trigger();
  return WaitDownloadFinished();
}

::testing::AssertionResult MainWindowTest::WaitDownloadFinished() {
  const bool ended = WaitUntil(
      [this] {
        return FWindow->RunMode() == yrmIdle && Controller().State() != yosStart &&
               Controller().Helper().ClientManager().LiveCount() == 0;
      },
      60000);
  if (!ended)
    return ::testing::AssertionFailure() << "still running: " << FWindow->StateText().toStdString() << " / "
                                         << FWindow->MessageText().toStdString();
  return ::testing::AssertionSuccess();
}

void MainWindowTest::CloseWindow() {
  const bool answer = FAnswer;
  FAnswer = true;
  FWindow->close();
  EXPECT_TRUE(WaitUntil([this] { return FWindow->ShutdownDone(); }, 30000));
  FAnswer = answer;
  FWindow.reset();
}

QStringList MainWindowTest::SavedFiles() const {
  QStringList files;
  QDirIterator it(SaveFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    files.append(QDir(SaveFolder()).relativeFilePath(it.next()));
  files.sort();
  return files;
}

::testing::AssertionResult MainWindowTest::SavedExactly(const QString &AFolder, const QStringList &ANames) const {
  if (SavedFiles() != ANames)
    return ::testing::AssertionFailure() << "saved: " << SavedFiles().join(QLatin1Char(' ')).toStdString()
                                         << ", expected: " << ANames.join(QLatin1Char(' ')).toStdString();
  const QString site = FHome.Path() + QStringLiteral("site/") + AFolder + QLatin1Char('/');
  for (const QString &name : ANames) {
    if (FileSha256(SaveFolder() + QLatin1Char('/') + name) != FileSha256(site + name))
      return ::testing::AssertionFailure() << name.toStdString() << " differs from the served file";
  }
  return ::testing::AssertionSuccess();
}

TyaDownloadController &MainWindowTest::Controller() const { return ClientMaster().DownloadController(); }

QTableView *MainWindowTest::ListView() const { return FWindow->findChild<QTableView *>(); }

void MainWindowTest::SelectRows(const QList<int> &ARows) const {
  QTableView *view = ListView();
  view->clearSelection();
  for (int row : ARows)
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QList<int> MainWindowTest::ItemStates() const {
  QList<int> states;
  for (int i = 0; i < Controller().DownloadItemCount(); ++i)
    states.append(Controller().GetDownloadItem(i)->State());
  return states;
}
