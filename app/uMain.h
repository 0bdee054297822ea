#pragma once
// The main window: start URL and save folder, the Download command that runs the analysis of
// the start URL and then the download of the files it found, the download list, the status bar,
// the start URL history, the error log, the banner and the tray icon. It owns the analysis
// controller; the download controller, the settings and the task manager belong to the client
// master. Engine events reach it only as signals of the engine bridges. Main thread only.

#include <QMainWindow>

#include "app/uUpdateNotice.h"

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QTextBrowser;
class QTimer;
class QToolBar;
class QToolButton;
class QUrl;
class TfrmDownloadList;
class TfrmReview;
class TyaAnalysisBridge;
class TyaAnalysisController;
class TyaBannerLoader;
class TyaDownloadSettings;
class TyaSkinController;
class TyaTaskItem;
struct TyaFoundFile;

// What runs now.
enum TyaTaskStatus : quint8 { ytsNone = 0, ytsDownloading = 1, ytsAnalysising = 2 };

// The window's commands; the value is also the index of the command's image.
enum TyaMainCommand : quint8 {
  ymcExit = 0,
  ymcDownload,
  ymcStop,
  ymcURLCapture,
  ymcOpenFolder,
  ymcOptions,
  ymcHelp,
  ymcHome,
  ymcAbout,
  ymcRestartAll,
  ymcStartSelected,
  ymcStopSelected,
  ymcDeleteSelected,
  // Reads the page as Download does and opens the review pane instead of downloading.
  ymcFind,
  ymcCount
};

// The icon of a command at any size: the desktop theme's icon where a standard name fits,
// otherwise the program's own drawing.
QIcon CommandIcon(TyaMainCommand ACommand);

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  // How the window opens URLs and folders; the desktop's default unless replaced.
  using TyaShellOpen = std::function<void(const QUrl &AUrl)>;

  explicit TfrmMain(QWidget *AParent = nullptr);
  ~TfrmMain() override;

  // A start URL handed over on the command line: it fills the start URL box once the window's
  // first-show work has bound the current task (so the task's URL does not replace it).
  void SetStartUrl(const QString &AUrl);
  // The banner address; the application information's banner (or the built-in one) unless set
  // before the first show. An empty address shows no banner.
  void SetBannerUrl(const QString &AUrl);
  void SetShellOpen(const TyaShellOpen &AValue) { FShellOpen = AValue; }

  QAction *Action(TyaMainCommand ACommand) const { return FActions[ACommand]; }
  TyaTaskStatus Status() const { return FStatus; }
  QString StateText() const;
  QString MessageText() const;
  QComboBox *UrlBox() const { return cbAUrl; }
  QLineEdit *SavePathBox() const { return edtSavePath; }
  QProgressBar *ProgressBar() const { return pbX; }
  QTextBrowser *Banner() const { return wbX; }
  // The review pane of Find (made on first use).
  TfrmReview *Review();
  // True once closing has stopped the engines, waited for their threads and saved the task.
  bool ShutdownDone() const { return FCloseState == yclDone; }

  // The save folder of the save path box: blank means the default save folder, an absolute
  // path stays, anything else lies below the default save folder.
  QString ResolveSavePath() const;

signals:
  // The banner page arrived and is shown.
  void BannerShown();

