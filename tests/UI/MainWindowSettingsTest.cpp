// What the main window keeps and takes from the settings: the start URL history, the error log,
// the task binding across a restart of the window, short cuts, the bar layout and window size,
// and the banner.
#include "tests/UI/MainWindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include "Lib/Download/yDownload.h"
#include "Lib/core/yApp.h"
#include "Lib/platform/yIniFile.h"
#include "app/uClientMaster.h"
#include "app/uObjectDrawUtils.h"
#include "app/uOptions.h"
#include "app/uUtils.h"
#include "tests/support/Wait.h"

namespace {

QStringList FileLines(const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return {QStringLiteral("<missing>")};
  const QString text = QString::fromUtf8(file.readAll());
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

QStringList HistoryOf(const TfrmMain *AWindow) {
  QStringList items;
  for (int i = 0; i < AWindow->UrlBox()->count(); ++i)
    items.append(AWindow->UrlBox()->itemText(i));
  return items;
}

TEST_F(MainWindowTest, HistoryIsNewestFirstIgnoresLetterCaseAndKeepsSaveUrlListCount) {
  struct Case {
    int SaveUrlListCount;
    QStringList Expected; // AUrlList.txt after the window closed
  };
  const Case cases[] = {{20, {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("old")}},
                        {2, {QStringLiteral("B"), QStringLiteral("A")}},
                        {0, {}}};
  MakeGallery(QStringLiteral("a"), 1, 100);
  MakeGallery(QStringLiteral("b"), 1, 100);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.SaveUrlListCount);
    WriteSettings({QStringLiteral("SaveUrlListCount=%1").arg(c.SaveUrlListCount)});
    FHome.WriteFile(QStringLiteral("AUrlList.txt"), "old\r\n");
    TfrmMain *window = OpenWindow();
    ASSERT_EQ(HistoryOf(window), QStringList{QStringLiteral("old")});
    const QString a = GalleryUrl(QStringLiteral("a"));
    const QString b = GalleryUrl(QStringLiteral("b"));
    ASSERT_TRUE(Download(a));
    ASSERT_TRUE(Download(b));
    // The same URL in other letters is not added again; it keeps its place.
    ASSERT_TRUE(Download(a.toUpper().replace(QStringLiteral("HTTP://"), QStringLiteral("http://"))));
    ASSERT_EQ(HistoryOf(window), (QStringList{b, a, QStringLiteral("old")}));
    CloseWindow();
    FreeClientMaster();
    QStringList expected = c.Expected;
    expected.replaceInStrings(QStringLiteral("A"), a).replaceInStrings(QStringLiteral("B"), b);
    EXPECT_EQ(FileLines(FHome.Path() + QStringLiteral("AUrlList.txt")), expected);
  }
}

// The history keeps where the user went, never a password typed into a start URL.
TEST_F(MainWindowTest, HistoryKeepsNoPassword) {
  TfrmMain *window = OpenWindow();
  window->UrlBox()->insertItem(0, QStringLiteral("http://ann:s3cret@127.0.0.1:1/gallery/"));
  window->UrlBox()->insertItem(0, QStringLiteral("ftp://bob@127.0.0.1:2/pub/"));
  CloseWindow();
  FreeClientMaster();
  EXPECT_EQ(FileLines(FHome.Path() + QStringLiteral("AUrlList.txt")),
            (QStringList{QStringLiteral("ftp://bob@127.0.0.1:2/pub/"),
                         QStringLiteral("http://ann:***@127.0.0.1:1/gallery/")}));
}

