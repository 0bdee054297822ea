#include "app/uMain.h"

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yDownload.h"
#include "Lib/Download/yEngineBridge.h"
#include "Lib/Download/yFindFilter.h"
#include "Lib/Download/yPartFile.h"
#include "Lib/Download/yRunTotals.h"
#include "Lib/Download/ySegmentMap.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/Download/yUrlUtils.h"
#include "Lib/UI/yCommonMaster.h"
#include "Lib/UI/ySkin.h"
#include "Lib/core/yApp.h"
#include "Lib/core/yLanguage.h"
#include "Lib/platform/yAtomicFile.h"
#include "Lib/platform/yCappedBuffer.h"
#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yHttpClient.h"
#include "Lib/platform/yIniFile.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yStringList.h"
#include "Lib/platform/yThread.h"
#include "app/uClientMaster.h"
#include "app/uDownloadList.h"
#include "app/uObjectDrawUtils.h"
#include "app/uOptions.h"
#include "app/uReviewModel.h"
#include "app/uReviewPane.h"
#include "app/uRun.h"
#include "app/uTableViewUtils.h"
#include "app/uUtils.h"
#include "app/yTask.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStringDecoder>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

static void InitCommandIcons() { Q_INIT_RESOURCE(commands); }

namespace {

// How long closing waits for the engines' threads before it saves and closes anyway.
constexpr int cShutdownMaxMs = 30000;
// The status bar follows the download list at most this often: repainting it for every file
// would take the main thread from the transfers, which hand their reports to it.
constexpr int cProgressRefreshMs = 250;
// The task is saved this long after the last change, and changes that keep coming (a running
// download) delay it by no more than the longer time.
constexpr int cAutoSaveDelayMs = 2000;
constexpr int cAutoSaveMaxDelayMs = 10000;
// A translated caption longer than this (in average characters) is cut, so it cannot push the
// other commands off the tool bar.
constexpr int cMaxCaptionChars = 24;
// The banner is a small page; anything larger is not shown.
constexpr qint64 cBannerMaxBytes = 512 * 1024;
constexpr int cBannerTimeOutMs = 15000;
const char *const cLayoutSection = "MainWindow";
const char *const cLayoutState = "State";
const char *const cLayoutColumns = "Columns";

struct TyaCommandInfo {
  const char *Name;      // the item's object name
  const char *ThemeIcon; // freedesktop icon name
  const char *Icon;      // the program's own drawing
};

const TyaCommandInfo cCommands[ymcCount] = {
    {"dbbExit", "application-exit", "exit"},
    {"dbbDownload", "go-down", "download"},
    {"dbbStop", "process-stop", "stop"},
    {"dbbURLCapture", "insert-link", "url-capture"},
    {"dbbOpenFolder", "folder-open", "open-folder"},
    {"dbbOptions", "preferences-system", "options"},
    {"dbbHelp", "help-contents", "help"},
    {"dbbHome", "go-home", "home"},
    {"dbbAbout", "help-about", "about"},
    {"dbbRestartAll", "view-refresh", "restart-all"},
    {"dbbStartSelected", "media-playback-start", "start-selected"},
    {"dbbStopSelected", "media-playback-pause", "stop-selected"},
    {"dbbDeleteSelected", "edit-delete", "delete-selected"},
    {"dbbFind", "edit-find", "find"},
};

// The banner view: shows the page's text and loads nothing else (no images, no local files).
class TyaBannerView : public QTextBrowser {
public:
  using QTextBrowser::QTextBrowser;
  QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// AText cut with "…" when it is wider than cMaxCaptionChars characters of AFont.
QString CaptionText(const QString &AText, const QFont &AFont) {
  const QFontMetrics metrics(AFont);
  return metrics.elidedText(AText, Qt::ElideRight, metrics.averageCharWidth() * cMaxCaptionChars);
}

} // namespace

// Fetches the banner page in a worker thread with the program's HTTP client. It frees itself
// when done; its end is reported in the main thread to whoever still listens.
class TyaBannerLoader : public TyaBaseThread {
public:
  using TyaReceiver = std::shared_ptr<TfrmMain *>;

  explicit TyaBannerLoader(const QString &AUrl) : FUrl(AUrl) {
    SetFreeOnTerminate(true);
    FHttp.SetReadTimeOut(cBannerTimeOutMs);
  }
  // Any thread.
  void Abort() {
    Terminate();
    FHttp.Abort();
  }
  // Valid in OnTerminate: the decoded page, empty on any failure.
  const QString &Page() const { return FPage; }

protected:
  void Execute() override {
    TyaCappedBuffer body(cBannerMaxBytes);
    body.open(QIODevice::WriteOnly);
    if (!FHttp.Get(FUrl, &body) || FHttp.ResponseCode() != 200 || Terminated())
      return;
    QStringDecoder decoder = QStringDecoder::decoderForHtml(body.data());
    if (!decoder.isValid())
      decoder = QStringDecoder(QStringDecoder::Utf8);
    FPage = decoder.decode(body.data());
  }

private:
  QString FUrl;
  TyaHttpClient FHttp;
  QString FPage;
};

QIcon CommandIcon(TyaMainCommand ACommand) {
  InitCommandIcons();
  const TyaCommandInfo &info = cCommands[ACommand];
  const QIcon own(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(info.Icon)));
  return QIcon::fromTheme(QLatin1String(info.ThemeIcon), own);
}

// ---------------------------------------------------------------------------------------------
// Creation

TfrmMain::TfrmMain(QWidget *AParent)
    : QMainWindow(AParent), FShellOpen([](const QUrl &AUrl) { QDesktopServices::openUrl(AUrl); }) {
  InitCommandIcons();
  // The window starts whole with a damaged App.xml: it is kept aside and named at the first show.
  TyaAppInfo::SetKeepDamagedFileAside(true);
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Kestrup"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/kestrup.svg")));
  // Wide enough for the list's progress column beside the URLs.
  resize(964, 620);

  CreateActions();
  CreateMenus();
  CreateToolBar();

  auto *central = new QWidget(this);
  central->setObjectName(QStringLiteral("Panel3"));
  auto *outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  wbX = new TyaBannerView(central);
  wbX->setObjectName(QStringLiteral("wbX"));
  wbX->setFixedHeight(71);
  wbX->setFrameShape(QFrame::NoFrame);
  wbX->setReadOnly(true);
  wbX->setOpenLinks(false);
  wbX->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  wbX->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  wbX->hide();
  connect(wbX, &QTextBrowser::anchorClicked, this, [this](const QUrl &AUrl) {
    if (AUrl.scheme() == QLatin1String("http") || AUrl.scheme() == QLatin1String("https"))
      FShellOpen(AUrl);
  });
  outer->addWidget(wbX);

  auto *body = new QWidget(central);
  auto *bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 4, 0);
  bodyLayout->setSpacing(4);
  CreateNavigation(body);
  bodyLayout->addWidget(dxNavBarX);
  auto *client = new QWidget(body);
  client->setObjectName(QStringLiteral("pnlClient"));
  auto *clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(0, 4, 0, 4);
  clientLayout->addWidget(CreateGeneralBox());
  gbDownloadList = new QGroupBox(client);
  gbDownloadList->setObjectName(QStringLiteral("gbDownloadList"));
  auto *listLayout = new QVBoxLayout(gbDownloadList);
  listLayout->setContentsMargins(4, 4, 4, 4);
  clientLayout->addWidget(gbDownloadList, 1);
  bodyLayout->addWidget(client, 1);
  outer->addWidget(body, 1);
  setCentralWidget(central);

  CreateStatusBar();

  // FormCreate, in the order of the workflow: engines, status, settings, look, tray.
  BindEngines();
  FSkinController = std::make_unique<TyaSkinController>();
  BindUrlCapture();
  SetRunMode(yrmIdle);
  Settings().SetOnChange([this](TyaDownloadSettings *) { ApplySettings(); });
  RestoreWindowSize();
  LoadUILayout();
  ApplyShortCuts();
  HideProgress();
  ApplyCaptions();

  TimerX = new QTimer(this);
  TimerX->setInterval(1000);
  connect(TimerX, &QTimer::timeout, this, &TfrmMain::RefreshProgress);
  TimerX->start();
  FProgressRefresh = new QTimer(this);
  FProgressRefresh->setSingleShot(true);
  FProgressRefresh->setInterval(cProgressRefreshMs);
  connect(FProgressRefresh, &QTimer::timeout, this, &TfrmMain::RefreshProgress);
  FCloseGuard = new QTimer(this);
  FCloseGuard->setSingleShot(true);
  FCloseGuard->setInterval(cShutdownMaxMs);
  connect(FCloseGuard, &QTimer::timeout, this, [this] {
    FinishClosing();
    close();
  });
  FAutoSaveTimer = new QTimer(this);
  FAutoSaveTimer->setSingleShot(true);
  connect(FAutoSaveTimer, &QTimer::timeout, this, &TfrmMain::AutoSave);
  TyaDownloadBridge &list = ClientMaster().DownloadBridge();
  connect(&list, &TyaDownloadBridge::itemAdded, this, &TfrmMain::ScheduleAutoSave);
  connect(&list, &TyaDownloadBridge::itemRemoved, this, &TfrmMain::ScheduleAutoSave);
  connect(&list, &TyaDownloadBridge::itemsReset, this, &TfrmMain::ScheduleAutoSave);
  connect(&list, &TyaDownloadBridge::itemChanged, this, &TfrmMain::ScheduleAutoSave);
  connect(cbAUrl, &QComboBox::editTextChanged, this, &TfrmMain::ScheduleAutoSave);
  connect(edtSavePath, &QLineEdit::textChanged, this, &TfrmMain::ScheduleAutoSave);

  CreateTray();
}