protected:
  void showEvent(QShowEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  enum TyaCloseState : quint8 { yclOpen, yclStopping, yclDone };

  // Building the window.
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void CreateNavigation(QWidget *AParent);
  QWidget *CreateGeneralBox();
  void CreateStatusBar();
  void CreateTray();
  void BindEngines();

  // First show.
  void FormShow();
  void LoadUI();

  // Captions, short cuts, fonts, layout.
  void ApplyCaptions();
  void ApplyShortCuts();
  void ApplyFonts();
  void ApplySettings();
  // Applies the setting SkinName; a skin file that cannot be read keeps the present look and is
  // told in the message panel.
  void ApplySkin();
  // The options dialog (Options command); its Ok applies the settings, clearing the history
  // reloads it.
  void ShowOptions();
  // URL capture: the picked URL fills the start URL box; the window hides while capturing.
  void BindUrlCapture();
  void RestoreWindowSize();
  void StoreWindowSize();
  void LoadUILayout();
  void SaveUILayout();
  void ShowBanner();

  // Status bar.
  void SetStatus(TyaTaskStatus AValue);
  void SetStateText(const QString &AText, int AIndex);
  void ShowMessageText(const QString &AText);
  void HideProgress();

  // The workflow.
  void StartAnalyze();
  void StartDownload(int AMode);
  bool CanDownload();
  void PrepareDownload();
  bool CheckTerminated();
  void AllFinished();
  void StopAll();
  void OpenSaveFolder();
  bool ForceSaveFolder(QString &AFolder) const;
  void UrlFound(const QString &AUrl, const QString &AReferer, const QString &ATitle);
  void AnalysisPage(const QString &AUrl);
  void LogError(const QString &AText);
  void DownloadStateChanged(bool ARunning);
  void TimerXTimer();

  // The task binding.
  void TaskDataChanged(TyaTaskItem *AItem);
  void TaskBeforeSave(TyaTaskItem *AItem);

  // Start URL history.
  void AddAutoUrl(const QString &AUrl);
  void LoadAutoUrlList();
  void SaveAutoUrlList();
  void UrlTextChanged(const QString &AText);
  void PickSaveFolder();

  // Closing.
  void ContinueShutdown();
  bool EnginesIdle() const;

  // Tray.
  void TrayIconActivated(int AReason);
  void RestoreFromTray();

  // Commands.
  void dbbDownloadClick();
  void dbbStopClick();
  void dbbRestartAllClick();
  void dbbStartSelectedClick();
  void dbbStopSelectedClick();
  void dbbDeleteSelectedClick();
  void dbbOpenFolderClick();
  // Find: the analysis of every file type, stopping at the review pane. AFindAll false: the
  // Download command's file types (Download with ReviewBeforeDownload).
  void StartReview(bool AFindAll);
  // "Download selected" of the review pane: exactly those files into the download list, started.
  void DownloadSelected(const QList<TyaFoundFile> &AFiles);

  TyaDownloadSettings &Settings() const;
  TfrmDownloadList *DownloadList() const;

  QAction *FActions[ymcCount] = {};
  QMenu *bsiFile = nullptr;
  QMenu *bsiHelp = nullptr;
  QToolBar *tbMain = nullptr;
  QTextBrowser *wbX = nullptr;
  QWidget *dxNavBarX = nullptr;
  QLabel *dbgQuickLaunch = nullptr;
  QToolButton *nbiDownload = nullptr;
  QToolButton *nbiUrlCapture = nullptr;
  QToolButton *nbiOpenFolder = nullptr;
  QToolButton *nbiFind = nullptr;
  TfrmReview *FReview = nullptr;
  // The running analysis ends at the review pane, not in a download.
  bool FReviewRun = false;
  bool FFindAll = false;
  QGroupBox *gbGeneral = nullptr;
  QGroupBox *gbDownloadList = nullptr;
  QLabel *lblWebsite = nullptr;
  QLabel *lblSavePath = nullptr;
  QComboBox *cbAUrl = nullptr;
  QToolButton *btnOpenUrl = nullptr;
  QLineEdit *edtSavePath = nullptr;
  QToolButton *btnSavePath = nullptr;
  QLabel *FStatePanel = nullptr;
  QLabel *FMessagePanel = nullptr;
  QProgressBar *pbX = nullptr;
  QTimer *TimerX = nullptr;
  QTimer *FShutdownTimer = nullptr;
  QSystemTrayIcon *TrayIconX = nullptr;
  QMenu *FTrayMenu = nullptr;

  bool FTerminated = false;
  bool FShowLoaded = false;
  TyaTaskStatus FStatus = ytsNone;
  TyaCloseState FCloseState = yclOpen;
  int FShutdownTicks = 0;
  QString FStartUrl;
  QByteArray FColumnState;
  QString FBannerUrl;
  bool FBannerUrlSet = false;
  TyaShellOpen FShellOpen;
  std::unique_ptr<TyaAnalysisController> FAnalysis;
  std::unique_ptr<TyaSkinController> FSkinController;
  TyaUpdateNotice FUpdateNotice;
  TyaAnalysisBridge *FAnalysisBridge = nullptr;
  // The running banner fetch and the link through which it reaches this window.
  std::shared_ptr<TfrmMain *> FBanner;
  TyaBannerLoader *FBannerLoader = nullptr;
};