TEST_F(MainWindowTest, ErrorLogIsWrittenOnlyWhenOnNewestFirst) {
  const QString missing = FNginx.Url(QStringLiteral("/missing/gone.jpg"));
  MakeGallery(QStringLiteral("broken"), 1, 100, {missing});
  const QString logFile = FHome.Path() + QStringLiteral("Logs.txt");
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    QFile::remove(logFile);
    if (on)
      FHome.WriteFile(QStringLiteral("Logs.txt"), "an earlier day\r\nan earlier error\r\n");
    WriteSettings({QStringLiteral("OutputLog=%1").arg(on ? 1 : 0), QStringLiteral("RetryCount=0")});
    TfrmMain *window = OpenWindow();
    ASSERT_TRUE(Download(GalleryUrl(QStringLiteral("broken"))));
    EXPECT_TRUE(Controller().GetDownloadItem(1)->State() == ypsFailed ||
                Controller().GetDownloadItem(0)->State() == ypsFailed);
    // The end text counts the failure, whether it is logged or not.
    EXPECT_EQ(window->MessageText(), QStringLiteral("1 done, 1 failed"));
    CloseWindow();
    FreeClientMaster();
    if (!on) {
      EXPECT_FALSE(QFile::exists(logFile));
      continue;
    }
    const QStringList lines = FileLines(logFile);
    ASSERT_GE(lines.size(), 4);
    // Date and time, then the message without the URL in front of "#"; the earlier entry last.
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_FALSE(lines[1].contains(missing));
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("an earlier day"), QStringLiteral("an earlier error")}));
  }
}

TEST_F(MainWindowTest, TheCurrentTaskKeepsUrlSavePathAndListAcrossARestart) {
  const QStringList pictures = MakeGallery(QStringLiteral("gallery"), 3, 1000);
  TfrmMain *window = OpenWindow();
  const QString url = GalleryUrl(QStringLiteral("gallery"));
  ASSERT_TRUE(Download(url));
  CloseWindow();
  FreeClientMaster();

  // The task's files: parameter file with URL and save path, the list with a line per item.
  const QString tasks = FHome.Path() + QStringLiteral("Tasks/");
  const TyaIniFile task(tasks + QStringLiteral("Default.tsk"));
  EXPECT_EQ(task.ReadString(QStringLiteral("Default"), QStringLiteral("Url"), QString()), url);
  EXPECT_EQ(task.ReadString(QStringLiteral("Default"), QStringLiteral("SavePath"), QString()), SaveFolder());
  const QStringList lines = FileLines(tasks + QStringLiteral("Default.edl"));
  ASSERT_EQ(lines.size(), 3);
  for (const QString &line : lines)
    EXPECT_TRUE(line.startsWith(QStringLiteral("3<>") + FNginx.Url(QStringLiteral("/gallery/photo-"))))
        << line.toStdString();

  // The next start binds the task again: boxes, list and items.
  window = OpenWindow();
  EXPECT_EQ(window->UrlBox()->currentText(), url);
  EXPECT_EQ(window->SavePathBox()->text(), SaveFolder());
  EXPECT_EQ(ItemStates(), QList<int>(3, ypsFinished));
  EXPECT_EQ(ListView()->model()->rowCount(), 3);
  QStringList urls;
  for (int i = 0; i < Controller().DownloadItemCount(); ++i)
    urls.append(Controller().GetDownloadItem(i)->Url());
  urls.sort();
  QStringList expected;
  for (const QString &name : pictures)
    expected.append(FNginx.Url(QStringLiteral("/gallery/")) + name);
  EXPECT_EQ(urls, expected);
}

TEST_F(MainWindowTest, ACommandLineUrlWinsOverTheTasksUrlAndGivesTheSiteFolder) {
  FHome.WriteFile(QStringLiteral("Tasks/Default.tsk"),
                  "[Default]\r\nUrl=http://127.0.0.1:1/task.html\r\nSavePath=task\r\n");
  FWindow = std::make_unique<TfrmMain>();
  FWindow->SetBannerUrl(QString());
  FWindow->SetStartUrl(QStringLiteral(" http://127.0.0.1:8081/given/page.html "));
  FWindow->show();
  EXPECT_EQ(FWindow->UrlBox()->currentText(), QStringLiteral("http://127.0.0.1:8081/given/page.html"));
  EXPECT_EQ(FWindow->SavePathBox()->text(), QStringLiteral("127.0.0.1:8081"));
  EXPECT_EQ(FWindow->ResolveSavePath(), FHome.Path() + QStringLiteral("Downloads/127.0.0.1:8081"));
  // A host made of dots never leads out of the default save folder.
  FWindow->UrlBox()->setEditText(QStringLiteral("http://../x"));
  EXPECT_EQ(FWindow->SavePathBox()->text(), QStringLiteral("127.0.0.1:8081"));
}