TfrmMain::~TfrmMain() {
  // FormDestroy: what the window keeps between runs, unless closing saved it already.
  if (!ShutdownDone()) {
    StoreWindowSize();
    SaveUILayout();
    SaveAutoUrlList();
  }
  if (FBanner) {
    *FBanner = nullptr;
    FBannerLoader->Abort();
  }
  auto &master = ClientMaster();
  master.Settings().SetOnChange(nullptr);
  master.TaskManager().SetOnDataChanged(nullptr);
  master.TaskManager().SetOnBeforeSave(nullptr);
  delete FAnalysisBridge;
  FAnalysisBridge = nullptr;
  if (FAnalysis)
    FAnalysis->Stop();
}

void TfrmMain::CreateActions() {
  for (int i = 0; i < ymcCount; ++i) {
    auto *action = new QAction(CommandIcon(TyaMainCommand(i)), QString(), this);
    action->setObjectName(QLatin1String(cCommands[i].Name));
    FActions[i] = action;
  }
  FActions[ymcHelp]->setShortcut(QKeySequence(Qt::Key_F1));
  // The hint of About keeps its design text.
  FActions[ymcAbout]->setToolTip(QStringLiteral("About"));
  connect(FActions[ymcDownload], &QAction::triggered, this, &TfrmMain::dbbDownloadClick);
  connect(FActions[ymcStop], &QAction::triggered, this, &TfrmMain::dbbStopClick);
  connect(FActions[ymcRestartAll], &QAction::triggered, this, &TfrmMain::dbbRestartAllClick);
  connect(FActions[ymcStartSelected], &QAction::triggered, this, &TfrmMain::dbbStartSelectedClick);
  connect(FActions[ymcStopSelected], &QAction::triggered, this, &TfrmMain::dbbStopSelectedClick);
  connect(FActions[ymcDeleteSelected], &QAction::triggered, this, &TfrmMain::dbbDeleteSelectedClick);
  connect(FActions[ymcOpenFolder], &QAction::triggered, this, &TfrmMain::dbbOpenFolderClick);
  connect(FActions[ymcFind], &QAction::triggered, this, [this] {
    if (FRunMode == yrmIdle)
      StartReview(true);
  });
  connect(FActions[ymcExit], &QAction::triggered, this, &QWidget::close);
  connect(FActions[ymcHelp], &QAction::triggered, this, [] { CommonMaster().DoHelp(); });
  connect(FActions[ymcHome], &QAction::triggered, this, [] { CommonMaster().DoGotoHomePage(); });
  connect(FActions[ymcAbout], &QAction::triggered, this, [this] { CommonMaster().DoAbout(this); });
  connect(FActions[ymcOptions], &QAction::triggered, this, &TfrmMain::ShowOptions);
  connect(FActions[ymcURLCapture], &QAction::triggered, this, [] { ObjectDrawHelper()->ToggleUrlCapture(); });
}

void TfrmMain::CreateMenus() {
  menuBar()->setObjectName(QStringLiteral("dbmXBarFile"));
  bsiFile = menuBar()->addMenu(QString());
  bsiFile->setObjectName(QStringLiteral("bsiFile"));
  bsiFile->addActions({FActions[ymcDownload], FActions[ymcFind], FActions[ymcStop]});
  bsiFile->addSeparator();
  bsiFile->addActions({FActions[ymcURLCapture], FActions[ymcOpenFolder]});
  bsiFile->addSeparator();
  bsiFile->addActions({FActions[ymcOptions], FActions[ymcExit]});
  bsiHelp = menuBar()->addMenu(QString());
  bsiHelp->setObjectName(QStringLiteral("bsiHelp"));
  bsiHelp->addActions({FActions[ymcHelp], FActions[ymcHome], FActions[ymcAbout]});
}

void TfrmMain::CreateToolBar() {
  tbMain = addToolBar(QString());
  tbMain->setObjectName(QStringLiteral("tbMain"));
  tbMain->setIconSize(QSize(24, 24));
  tbMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  tbMain->addActions({FActions[ymcDownload], FActions[ymcFind], FActions[ymcStop]});
  tbMain->addSeparator();
  tbMain->addActions(
      {FActions[ymcRestartAll], FActions[ymcStartSelected], FActions[ymcStopSelected], FActions[ymcDeleteSelected]});
  tbMain->addSeparator();
  tbMain->addActions({FActions[ymcURLCapture], FActions[ymcOpenFolder]});
  tbMain->addSeparator();
  tbMain->addAction(FActions[ymcOptions]);
}

void TfrmMain::CreateNavigation(QWidget *AParent) {
  dxNavBarX = new QWidget(AParent);
  dxNavBarX->setObjectName(QStringLiteral("dxNavBarX"));
  dxNavBarX->setFixedWidth(169);
  auto *layout = new QVBoxLayout(dxNavBarX);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  dbgQuickLaunch = new QLabel(dxNavBarX);
  dbgQuickLaunch->setObjectName(QStringLiteral("dbgQuickLaunch"));
  QFont headerFont = dbgQuickLaunch->font();
  headerFont.setBold(true);
  dbgQuickLaunch->setFont(headerFont);
  dbgQuickLaunch->setMargin(6);
  dbgQuickLaunch->setAutoFillBackground(true);
  dbgQuickLaunch->setBackgroundRole(QPalette::Button);
  layout->addWidget(dbgQuickLaunch);

  auto *items = new QWidget(dxNavBarX);
  items->setObjectName(QStringLiteral("dxNavBarXItems"));
  items->setAutoFillBackground(true);
  items->setBackgroundRole(QPalette::Base);
  auto *itemsLayout = new QVBoxLayout(items);
  itemsLayout->setContentsMargins(4, 8, 4, 8);
  itemsLayout->setSpacing(8);
  const auto largeButton = [items, itemsLayout](const char *AName, QAction *AAction) {
    auto *button = new QToolButton(items);
    button->setObjectName(QLatin1String(AName));
    button->setDefaultAction(AAction);
    button->setIconSize(QSize(64, 64));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    itemsLayout->addWidget(button);
    return button;
  };
  nbiDownload = largeButton("nbiDownload", FActions[ymcDownload]);
  nbiFind = largeButton("nbiFind", FActions[ymcFind]);
  nbiUrlCapture = largeButton("nbiUrlCapture", FActions[ymcURLCapture]);
  nbiOpenFolder = largeButton("nbiOpenFolder", FActions[ymcOpenFolder]);
  itemsLayout->addStretch(1);
  layout->addWidget(items, 1);
}

QWidget *TfrmMain::CreateGeneralBox() {
  gbGeneral = new QGroupBox;
  gbGeneral->setObjectName(QStringLiteral("gbGeneral"));
  auto *grid = new QGridLayout(gbGeneral);
  grid->setContentsMargins(8, 6, 8, 6);

  lblWebsite = new QLabel(gbGeneral);
  lblWebsite->setObjectName(QStringLiteral("lblWebsite"));
  lblWebsite->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  cbAUrl = new QComboBox(gbGeneral);
  cbAUrl->setObjectName(QStringLiteral("cbAUrl"));
  cbAUrl->setEditable(true);
  cbAUrl->setInsertPolicy(QComboBox::NoInsert);
  cbAUrl->setMaxVisibleItems(16);
  cbAUrl->setMinimumWidth(300);
  cbAUrl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  lblWebsite->setBuddy(cbAUrl);
  connect(cbAUrl, &QComboBox::currentTextChanged, this, &TfrmMain::UrlTextChanged);
  connect(cbAUrl->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (FActions[ymcDownload]->isEnabled())
      FActions[ymcDownload]->trigger();
  });
  btnOpenUrl = new QToolButton(gbGeneral);
  btnOpenUrl->setObjectName(QStringLiteral("btnOpenUrl"));
  btnOpenUrl->setIcon(
      QIcon::fromTheme(QStringLiteral("internet-web-browser"), QIcon(QStringLiteral(":/icons/open-url.svg"))));
  connect(btnOpenUrl, &QToolButton::clicked, this, [this] {
    // Only a web or FTP address goes to the desktop: a path or another scheme would start
    // whatever program is bound to it.
    const QString url = TypedStartUrl();
    if (CheckStartUrl(url).isEmpty())
      FShellOpen(QUrl(url));
    else
      ShowMessageText(GetLangStr(QStringLiteral("rsOpenUrlRefused"),
                                 QStringLiteral("Only http, https and ftp addresses open in the browser.")));
  });

  lblSavePath = new QLabel(gbGeneral);
  lblSavePath->setObjectName(QStringLiteral("lblSavePath"));
  lblSavePath->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edtSavePath = new QLineEdit(gbGeneral);
  edtSavePath->setObjectName(QStringLiteral("edtSavePath"));
  lblSavePath->setBuddy(edtSavePath);
  btnSavePath = new QToolButton(gbGeneral);
  btnSavePath->setObjectName(QStringLiteral("btnSavePath"));
  btnSavePath->setText(QStringLiteral("..."));
  connect(btnSavePath, &QToolButton::clicked, this, &TfrmMain::PickSaveFolder);

  grid->addWidget(lblWebsite, 0, 0);
  grid->addWidget(cbAUrl, 0, 1);
  grid->addWidget(btnOpenUrl, 0, 2);
  grid->addWidget(lblSavePath, 1, 0);
  grid->addWidget(edtSavePath, 1, 1);
  grid->addWidget(btnSavePath, 1, 2);
  grid->setColumnStretch(1, 1);
  return gbGeneral;
}

void TfrmMain::CreateStatusBar() {
  statusBar()->setObjectName(QStringLiteral("sbX"));
  FStatePanel = new QLabel(this);
  FStatePanel->setObjectName(QStringLiteral("sbXState"));
  FStatePanel->setMinimumWidth(100);
  FMessagePanel = new QLabel(this);
  FMessagePanel->setObjectName(QStringLiteral("sbXMessage"));
  FMessagePanel->setMinimumWidth(200);
  FMessagePanel->setTextFormat(Qt::PlainText);
  FTotalsPanel = new QLabel(this);
  FTotalsPanel->setObjectName(QStringLiteral("sbXTotals"));
  FTotalsPanel->setTextFormat(Qt::PlainText);
  // Shown from the first download run on.
  FTotalsPanel->hide();
  pbX = new QProgressBar(this);
  pbX->setObjectName(QStringLiteral("pbX"));
  pbX->setFixedWidth(180);
  pbX->setFormat(QStringLiteral("%v / %m"));
  statusBar()->addWidget(FStatePanel);
  statusBar()->addWidget(FMessagePanel, 1);
  statusBar()->addPermanentWidget(FTotalsPanel);
  statusBar()->addPermanentWidget(pbX);
}

void TfrmMain::CreateTray() {
  TrayIconX = new QSystemTrayIcon(windowIcon(), this);
  TrayIconX->setObjectName(QStringLiteral("TrayIconX"));
  TrayIconX->setToolTip(windowTitle());
  FTrayMenu = new QMenu(this);
  FTrayMenu->setObjectName(QStringLiteral("dxRibbonPopupMenuTrayIcon"));
  FTrayMenu->addActions({FActions[ymcOpenFolder], FActions[ymcStop], FActions[ymcURLCapture]});
  FTrayMenu->addSeparator();
  FTrayMenu->addActions({FActions[ymcOptions], FActions[ymcHome], FActions[ymcAbout]});
  FTrayMenu->addSeparator();
  FTrayMenu->addAction(FActions[ymcExit]);
  TrayIconX->setContextMenu(FTrayMenu);
  connect(TrayIconX, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason AReason) { TrayIconActivated(AReason); });
  // ShowTrayIcon: visible until the process ends.
  TrayIconX->show();
}

void TfrmMain::BindEngines() {
  auto &master = ClientMaster();
  TyaDownloadBridge &download = master.DownloadBridge();
  connect(&download, &TyaDownloadBridge::fileDownloaded, this, &TfrmMain::FileSaved);
  connect(&download, &TyaDownloadBridge::allFinished, this, &TfrmMain::DownloadFinished);
  connect(&download, &TyaDownloadBridge::error, this, &TfrmMain::DownloadError);
  connect(&download, &TyaDownloadBridge::stateChanged, this,
          [this](TyaObjectState AState) { DownloadStateChanged(AState == yosStart); });
  connect(&download, &TyaDownloadBridge::idle, this, &TfrmMain::EnginesStopped);
  // The progress follows the items' ends and bytes soon; the timer is the fallback of the workflow.
  connect(&download, &TyaDownloadBridge::itemChanged, this, &TfrmMain::ScheduleProgressRefresh);
  connect(&download, &TyaDownloadBridge::progressChanged, this, &TfrmMain::ScheduleProgressRefresh);

  FAnalysis = std::make_unique<TyaAnalysisController>();
  FAnalysisBridge = new TyaAnalysisBridge(*FAnalysis, this);
  // A link that ends in a quote or "#" is a fragment of the page's markup, not a page.
  FAnalysisBridge->SetBeforeAnalysisFilter([](const QString &AUrl) {
    const QString url = AUrl.trimmed();
    return !(url.endsWith(QLatin1Char('"')) || url.endsWith(QLatin1Char('\'')) || url.endsWith(QLatin1Char('#')));
  });
  connect(FAnalysisBridge, &TyaAnalysisBridge::pageReading, this, &TfrmMain::AnalysisPage);
  connect(FAnalysisBridge, &TyaAnalysisBridge::fileFound, this, &TfrmMain::UrlFound);
  connect(FAnalysisBridge, &TyaAnalysisBridge::fileFoundRecord, this, [this](const TyaFoundFile &AFile) {
    if (FReviewRun && FRunMode == yrmAnalysing)
      Review()->AddFile(AFile);
  });
  connect(FAnalysisBridge, &TyaAnalysisBridge::finished, this, &TfrmMain::AnalysisFinished);
  connect(FAnalysisBridge, &TyaAnalysisBridge::error, this, [this](const TyaErrorRecord &AError) {
    LogError(AError.Message);
    // The start page is read first: the run's first error tells why nothing was found.
    if (FFirstAnalysisError.isEmpty())
      FFirstAnalysisError = AError.Message.trimmed();
  });

  master.TaskManager().SetOnDataChanged([this](TyaTaskItem *AItem) { TaskDataChanged(AItem); });
  master.TaskManager().SetOnBeforeSave([this](TyaTaskItem *AItem) { TaskBeforeSave(AItem); });
}