// Site as folder drops the URL's credentials from the save path box, the task and the folder.
TEST_F(MainWindowTest, ASiteFolderNeverHoldsTheUrlsCredentials) {
  MakeGallery(QStringLiteral("gallery"), 2, 100);
  TfrmMain *window = OpenWindow();
  const QString site = QStringLiteral("127.0.0.1:%1").arg(FNginx.Port());
  window->UrlBox()->setEditText(QStringLiteral("http://user:secret@%1/gallery/index.html").arg(site));
  EXPECT_EQ(window->SavePathBox()->text(), site);
  window->Action(ymcDownload)->trigger();
  ASSERT_TRUE(WaitDownloadFinished());
  EXPECT_EQ(QDir(FHome.Path() + QStringLiteral("Downloads")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{site});
  EXPECT_EQ(QDir(FHome.Path() + QStringLiteral("Downloads/") + site).entryList(QDir::Files).size(), 2);
  CloseWindow();
  const TyaIniFile task(FHome.Path() + QStringLiteral("Tasks/Default.tsk"));
  EXPECT_EQ(task.ReadString(QStringLiteral("Default"), QStringLiteral("SavePath"), QString()), site);
}

// The button beside the start URL shows web and FTP addresses in the browser, completed as the
// Download command completes them; anything else is refused in the message panel.
TEST_F(MainWindowTest, TheOpenUrlButtonOpensOnlyWebAndFtpAddresses) {
  const QString refused = QStringLiteral("Only http, https and ftp addresses open in the browser.");
  const struct {
    const char *Text;
    const char *Opened; // nullptr: refused
  } cases[] = {{"https://h.test/page?a=1", "https://h.test/page?a=1"},
               {"www.h.test/x", "http://www.h.test/x"},
               {"ftp://files.test/pub/", "ftp://files.test/pub/"},
               {"/etc/passwd", nullptr},
               {"file:///etc/passwd", nullptr},
               {"javascript:alert(1)", nullptr},
               {"mailto:a@b.test", nullptr},
               {"", nullptr}};
  TfrmMain *window = OpenWindow();
  auto *button = window->findChild<QToolButton *>(QStringLiteral("btnOpenUrl"));
  ASSERT_NE(button, nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    FOpened.clear();
    window->UrlBox()->setEditText(QLatin1String(c.Text));
    button->click();
    EXPECT_EQ(FOpened, c.Opened ? QStringList{QLatin1String(c.Opened)} : QStringList());
    if (!c.Opened)
      EXPECT_EQ(window->MessageText(), refused);
  }
}

TEST_F(MainWindowTest, ShortCutsComeFromTheSettingsAndATextThatDoesNotConvertGivesNone) {
  WriteSettings({QStringLiteral("[ShortCuts]"), QStringLiteral("Download=Ctrl+D"), QStringLiteral("Stop=Bogus+Key"),
                 QStringLiteral("OpenFolder="), QStringLiteral("URLCapture=F9")});
  TfrmMain *window = OpenWindow();
  EXPECT_EQ(window->Action(ymcDownload)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
  EXPECT_TRUE(window->Action(ymcStop)->shortcut().isEmpty());
  EXPECT_TRUE(window->Action(ymcOpenFolder)->shortcut().isEmpty());
  EXPECT_EQ(window->Action(ymcURLCapture)->shortcut(), QKeySequence(Qt::Key_F9));
  EXPECT_EQ(window->Action(ymcOptions)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(window->Action(ymcHelp)->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainWindowTest, LayoutAndWindowSizeFollowSaveUIAndTheSetVerRule) {
  const QString appVer = AppInfo().SetVer();
  struct Case {
    QString SaveUI;
    QString SetVer;
    bool Restored;
  };
  const Case cases[] = {{QStringLiteral("1"), appVer, true},
                        {QStringLiteral("1"), appVer + QStringLiteral("-older"), false},
                        {QStringLiteral("0"), appVer, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.SetVer.toStdString() + " SaveUI=" + c.SaveUI.toStdString());
    // A window that hid its tool bar and was resized saves both, whatever SaveUI says.
    WriteSettings({QStringLiteral("SaveUI=0")});
    TfrmMain *window = OpenWindow();
    window->findChild<QToolBar *>(QStringLiteral("tbMain"))->hide();
    window->resize(760, 600);
    CloseWindow();
    FreeClientMaster();
    TyaIniFile saved(FHome.Path() + QStringLiteral("Settings.ini"));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("Default"), QStringLiteral("MainWidth"), 0), 760);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("Default"), QStringLiteral("MainHeight"), 0), 600);
    ASSERT_TRUE(QFile::exists(FHome.Path() + QStringLiteral("UISys.ini")));

    WriteSettings({QStringLiteral("SaveUI=") + c.SaveUI, QStringLiteral("SetVer=") + c.SetVer,
                   QStringLiteral("MainWidth=760"), QStringLiteral("MainHeight=600")});
    window = OpenWindow();
    EXPECT_EQ(window->findChild<QToolBar *>(QStringLiteral("tbMain"))->isHidden(), c.Restored);
    EXPECT_EQ(window->size() == QSize(760, 600), c.SaveUI == QLatin1String("1"));
    // A mark of another version is replaced, so the next run loads this run's layout.
    EXPECT_EQ(ClientMaster().Settings().SetVer(), c.SaveUI == QLatin1String("1") ? appVer : c.SetVer);
    CloseWindow();
    FreeClientMaster();
  }
}