TyaDownloadSettings &TfrmMain::Settings() const { return ClientMaster().Settings(); }

QWidget *TfrmMain::ToolButton(TyaMainCommand ACommand) const { return tbMain->widgetForAction(FActions[ACommand]); }

TfrmDownloadList *TfrmMain::DownloadList() const {
  return ClientMaster().GetClientInstance<TfrmDownloadList>(gbDownloadList);
}

// ---------------------------------------------------------------------------------------------
// First show

void TfrmMain::showEvent(QShowEvent *AEvent) {
  QMainWindow::showEvent(AEvent);
  if (!FShowLoaded)
    FormShow();
}

void TfrmMain::FormShow() {
  FShowLoaded = true;
  // The picture stays up while the window loads its tasks; a step that fails still frees it.
  auto run = std::make_unique<TfrmRun>();
  run->setFont(font());
  run->show();
  run->repaint();
  try {
    LoadUI();
  } catch (const std::exception &AError) {
    ShowMessageText(QString::fromUtf8(AError.what()));
  }
  if (!FStartUrl.isEmpty())
    cbAUrl->setEditText(FStartUrl);
  // The update checker, when installed beside the program; its notice asks through our box.
  FUpdateNotice.SetOnConfirm([](const QString &AText, const QString &ACaption) { return ConfirmBox(AText, ACaption); });
  FUpdateNotice.SetOnOpenUrl([this](const QString &AUrl) { FShellOpen(QUrl(AUrl)); });
  FUpdateNotice.StartUpdater();
}

void TfrmMain::LoadUI() {
  ApplySkin();
  LanguageMaster().Load(Settings().Language());
  ApplyCaptions();
  LoadAutoUrlList();
  ShowBanner();
  ClientMaster().InitTaskManager(Settings().LastTask());
  // Damaged files were set aside or read as far as they go: say which.
  const TyaTaskItem *task = ClientMaster().TaskManager().CurItem();
  ReportFileProblems({AppInfo().ReadProblem(), task ? task->ReadProblem() : QString()});
  TfrmDownloadList *list = DownloadList();
  list->SetPopupActions({FActions[ymcRestartAll], nullptr, FActions[ymcStartSelected], FActions[ymcStopSelected],
                         FActions[ymcDeleteSelected]});
  if (!FColumnState.isEmpty())
    list->SetColumnState(FColumnState);
  list->show();
  ApplyFonts();
  ObjectDrawHelper()->SetDelay(Settings().URLCaptureDelay());
  SetStateText(GetLangStr(QStringLiteral("rsReady"), QStringLiteral("Ready")), 0);
}

void TfrmMain::SetStartUrl(const QString &AUrl) {
  FStartUrl = AUrl.trimmed();
  if (FShowLoaded && !FStartUrl.isEmpty())
    cbAUrl->setEditText(FStartUrl);
}

void TfrmMain::SetBannerUrl(const QString &AUrl) {
  FBannerUrl = AUrl;
  FBannerUrlSet = true;
}

// ---------------------------------------------------------------------------------------------
// Captions, short cuts, fonts, layout

void TfrmMain::ApplyCaptions() {
  struct TyaCaption {
    TyaMainCommand Command;
    const char *Key;
    const char *Text;
    const char *HintKey; // nullptr: the hint keeps its design text
    const char *Hint;
  };
  static const TyaCaption captions[] = {
      {ymcDownload, "rsDownload", "Download", "rsDownloadHint", "Start download"},
      {ymcStop, "rsStop", "Stop", "rsStopHint", "Stop the analysis or the download"},
      {ymcOpenFolder, "rsOpenFolder", "Open Folder", "rsOpenFolderHint", "Open save folder"},
      {ymcOptions, "rsOptions", "Options", "rsOptionsHint", "Options"},
      {ymcHelp, "rsHelp", "Help", "rsHelpHint", "Help"},
      {ymcAbout, "rsAbout", "About", nullptr, nullptr},
      {ymcExit, "rsExit", "Exit", "rsExitHint", "Exit application"},
      {ymcHome, "rsHome", "Home Page", "rsHomeHint", "Morvale home page"},
      {ymcURLCapture, "rsURLCapture", "URL Capture", "rsURLCaptureHint", "URL capture"},
      {ymcRestartAll, "rsRestartAll", "Restart All", "rsRestartAllHint", "Restart All"},
      {ymcStartSelected, "rsStartSelected", "Start Selected", "rsStartSelectedHint", "Start the selected downloads"},
      {ymcStopSelected, "rsStopSelected", "Stop Selected", "rsStopSelectedHint", "Stop the selected downloads"},
      {ymcDeleteSelected, "rsDeleteSelected", "Delete Selected", "rsDeleteSelectedHint",
       "Remove the selected rows from the list"},
      {ymcFind, "rsFind", "Find", "rsFindHint", "Find the page's files and choose which to download"},
  };
  for (const TyaCaption &caption : captions) {
    QAction *action = FActions[caption.Command];
    action->setText(CaptionText(GetLangStr(QLatin1String(caption.Key), QLatin1String(caption.Text)), font()));
    if (caption.HintKey)
      action->setToolTip(GetLangStr(QLatin1String(caption.HintKey), QLatin1String(caption.Hint)));
    // A screen reader names each button by its caption; the tray and the navigation bar share
    // the actions.
    if (QWidget *button = tbMain->widgetForAction(action))
      button->setAccessibleName(action->text());
  }
  lblWebsite->setText(CaptionText(GetLangStr(QStringLiteral("rsSourceWebsite"), QStringLiteral("Website")), font()));
  lblSavePath->setText(CaptionText(GetLangStr(QStringLiteral("rsSavePath"), QStringLiteral("Save path")), font()));
  bsiFile->setTitle(CaptionText(GetLangStr(QStringLiteral("rsTabFile"), QStringLiteral("File")), font()));
  bsiHelp->setTitle(CaptionText(GetLangStr(QStringLiteral("rsHelp"), QStringLiteral("Help")), font()));
  gbGeneral->setTitle(CaptionText(GetLangStr(QStringLiteral("rsGeneral"), QStringLiteral("General")), font()));
  gbDownloadList->setTitle(
      CaptionText(GetLangStr(QStringLiteral("rsDownloadList"), QStringLiteral("Download List")), font()));
  dbgQuickLaunch->setText(
      CaptionText(GetLangStr(QStringLiteral("rsQuickLaunch"), QStringLiteral("Quick Launch")), font()));
  tbMain->setWindowTitle(GetLangStr(QStringLiteral("rsMainToolBar"), QStringLiteral("Main tool bar")));
  btnOpenUrl->setToolTip(
      GetLangStr(QStringLiteral("rsOpenUrlHint"), QStringLiteral("Open the start URL in the browser")));
  btnSavePath->setToolTip(GetLangStr(QStringLiteral("rsSelectFolderHint"), QStringLiteral("Choose the save folder")));
}

void TfrmMain::ApplyShortCuts() {
  const TyaDownloadSettings &settings = Settings();
  FActions[ymcURLCapture]->setShortcut(TextToShortCut(settings.URLCaptureShortCut()));
  FActions[ymcDownload]->setShortcut(TextToShortCut(settings.DownloadShortCut()));
  FActions[ymcStop]->setShortcut(TextToShortCut(settings.StopShortCut()));
  FActions[ymcOpenFolder]->setShortcut(TextToShortCut(settings.OpenFolderShortCut()));
  FActions[ymcOptions]->setShortcut(TextToShortCut(settings.OptionsShortCut()));
  FActions[ymcFind]->setShortcut(TextToShortCut(settings.FindShortCut()));
  ObjectDrawHelper()->SetShortCut(TextToShortCut(settings.URLCaptureShortCut()));
}

void TfrmMain::ApplyFonts() {
  TyaCommonMaster &common = CommonMaster();
  common.SetFontName(Settings().FontName());
  common.SetFontSize(Settings().FontSize());
  QFont windowFont = font();
  windowFont.setFamily(common.FontName());
  windowFont.setPointSize(common.FontSize());
  setFont(windowFont);
  menuBar()->setFont(windowFont);
  tbMain->setFont(windowFont);
}