TEST_F(MainWindowTest, ALayoutThatCannotBeLoadedIsReportedAndStartUpGoesOn) {
  WriteSettings({QStringLiteral("SaveUI=1"), QStringLiteral("SetVer=") + AppInfo().SetVer()});
  FHome.WriteFile(QStringLiteral("UISys.ini"), "[MainWindow]\r\nState=not a saved layout\r\n");
  TfrmMain *window = OpenWindow();
  EXPECT_EQ(window->StateText(), QStringLiteral("Ready"));
  EXPECT_EQ(window->MessageText(), QStringLiteral("Error loading UI!"));
  EXPECT_FALSE(window->findChild<QToolBar *>(QStringLiteral("tbMain"))->isHidden());
}

TEST_F(MainWindowTest, TheBannerShowsTheServedPageAndAFailureLeavesItBlank) {
  FHome.WriteFile(QStringLiteral("site/banner.html"), "<html><body><b>Kestrup news</b></body></html>");
  FWindow = std::make_unique<TfrmMain>();
  FWindow->SetBannerUrl(FNginx.Url(QStringLiteral("/banner.html")));
  QSignalSpy shown(FWindow.get(), &TfrmMain::bannerShown);
  FWindow->show();
  ASSERT_TRUE(WaitUntil([&] { return shown.count() == 1; }));
  EXPECT_TRUE(FWindow->Banner()->isVisible());
  EXPECT_TRUE(FWindow->Banner()->toPlainText().contains(QStringLiteral("Kestrup news")));
  EXPECT_TRUE(FWindow->Banner()->isReadOnly());
  CloseWindow();

  FWindow = std::make_unique<TfrmMain>();
  FWindow->SetBannerUrl(FNginx.Url(QStringLiteral("/missing/banner.html")));
  FWindow->show();
  // The window is usable at once; the failed fetch ends and leaves the banner hidden.
  EXPECT_EQ(FWindow->StateText(), QStringLiteral("Ready"));
  CloseWindow();
  EXPECT_EQ(shown.count(), 1);
}

} // namespace