void TfrmMain::ApplySettings() {
  ApplySkin();
  LanguageMaster().Load(Settings().Language());
  ApplyFonts();
  ApplyShortCuts();
  ObjectDrawHelper()->SetDelay(Settings().URLCaptureDelay());
  // Every open window, the download list among them, re-translates itself.
  BroadcastLanguageChange();
}

void TfrmMain::changeEvent(QEvent *AEvent) {
  QMainWindow::changeEvent(AEvent);
  if (AEvent->type() == QEvent::LanguageChange)
    ApplyCaptions();
  // Brought back from the task bar while capturing: capturing ends.
  if (AEvent->type() == QEvent::WindowStateChange && !isMinimized() && isVisible() && ObjectDrawHelper()->Enabled())
    ObjectDrawHelper()->SetEnabled(false);
  if (AEvent->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable()) {
    // Minimised to the tray; without a tray the window stays on the task bar.
    QTimer::singleShot(0, this, [this] {
      if (isMinimized())
        hide();
    });
  }
}

void TfrmMain::RestoreWindowSize() {
  const TyaDownloadSettings &settings = Settings();
  if (!settings.SaveUI())
    return;
  QSize size = this->size();
  if (settings.MainHeight() > 0)
    size.setHeight(settings.MainHeight());
  if (settings.MainWidth() > 0)
    size.setWidth(settings.MainWidth());
  // Never larger than the screen, whatever the file says.
  if (const QScreen *display = screen())
    size = size.boundedTo(display->availableGeometry().size());
  resize(size);
}

void TfrmMain::StoreWindowSize() {
  Settings().SetMainHeight(height());
  Settings().SetMainWidth(width());
}

void TfrmMain::LoadUILayout() {
  TyaDownloadSettings &settings = Settings();
  if (!settings.SaveUI())
    return;
  if (settings.SetVer().compare(AppInfo().SetVer(), Qt::CaseInsensitive) != 0) {
    // A layout saved by another version is ignored; the next run loads the one saved by this.
    settings.SetSetVer(AppInfo().SetVer());
    return;
  }
  const QString fileName = settings.GetUISysFileName();
  if (!QFileInfo::exists(fileName))
    return;
  const TyaIniFile ini(fileName);
  const QByteArray state = QByteArray::fromBase64(
      ini.ReadString(QLatin1String(cLayoutSection), QLatin1String(cLayoutState), QString()).toLatin1(),
      QByteArray::AbortOnBase64DecodingErrors);
  if (state.isEmpty() || !restoreState(state))
    ShowMessageText(GetLangStr(QStringLiteral("rsErrorLoadingUI"), QStringLiteral("Error loading UI!")));
  // The list's columns, for when the list is made at the first show.
  FColumnState = QByteArray::fromBase64(
      ini.ReadString(QLatin1String(cLayoutSection), QLatin1String(cLayoutColumns), QString()).toLatin1());
}

QString TfrmMain::SaveUILayout() {
  TyaIniFile ini(Settings().GetUISysFileName());
  ini.WriteString(QLatin1String(cLayoutSection), QLatin1String(cLayoutState),
                  QString::fromLatin1(saveState().toBase64()));
  if (FShowLoaded)
    ini.WriteString(QLatin1String(cLayoutSection), QLatin1String(cLayoutColumns),
                    QString::fromLatin1(DownloadList()->ColumnState().toBase64()));
  QString reason;
  return ini.UpdateFile(&reason) ? QString() : FileNotSavedText(ini.FileName(), reason);
}

void TfrmMain::ShowBanner() {
  QString url = FBannerUrl;
  if (!FBannerUrlSet) {
    url = AppInfo().LogoUrl().trimmed();
    if (url.isEmpty() || !TyaAppInfo::CheckUrl(url))
      url = BuiltInSiteUrl() + QStringLiteral("morvale-logo.html");
  }
  if (url.isEmpty())
    return;
  auto *loader = new TyaBannerLoader(url);
  FBanner = std::make_shared<TfrmMain *>(this);
  FBannerLoader = loader;
  loader->SetOnTerminate([receiver = FBanner, loader](TyaBaseThread *) {
    TfrmMain *window = *receiver;
    if (!window)
      return;
    window->FBannerLoader = nullptr;
    window->FBanner.reset();
    if (loader->Page().isEmpty())
      return;
    window->wbX->setHtml(loader->Page());
    window->wbX->show();
    emit window->bannerShown();
  });
  loader->Start();
}

// ---------------------------------------------------------------------------------------------
// Skin, options and URL capture

void TfrmMain::ApplySkin() {
  try {
    FSkinController->ChangeSkin(Settings().SkinName());
  } catch (const TyaSkinError &AError) {
    ShowMessageText(AError.Message());
  }
}