namespace {

TEST_F(MainWindowTest, ALanguageSwitchRetranslatesTheOpenWindowsAtOnce) {
  FHome.WriteFile(QStringLiteral("Languages/Test.en"),
                  "[Language]\nTitle=Test\n[Res]\nrsDownload=Herunterladen\nrsGeneral=Allgemein\n"
                  "rsStartSelected=Beginnen\nrsItemDisplayUrl=Adresse\n");
  FHome.WriteFile(QStringLiteral("Languages/Default.en"), "[Language]\nTitle=English\n[Res]\n");
  TfrmMain *window = OpenWindow();
  ASSERT_EQ(window->Action(ymcDownload)->text(), QStringLiteral("Download"));
  ClientMaster().Settings().SetLanguage(QStringLiteral("Test"));
  ClientMaster().Settings().Change();
  EXPECT_EQ(window->Action(ymcDownload)->text(), QStringLiteral("Herunterladen"));
  EXPECT_EQ(window->Action(ymcStartSelected)->text(), QStringLiteral("Beginnen"));
  EXPECT_EQ(window->findChild<QGroupBox *>(QStringLiteral("gbGeneral"))->title(), QStringLiteral("Allgemein"));
  // The download list re-translates with it; a text the language lacks stays the built-in one.
  EXPECT_EQ(ListView()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Adresse"));
  EXPECT_EQ(window->Action(ymcStop)->text(), QStringLiteral("Stop"));
  ClientMaster().Settings().SetLanguage(QString());
  ClientMaster().Settings().Change();
  EXPECT_EQ(window->Action(ymcDownload)->text(), QStringLiteral("Download"));
}

// A hand-edited settings file or language file cannot blow the window up: its size stays within
// the screen, a huge font size is clamped, a very long caption is cut short of the tool bar.
TEST_F(MainWindowTest, OversizedValuesStayWithinTheScreenAndTheToolBar) {
  WriteSettings({QStringLiteral("SaveUI=1"), QStringLiteral("MainHeight=99999999"),
                 QStringLiteral("MainWidth=99999999"), QStringLiteral("FontSize=100000")});
  FHome.WriteFile(QStringLiteral("Languages/Default.en"),
                  "[Language]\nTitle=English\n[Res]\nrsDownload=" + QByteArray(5000, 'D') + "\n");
  TfrmMain *window = OpenWindow();
  const QSize screen = window->screen()->availableGeometry().size();
  EXPECT_LE(window->height(), screen.height());
  EXPECT_LE(window->width(), screen.width());
  EXPECT_EQ(window->font().pointSize(), 72);
  const QString caption = window->Action(ymcDownload)->text();
  EXPECT_TRUE(caption.startsWith(QStringLiteral("DDD")) && caption.endsWith(QChar(0x2026))) << caption.toStdString();
  EXPECT_LT(caption.size(), 100);
}

// "Tahoma" where the system has it, else the desktop's font rather than the first font that
// happens to match.
TEST_F(MainWindowTest, ABlankFontNameOrASizeOfZeroGivesTheDefaultFontNinePoints) {
  WriteSettings({QStringLiteral("FontName=   "), QStringLiteral("FontSize=0")});
  TfrmMain *window = OpenWindow();
  EXPECT_EQ(window->font().family(), QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                                         ? QStringLiteral("Tahoma")
                                         : QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
  EXPECT_EQ(window->font().pointSize(), 9);
  ClientMaster().Settings().SetFontName(QStringLiteral("DejaVu Sans"));
  ClientMaster().Settings().SetFontSize(11);
  ClientMaster().Settings().Change();
  EXPECT_EQ(window->font().family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(window->font().pointSize(), 11);
}

TEST_F(MainWindowTest, ASaveFolderThatCannotBeMadeIsReportedAndNothingStarts) {
  MakeGallery(QStringLiteral("gallery"), 2, 100);
  FHome.WriteFile(QStringLiteral("a-file"), "in the way");
  TfrmMain *window = OpenWindow();
  window->UrlBox()->setEditText(GalleryUrl(QStringLiteral("gallery")));
  window->SavePathBox()->setText(FHome.Path() + QStringLiteral("a-file/below"));
  window->Action(ymcOpenFolder)->trigger();
  EXPECT_EQ(FInfos, QStringList{QStringLiteral("Failed to create path!")});
  EXPECT_TRUE(FOpened.isEmpty());

  window->Action(ymcDownload)->trigger();
  ASSERT_TRUE(WaitDownloadFinished());
  EXPECT_EQ(window->MessageText(), QStringLiteral("Failed to create path!"));
  EXPECT_EQ(Controller().DownloadItemCount(), 2);
  EXPECT_EQ(ItemStates(), QList<int>(2, ypsNone));
}

} // namespace

// The settings' skin is applied at the first show, Options opens the dialog with the skins of the
// folder, and its Ok applies a new skin at once; Options and URL Capture wait while a run is on.
TEST_F(MainWindowTest, SkinOptionsAndCaptureCommandsAreWired) {
  FHome.WriteFile(QStringLiteral("Skins/Black.skinres"), "QMainWindow { background: #101010; }");
  FHome.WriteFile(QStringLiteral("Skins/Light.skinres"), "QMainWindow { background: #fafafa; }");
  WriteSettings({QStringLiteral("SkinName=Black")});
  TfrmMain *window = OpenWindow();
  EXPECT_TRUE(qobject_cast<QApplication *>(qApp)->styleSheet().contains(QStringLiteral("#101010")));
  ASSERT_TRUE(window->Action(ymcOptions)->isEnabled());
  ASSERT_TRUE(window->Action(ymcURLCapture)->isEnabled());

  window->Action(ymcOptions)->trigger();
  auto *dialog = window->findChild<TfrmOption *>();
  ASSERT_NE(dialog, nullptr);
  auto *skins = dialog->findChild<QComboBox *>(QStringLiteral("cbbSkinList"));
  ASSERT_NE(skins, nullptr);
  ASSERT_EQ(skins->count(), 2);
  skins->setCurrentIndex(skins->findText(QStringLiteral("Light")));
  auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("btnOk"));
  ASSERT_NE(ok, nullptr);
  ok->click();
  EXPECT_TRUE(
      WaitUntil([] { return qobject_cast<QApplication *>(qApp)->styleSheet().contains(QStringLiteral("#fafafa")); }));
  EXPECT_EQ(ClientMaster().Settings().SkinName(), QStringLiteral("Light"));
  qobject_cast<QApplication *>(qApp)->setStyleSheet(QString());
}

// The run's Stop and the list's Stop Selected are told apart by caption, hint and accessible name
// (as the tool bar shows them to a screen reader); pointing at a command leaves the status bar's
// texts alone, its hint is the tooltip.
TEST_F(MainWindowTest, TheListCommandsAreToldApartFromTheRunsAndHintsStayOffTheStatusBar) {
  TfrmMain *window = OpenWindow();
  const struct {
    TyaMainCommand Command;
    const char *Caption;
    const char *Hint;
  } cases[] = {{ymcStop, "Stop", "Stop the analysis or the download"},
               {ymcStartSelected, "Start Selected", "Start the selected downloads"},
               {ymcStopSelected, "Stop Selected", "Stop the selected downloads"},
               {ymcDeleteSelected, "Delete Selected", "Remove the selected rows from the list"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(window->Action(c.Command)->text(), QLatin1String(c.Caption));
    EXPECT_EQ(window->Action(c.Command)->toolTip(), QLatin1String(c.Hint));
    QWidget *button = window->ToolButton(c.Command);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QLatin1String(c.Caption));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(window->StateText(), QStringLiteral("Ready"));
  }
}

// URL capture where the session cannot serve it (the offscreen platform has no X11) says what
// is missing and keeps the window where it is.
TEST_F(MainWindowTest, UrlCaptureWithoutADesktopServiceSaysWhyAndKeepsTheWindow) {
  TfrmMain *window = OpenWindow();
  window->Action(ymcURLCapture)->trigger();
  EXPECT_FALSE(ObjectDrawHelper()->Enabled());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_EQ(window->MessageText(), QStringLiteral("URL capture needs an X11 desktop, and this session has none."));
}

// With a working service and no tray, capturing puts the window on the task bar; bringing it back
// from there ends capturing, and a picked URL fills the start URL box as the window returns.
TEST_F(MainWindowTest, UrlCaptureWithoutATrayKeepsTheWindowOnTheTaskBar) {
  struct WorkingService : TyaAccessibleService {
    void SetActive(bool) override {}
    bool PointerPos(QPoint &) override { return false; }
    bool ObjectAt(const QPoint &, TyaAccessibleObject &) override { return false; }
    QString WindowTextAt(const QPoint &) override { return QString(); }
  };
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  ObjectDrawHelper()->SetService(std::make_unique<WorkingService>());
  TfrmMain *window = OpenWindow();
  window->Action(ymcURLCapture)->trigger();
  ASSERT_TRUE(ObjectDrawHelper()->Enabled());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMinimized());
  window->showNormal();
  EXPECT_FALSE(ObjectDrawHelper()->Enabled());

  window->Action(ymcURLCapture)->trigger();
  ASSERT_TRUE(window->isMinimized());
  emit ObjectDrawHelper()->urlCaptured(QStringLiteral("http://127.0.0.1:8081/picked/"));
  ObjectDrawHelper()->SetEnabled(false);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_EQ(window->UrlBox()->currentText(), QStringLiteral("http://127.0.0.1:8081/picked/"));
  ObjectDrawHelper()->SetService(CreateAccessibleService());
}