void TfrmMain::ShowOptions() {
  if (FRunMode != yrmIdle)
    return;
  auto *dialog = new TfrmOption(Settings(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  TyaStringList skins;
  FSkinController->ToStrings(skins);
  dialog->SetSkinNames(skins);
  connect(dialog, &TfrmOption::closedWith, this, [this](TfrmOption::TResult AResult) {
    if (AResult == TfrmOption::mrOk)
      ApplySettings();
  });
  connect(dialog, &TfrmOption::urlListCleared, this, &TfrmMain::LoadAutoUrlList);
  dialog->show();
}

void TfrmMain::BindUrlCapture() {
  TyaObjectDrawHelper *capture = ObjectDrawHelper();
  connect(capture, &TyaObjectDrawHelper::urlCaptured, this, [this](const QString &AUrl) { cbAUrl->setEditText(AUrl); });
  connect(capture, &TyaObjectDrawHelper::captureUnavailable, this, &TfrmMain::ShowMessageText);
  connect(capture, &TyaObjectDrawHelper::enabledChanged, this, [this](bool AEnabled) {
    if (!AEnabled) {
      showNormal();
      raise();
      activateWindow();
    } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
      hide();
    } else {
      // Without a tray only the task bar can bring a window back: it stays there.
      showMinimized();
    }
  });
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TfrmMain::SetRunMode(TyaRunMode AValue) {
  const bool changed = FRunMode != AValue;
  FRunMode = AValue;
  const bool idle = AValue == yrmIdle;
  FActions[ymcDownload]->setEnabled(idle);
  FActions[ymcFind]->setEnabled(idle);
  FActions[ymcStop]->setEnabled(AValue == yrmAnalysing || AValue == yrmDownloading);
  FActions[ymcRestartAll]->setEnabled(idle);
  FActions[ymcOptions]->setEnabled(idle);
  FActions[ymcURLCapture]->setEnabled(idle);
  // Selected items may be started, stopped and deleted beside a download, not while the analysis
  // fills the list nor while the engines stop.
  const bool selection = idle || AValue == yrmDownloading;
  FActions[ymcStartSelected]->setEnabled(selection);
  FActions[ymcStopSelected]->setEnabled(selection);
  FActions[ymcDeleteSelected]->setEnabled(selection);
  if (changed)
    emit runModeChanged(AValue);
}

void TfrmMain::SetStateText(const QString &AText, int AIndex) {
  if (AIndex == 0)
    FStatePanel->setText(AText);
  else if (AIndex == 1)
    FMessagePanel->setText(AText);
}

void TfrmMain::ShowMessageText(const QString &AText) {
  // A newer message wins over a file's that waits for the next refresh.
  FFileMessage.clear();
  SetStateText(AText, 1);
}

QString TfrmMain::StateText() const { return FStatePanel->text(); }

QString TfrmMain::MessageText() const { return FMessagePanel->text(); }

void TfrmMain::HideProgress() { pbX->hide(); }

void TfrmMain::ShowProgress() {
  pbX->setValue(0);
  pbX->show();
  FTotalsPanel->show();
  RefreshProgress();
}

void TfrmMain::ScheduleProgressRefresh() {
  if (FRunMode == yrmDownloading && !FProgressRefresh->isActive())
    FProgressRefresh->start();
}

void TfrmMain::RefreshProgress() {
  if (!FFileMessage.isEmpty())
    ShowMessageText(std::exchange(FFileMessage, QString()));
  if (FRunMode != yrmDownloading && !FTotalsPanel->isVisible())
    return;
  const TyaDownloadHelper &helper = ClientMaster().DownloadController().Helper();
  // The run's files: those ended for good, running or queued (a stopped or deleted one leaves it).
  const int ended = helper.EndCount();
  pbX->setRange(0, qMax(1, ended + helper.DownloadingCount() + helper.PendingCount()));
  pbX->setValue(ended);
  FTotalsPanel->setText(TotalsText());
}

QString TfrmMain::TotalsText() const {
  const TyaRunTotals totals = CountRunTotals(ClientMaster().DownloadController().Helper().Items());
  const QString files =
      FormatLangStr(GetLangStr(QStringLiteral("rsTotalsFiles"), QStringLiteral("%s done, %s failed of %s files")),
                    {QString::number(totals.Done), QString::number(totals.Failed), QString::number(totals.Total)});
  const QString bytes = FormatFileSize(totals.Bytes).isEmpty() ? QStringLiteral("0K") : FormatFileSize(totals.Bytes);
  if (FRunMode != yrmDownloading)
    return files + QStringLiteral(" \u00B7 ") + bytes;
  const qint64 left = totals.SecondsLeft();
  const QString speed = FormatFileSize(totals.BytesPerSecond);
  return files + QStringLiteral(" \u00B7 ") +
         FormatLangStr(GetLangStr(QStringLiteral("rsTotalsRate"), QStringLiteral("%s at %s/s, %s left")),
                       {bytes, speed.isEmpty() ? QStringLiteral("0") : speed,
                        left < 0 ? QStringLiteral("-:--") : FormatSeconds(left)});
}

// ---------------------------------------------------------------------------------------------
// The workflow

void TfrmMain::dbbDownloadClick() {
  if (FRunMode != yrmIdle)
    return;
  // With ReviewBeforeDownload the Download command's files stop at the review pane too.
  if (Settings().ReviewBeforeDownload()) {
    StartReview(false);
    return;
  }
  const QString url = AcceptedStartUrl();
  if (url.isEmpty())
    return;
  FReviewRun = false;
  StartAnalyze(url);
}

QString TfrmMain::TypedStartUrl() const {
  QString url = cbAUrl->currentText().trimmed();
  // A bare host ("www.example.com", "example.com/photos") is a web address.
  if (IsBareHostUrl(url))
    url.prepend(QLatin1String("http://"));
  return url;
}

QString TfrmMain::AcceptedStartUrl() {
  const QString url = TypedStartUrl();
  // Nothing starts without a web address: the list, the history and the folders stay as they are.
  if (url.isEmpty()) {
    ShowMessageText(
        GetLangStr(QStringLiteral("rsNoStartUrl"), QStringLiteral("Type the address of a web page first.")));
    return QString();
  }
  if (!CheckStartUrl(url).isEmpty()) {
    ShowMessageText(FormatLangStr(GetLangStr(QStringLiteral("rsNotAStartUrl"),
                                             QStringLiteral("\u201C%s\u201D is no web address: type an http://, "
                                                            "https:// or ftp:// address.")),
                                  {cbAUrl->currentText().trimmed()}));
    return QString();
  }
  return url;
}

TfrmReview *TfrmMain::Review() {
  if (!FReview) {
    FReview = new TfrmReview(this);
    FReview->SetDownloadAllowed(FRunMode == yrmIdle);
    connect(FReview, &TfrmReview::downloadRequested, this, &TfrmMain::DownloadSelected);
    connect(this, &TfrmMain::runModeChanged, FReview,
            [this](TyaRunMode AMode) { FReview->SetDownloadAllowed(AMode == yrmIdle); });
  }
  return FReview;
}

void TfrmMain::StartReview(bool AFindAll) {
  const QString url = AcceptedStartUrl();
  if (url.isEmpty())
    return;
  FReviewRun = true;
  FFindAll = AFindAll;
  TfrmReview *review = Review();
  review->Reset();
  review->SetReadTimeOut(Settings().ReadTimeOut());
  review->SetReading(true);
  review->show();
  review->raise();
  StartAnalyze(url);
}

void TfrmMain::ReviewFound() {
  SetRunMode(yrmIdle);
  FReview->SetReading(false);
  if (!FAnalysis->StartPageParsed()) {
    SetStateText(GetLangStr(QStringLiteral("rsRunFailed"), QStringLiteral("Failed.")), 0);
    ShowMessageText(StartPageFailure());
    FReview->SetProblem(StartPageFailure());
    return;
  }
  SetStateText(GetLangStr(QStringLiteral("rsFinished"), QStringLiteral("Finished.")), 0);
  ShowMessageText(FormatLangStr(GetLangStr(QStringLiteral("rsFoundForReview"),
                                           QStringLiteral("%s files found: choose them in the review window")),
                                {QString::number(FReview->Model().rowCount())}));
  FReview->raise();
}

void TfrmMain::DownloadSelected(const QList<TyaFoundFile> &AFiles) {
  if (FRunMode != yrmIdle || AFiles.isEmpty())
    return;
  FReviewRun = false;
  DownloadList()->Reset();
  for (const TyaFoundFile &file : AFiles)
    DownloadList()->AddNewTaskRecord(file.Url, file.Referer, file.Title);
  StartDownload(ydmNormal);
  raise();
  activateWindow();
}

void TfrmMain::StartAnalyze(const QString &AUrl) {
  SetRunMode(yrmAnalysing);
  FAnalysisUrl = AUrl;
  FFirstAnalysisError.clear();
  if (AUrl != cbAUrl->currentText()) {
    // The completed address names the same site: the save path box stays as it is.
    const QSignalBlocker blocker(cbAUrl);
    cbAUrl->setEditText(AUrl);
  }
  AddAutoUrl(AUrl);
  ShowMessageText(GetLangStr(QStringLiteral("rsStartAnalyze"), QStringLiteral("Starting Analyze...")));
  SetStateText(GetLangStr(QStringLiteral("rsAnalysising"), QStringLiteral("Analyzing...")), 0);
  // A review run leaves the download list and its totals alone until its files are chosen.
  if (!FReviewRun) {
    FTotalsPanel->hide();
    DownloadList()->Reset();
  }

  TyaAnalysisInfo &info = FAnalysis->AnalysisInfo();
  info.SetThreadCount(static_cast<quint32>(qMax(1, Settings().AnalysisThreadCount())));
  info.SetMaxDepth(1);
  info.SetFileTypes(FReviewRun && FFindAll ? FindFileTypes() : GetUrlInfo()->GetDefaultFileTypes());
  info.SetReportImageReplies(FReviewRun && FFindAll);
  info.SetReadTimeOut(Settings().AnalyzeReadTimeOut());
  info.SetMaxPageSize(Settings().AnalyzeMaxPageBytes());
  info.SetExtendedLinks(Settings().ExtendedLinks());
  info.SetRenderPages(Settings().RenderPages());
  info.SetRenderTimeOut(Settings().RenderTimeOut());
  FAnalysis->Prepare();
  FAnalysis->Start(AUrl, true);
}

void TfrmMain::AnalysisPage(const QString &AUrl) {
  ShowMessageText(GetLangStr(QStringLiteral("rsAnalysisUrl"), QStringLiteral("Analyzing page: %s"))
                      .replace(QLatin1String("%s"), AUrl));
}

void TfrmMain::UrlFound(const QString &AUrl, const QString &AReferer, const QString &ATitle) {
  if (!FReviewRun)
    DownloadList()->AddNewTaskRecord(AUrl, AReferer, ATitle);
}

bool TfrmMain::ForceSaveFolder(QString &AFolder) const {
  AFolder = ResolveSavePath().trimmed();
  return !AFolder.isEmpty() && QDir().mkpath(AFolder);
}

QString TfrmMain::ResolveSavePath() const {
  QString base = Settings().SavePath().trimmed();
  if (base.isEmpty())
    base = Settings().GetDefSavePath();
  return GetFullSavePath(edtSavePath->text(), base);
}

bool TfrmMain::CanDownload() {
  // An empty list makes no folder.
  if (ClientMaster().DownloadController().DownloadItemCount() == 0)
    return false;
  QString folder;
  if (!ForceSaveFolder(folder)) {
    ShowMessageText(GetLangStr(QStringLiteral("rsFailedCreateSavePath"), QStringLiteral("Failed to create path!")));
    return false;
  }
  return true;
}

void TfrmMain::PrepareDownload() {
  SetRunMode(yrmDownloading);
  TyaDownloadControllerInfo &info = ClientMaster().DownloadController().DownloadInfo();
  const TyaDownloadSettings &settings = Settings();
  info.SetDownloadThreadCount(static_cast<quint32>(qMax(1, settings.DownloadCount())));
  info.SetPerThreadCount(static_cast<quint32>(qBound(1, settings.PerThreadCount(), 10)));
  info.SetOutputPath(ResolveSavePath().trimmed());
  info.SetRetryCount(settings.RetryCount());
  info.SetReadTimeOut(settings.ReadTimeOut());
  info.SetMaxRetryAfter(settings.MaxRetryAfter());
  info.SetMaxPerHost(static_cast<quint32>(qMax(0, settings.MaxPerHost())));
  info.SetSkipDownloaded(settings.SkipDownloaded());
  TyaPartFile::SetKeepDays(settings.KeepPartDays());
}

void TfrmMain::StartDownload(int AMode) {
  if (!CanDownload()) {
    SetRunMode(yrmIdle);
    return;
  }
  PrepareDownload();
  TyaDownloadController &controller = ClientMaster().DownloadController();
  const TyaDownloadMode mode = static_cast<TyaDownloadMode>(AMode);
  if (controller.GetRealDownloadCount(mode) == 0) {
    SetRunMode(yrmIdle);
    SetStateText(GetLangStr(QStringLiteral("rsFinished"), QStringLiteral("Finished.")), 0);
    ShowMessageText(GetLangStr(QStringLiteral("rsTaskIsEmpty"), QStringLiteral("The task is empty.")));
    return;
  }
  SetStateText(GetLangStr(QStringLiteral("rsDownloading"), QStringLiteral("Downloading...")), 0);
  ShowMessageText(GetLangStr(QStringLiteral("rsStartingDownload"), QStringLiteral("Starting download...")));
  FSavedInRun = 0;
  controller.Start(mode);
  ShowProgress();
}

void TfrmMain::AnalysisFinished() {
  if (FRunMode != yrmAnalysing)
    return;
  if (FReviewRun) {
    ReviewFound();
    return;
  }
  if (ClientMaster().DownloadController().DownloadItemCount() > 0) {
    // The found list is kept before its download starts: a crash from here on loses nothing.
    AutoSave();
    StartDownload(ydmNormal);
    return;
  }
  SetRunMode(yrmIdle);
  if (FAnalysis->StartPageParsed()) {
    SetStateText(GetLangStr(QStringLiteral("rsFinished"), QStringLiteral("Finished.")), 0);
    // A page read but left unrendered, or cut at the size limit, says so: it may be why.
    const QString noFiles =
        GetLangStr(QStringLiteral("rsNoFilesFound"), QStringLiteral("The page links to no files to download."));
    ShowMessageText(FFirstAnalysisError.isEmpty() ? noFiles : noFiles + QLatin1Char(' ') + FFirstAnalysisError);
  } else {
    SetStateText(GetLangStr(QStringLiteral("rsRunFailed"), QStringLiteral("Failed.")), 0);
    ShowMessageText(StartPageFailure());
  }
}

QString TfrmMain::StartPageFailure() const {
  const QString reason = FFirstAnalysisError.isEmpty()
                             ? GetLangStr(QStringLiteral("rsNoWebPage"), QStringLiteral("it is no web page"))
                             : FFirstAnalysisError;
  return FormatLangStr(GetLangStr(QStringLiteral("rsStartPageFailed"), QStringLiteral("Cannot read %s: %s")),
                       {FAnalysisUrl, reason});
}

void TfrmMain::DownloadFinished() {
  if (FRunMode != yrmDownloading)
    return;
  SetRunMode(yrmIdle);
  SetStateText(GetLangStr(QStringLiteral("rsFinished"), QStringLiteral("Finished.")), 0);
  ShowMessageText(EndText());
  RefreshProgress();
  HideProgress();
  AutoSave();
  // From the event loop: its failure opens a box, never inside the engine's report.
  if (FSavedInRun > 0 && Settings().OpenFolderAfterDownload())
    QTimer::singleShot(0, this, &TfrmMain::OpenSaveFolder);
}

QString TfrmMain::EndText() const {
  const TyaRunTotals totals = CountRunTotals(ClientMaster().DownloadController().Helper().Items());
  const QString done = QString::number(totals.Done);
  if (totals.Done == totals.Total && totals.Total == 1)
    return GetLangStr(QStringLiteral("rsOneFileDone"), QStringLiteral("The file is done"));
  if (totals.Done == totals.Total)
    return FormatLangStr(GetLangStr(QStringLiteral("rsAllFilesDone"), QStringLiteral("All %s files done")), {done});
  if (totals.Failed > 0)
    return FormatLangStr(GetLangStr(QStringLiteral("rsFilesDoneFailed"), QStringLiteral("%s done, %s failed")),
                         {done, QString::number(totals.Failed)});
  return FormatLangStr(GetLangStr(QStringLiteral("rsFilesDoneOfAll"), QStringLiteral("%s of %s files done")),
                       {done, QString::number(totals.Total)});
}

void TfrmMain::FileSaved(const QString &AUrl) {
  ++FSavedInRun;
  QString name = QFileInfo(ClientMaster().DownloadController().LastSavedFileName()).fileName();
  if (name.isEmpty())
    name = AUrl;
  FFileMessage = FormatLangStr(GetLangStr(QStringLiteral("rsFileSaved"), QStringLiteral("Saved %s")), {name});
  ScheduleProgressRefresh();
}

void TfrmMain::DownloadError(const TyaErrorRecord &AError) {
  LogError(AError.Message);
  const QString name = ExtractUrlFileName(AError.Url);
  FFileMessage = FormatLangStr(GetLangStr(QStringLiteral("rsFileFailed"), QStringLiteral("%s: %s")),
                               {name.isEmpty() ? AError.Url : name, AError.Message});
  ScheduleProgressRefresh();
}

void TfrmMain::DownloadStateChanged(bool ARunning) {
  // A download started by other hands than the window's commands.
  if (ARunning && FRunMode == yrmIdle)
    SetRunMode(yrmDownloading);
}

void TfrmMain::dbbStopClick() { StopAll(); }

void TfrmMain::StopAll() {
  if (FRunMode != yrmAnalysing && FRunMode != yrmDownloading)
    return;
  ClientMaster().DownloadController().Stop();
  FAnalysis->Stop();
  if (FReview)
    FReview->SetReading(false);
  SetStateText(GetLangStr(QStringLiteral("rsStopOperate"), QStringLiteral("Stopped.")), 0);
  HideProgress();
  SetRunMode(yrmStopping);
  AutoSave();
  EnginesStopped();
}

bool TfrmMain::EnginesIdle() const { return ClientMaster().DownloadController().Idle(); }

void TfrmMain::EnginesStopped() {
  if (!EnginesIdle())
    return;
  if (FRunMode == yrmStopping) {
    SetRunMode(yrmIdle);
  } else if (FRunMode == yrmClosing && FCloseGuard->isActive()) {
    FinishClosing();
    close();
  }
}

void TfrmMain::dbbRestartAllClick() {
  if (FRunMode != yrmIdle)
    return;
  DownloadList()->RestartAll();
  StartDownload(ydmRestart);
}

void TfrmMain::dbbStartSelectedClick() {
  if (FRunMode != yrmIdle && FRunMode != yrmDownloading)
    return;
  const bool newRun = FRunMode == yrmIdle;
  PrepareDownload();
  if (newRun)
    FSavedInRun = 0;
  DownloadList()->StartSelectedTasks();
  if (ClientMaster().DownloadController().State() != yosStart) {
    // Nothing was selected that could start.
    SetRunMode(yrmIdle);
    return;
  }
  if (newRun) {
    SetStateText(GetLangStr(QStringLiteral("rsDownloading"), QStringLiteral("Downloading...")), 0);
    ShowMessageText(GetLangStr(QStringLiteral("rsStartingDownload"), QStringLiteral("Starting download...")));
  }
  ShowProgress();
}

void TfrmMain::dbbStopSelectedClick() { DownloadList()->StopSelectedTasks(); }

void TfrmMain::dbbDeleteSelectedClick() { DownloadList()->DeleteSelectedTasks(); }

void TfrmMain::dbbOpenFolderClick() { OpenSaveFolder(); }

void TfrmMain::OpenSaveFolder() {
  QString folder;
  if (!ForceSaveFolder(folder)) {
    InfoBox(GetLangStr(QStringLiteral("rsFailedCreateSavePath"), QStringLiteral("Failed to create path!")));
    return;
  }
  FShellOpen(QUrl::fromLocalFile(folder));
}

void TfrmMain::LogError(const QString &AText) {
  if (AText.isEmpty() || !Settings().OutputLog())
    return;
  const QString fileName = Settings().GetLogFileName();
  TyaStringList log;
  log.SetLineBreak(QStringLiteral("\r\n"));
  if (QFileInfo::exists(fileName))
    log.LoadFromFile(fileName);
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  log.Insert(0, AText);
  log.Insert(0, locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(now.time(), QLocale::LongFormat));
  QString reason;
  if (!log.SaveToFile(fileName, &reason))
    ReportFileProblems({FileNotSavedText(fileName, reason)});
}

// ---------------------------------------------------------------------------------------------
// The task binding

void TfrmMain::TaskDataChanged(TyaTaskItem *AItem) {
  if (AItem) {
    cbAUrl->setEditText(AItem->ItemInfo()->Url());
    edtSavePath->setText(AItem->ItemInfo()->SavePath());
  }
  TyaTaskManager &tasks = ClientMaster().TaskManager();
  if (TyaTaskItem *current = tasks.CurItem()) {
    ClientMaster().DownloadController().Reset();
    DownloadList()->LoadFromFile(current->DownloadListFileName());
  }
  // What was just read is on disk already.
  FAutoSaveTimer->stop();
  if (AItem)
    ReportFileProblems({AItem->ReadProblem()});
}

void TfrmMain::TaskBeforeSave(TyaTaskItem *AItem) {
  if (AItem) {
    AItem->ItemInfo()->SetUrl(cbAUrl->currentText());
    AItem->ItemInfo()->SetSavePath(edtSavePath->text());
  }
  FListSaveProblem = DownloadList()->SaveDownloadList();
}

// ---------------------------------------------------------------------------------------------
// Start URL history

void TfrmMain::AddAutoUrl(const QString &AUrl) {
  if (cbAUrl->findText(AUrl, Qt::MatchFixedString) >= 0)
    return;
  const QString text = cbAUrl->currentText();
  cbAUrl->insertItem(0, AUrl);
  cbAUrl->setEditText(text);
  ScheduleAutoSave();
}

void TfrmMain::LoadAutoUrlList() {
  const QString text = cbAUrl->currentText();
  cbAUrl->clear();
  TyaStringList list;
  if (QFileInfo::exists(Settings().GetAUrlListFileName()) && list.LoadFromFile(Settings().GetAUrlListFileName())) {
    for (int i = 0; i < list.Count(); ++i)
      cbAUrl->addItem(list.Strings(i));
  }
  cbAUrl->setEditText(text);
}

QString TfrmMain::SaveAutoUrlList() {
  const int keep = Settings().SaveUrlListCount();
  TyaStringList list;
  list.SetLineBreak(QStringLiteral("\r\n"));
  // A password typed into a start URL stays with the task, not in the history.
  for (int i = 0; i < cbAUrl->count() && i < keep; ++i)
    list.Add(UrlWithoutPassword(cbAUrl->itemText(i)));
  const QString fileName = Settings().GetAUrlListFileName();
  QString reason;
  return list.SaveToFile(fileName, &reason) ? QString() : FileNotSavedText(fileName, reason);
}

// ---------------------------------------------------------------------------------------------
// Saving

void TfrmMain::ScheduleAutoSave() {
  // Before the first show no task is bound; closing saves by itself.
  if (!FShowLoaded || FRunMode == yrmClosing)
    return;
  if (!FAutoSaveTimer->isActive())
    FUnsavedSince.start();
  const qint64 left = cAutoSaveMaxDelayMs - FUnsavedSince.elapsed();
  FAutoSaveTimer->start(int(std::clamp<qint64>(left, 0, cAutoSaveDelayMs)));
}

void TfrmMain::AutoSave() {
  if (!FShowLoaded)
    return;
  QStringList problems = SaveTask();
  problems << SaveAutoUrlList();
  ReportFileProblems(problems);
}

QStringList TfrmMain::SaveTask() {
  FAutoSaveTimer->stop();
  FListSaveProblem.clear();
  QStringList problems;
  try {
    ClientMaster().TaskSave();
  } catch (const std::exception &AError) {
    problems << QString::fromUtf8(AError.what());
  }
  // The list is written first, by TaskBeforeSave; the task's own files are tried all the same.
  problems.prepend(FListSaveProblem);
  return problems;
}

void TfrmMain::SaveAtClose() {
  QStringList problems = SaveTask();
  StoreWindowSize();
  problems << SaveUILayout() << SaveAutoUrlList();
  QString settingsProblem;
  Settings().Write(&settingsProblem);
  problems << settingsProblem;
  problems.removeAll(QString());
  if (!problems.isEmpty())
    InfoBox(GetLangStr(QStringLiteral("rsFilesNotSaved"),
                       QStringLiteral("These files could not be saved; each keeps what it held before.")) +
            QStringLiteral("\n\n") + problems.join(QStringLiteral("\n\n")));
}

void TfrmMain::ReportFileProblems(const QStringList &AProblems) {
  QStringList problems = AProblems;
  problems.removeAll(QString());
  if (!problems.isEmpty())
    ShowMessageText(problems.join(QLatin1Char(' ')));
}

void TfrmMain::UrlTextChanged(const QString &AText) {
  if (!Settings().UseSiteAsDir())
    return;
  const QString folder = ExtractSiteFolder(AText);
  if (!folder.isEmpty())
    edtSavePath->setText(folder);
}

void TfrmMain::PickSaveFolder() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, lblSavePath->text(), ResolveSavePath(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (!folder.isEmpty())
    edtSavePath->setText(folder);
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmMain::closeEvent(QCloseEvent *AEvent) {
  if (FRunMode != yrmClosing) {
    if (!ConfirmBox(GetLangStr(QStringLiteral("rsAskForExit"), QStringLiteral("Confirm to exit?")), windowTitle())) {
      AEvent->ignore();
      return;
    }
    BeginClosing();
  }
  // A close asked for again while the engines end waits with the first.
  if (!ShutdownDone()) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
  TrayIconX->hide();
  emit closed();
}

void TfrmMain::BeginClosing() {
  SetRunMode(yrmClosing);
  HideProgress();
  // Everything stops; the banner fetch and the analysis threads end on their own, cut off from
  // this window. The task is saved once no download client is left (EnginesStopped).
  ClientMaster().DownloadController().Stop();
  FAnalysis->Stop();
  if (FBannerLoader)
    FBannerLoader->Abort();
  if (FReview)
    FReview->close();
  if (EnginesIdle())
    FinishClosing();
  else
    FCloseGuard->start();
}

bool TfrmMain::ShutdownDone() const { return FRunMode == yrmClosing && !FCloseGuard->isActive(); }

void TfrmMain::FinishClosing() {
  FCloseGuard->stop();
  SaveAtClose();
}

// ---------------------------------------------------------------------------------------------
// Tray

void TfrmMain::TrayIconActivated(int AReason) {
  if (AReason == QSystemTrayIcon::Trigger || AReason == QSystemTrayIcon::DoubleClick)
    RestoreFromTray();
}

void TfrmMain::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
}
