#pragma once
// The main window: start URL and save folder, the Download command that runs the analysis of
// the start URL and then the download of the files it found, the download list, the status bar,
// the start URL history, the error log, the banner and the tray icon. It owns the analysis
// controller; the download controller, the settings and the task manager belong to the client
// master. Engine events reach it only as signals of the engine bridges. Main thread only.

#include <QElapsedTimer>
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
struct TyaErrorRecord;
class TyaSkinController;
class TyaTaskItem;
struct TyaFoundFile;

// What the window does now. Idle: every command may run. Analysing and downloading: the two
// phases of a run (a Find's run ends idle after analysing, its files in the review pane).
// Stopping: Stop was given, the stopped downloads' threads are ending. Closing: the window waits
// for the engines before it saves the task and goes.
enum TyaRunMode : quint8 { yrmIdle, yrmAnalysing, yrmDownloading, yrmStopping, yrmClosing };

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
  // The tool bar button of a command (null for a command the tool bar does not hold).
  QWidget *ToolButton(TyaMainCommand ACommand) const;
  TyaRunMode RunMode() const { return FRunMode; }
  QString StateText() const;
  QString MessageText() const;
  // Files done and failed of all, bytes, speed and time left of the download run.
  QString TotalsText() const;
  QComboBox *UrlBox() const { return cbAUrl; }
  QLineEdit *SavePathBox() const { return edtSavePath; }
  QProgressBar *ProgressBar() const { return pbX; }
  QTextBrowser *Banner() const { return wbX; }
  // The review pane of Find (made on first use).
  TfrmReview *Review();
  // True once closing has stopped the engines, waited for their threads and saved the task.
  bool ShutdownDone() const;

  // The save folder of the save path box: blank means the default save folder, an absolute
  // path stays, anything else lies below the default save folder.
  QString ResolveSavePath() const;

signals:
  // The banner page arrived and is shown.
  void bannerShown();
  void runModeChanged(TyaRunMode AMode);
  // The window has closed after its one confirmation: the program ends.
  void closed();

protected:
  void showEvent(QShowEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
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
  // Empty, or the message naming the file and the reason it was not saved.
  QString SaveUILayout();
  void ShowBanner();

  // Status bar.
  // Stores the mode and enables the commands that may run in it.
  void SetRunMode(TyaRunMode AValue);
  void SetStateText(const QString &AText, int AIndex);
  void ShowMessageText(const QString &AText);
  void HideProgress();
  void ShowProgress();
  // The progress bar, the totals and the last file's message follow the download list (soon
  // after every change, at most four times a second).
  void ScheduleProgressRefresh();
  void RefreshProgress();

  // The workflow.
  // The start URL box's text as a web address: trimmed, and a bare host with "http://" in front.
  QString TypedStartUrl() const;
  // The typed start URL when it is a web address; otherwise empty, and the message says why.
  QString AcceptedStartUrl();
  // Reads the page at AUrl (an accepted start URL); its files go to the download list, or to the
  // review pane in a review run.
  void StartAnalyze(const QString &AUrl);
  void StartDownload(int AMode);
  bool CanDownload();
  void PrepareDownload();
  void AnalysisFinished();
  void DownloadFinished();
  // "All 12 files done", "10 done, 2 failed", "10 of 12 files done".
  QString EndText() const;
  // Why the start page of the last analysis gave nothing to download.
  QString StartPageFailure() const;
  void FileSaved(const QString &AUrl);
  void DownloadError(const TyaErrorRecord &AError);
  void StopAll();
  // The download engine has no live client any more: a stop or a close goes on.
  void EnginesStopped();
  void OpenSaveFolder();
  bool ForceSaveFolder(QString &AFolder) const;
  void UrlFound(const QString &AUrl, const QString &AReferer, const QString &ATitle);
  void AnalysisPage(const QString &AUrl);
  void LogError(const QString &AText);
  void DownloadStateChanged(bool ARunning);

  // The task binding.
  void TaskDataChanged(TyaTaskItem *AItem);
  void TaskBeforeSave(TyaTaskItem *AItem);

  // Start URL history.
  void AddAutoUrl(const QString &AUrl);
  void LoadAutoUrlList();
  // Empty, or the message naming the file and the reason it was not saved.
  QString SaveAutoUrlList();
  void UrlTextChanged(const QString &AText);
  void PickSaveFolder();

  // Saving what the user would lose: the task (list, start URL, save path) and the history a
  // moment after they change and at the end of every run, everything when the window closes.
  // Every file that could not be saved is named with the reason.
  void ScheduleAutoSave();
  void AutoSave();
  // The current task's files; returns the messages of those that failed.
  QStringList SaveTask();
  void SaveAtClose();
  // Shows the non-empty messages in the message panel.
  void ReportFileProblems(const QStringList &AProblems);

  // Closing: the engines stop; everything is saved once they are idle (or the wait is over).
  void BeginClosing();
  void FinishClosing();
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
  // The review run's analysis ended: the window is idle, the pane holds what was found.
  void ReviewFound();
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
  // The running analysis ends at the review pane, not in a download. Reviewing is no run mode:
  // once the page is read the window is idle while the pane stays open, and "Download selected"
  // is allowed whenever the window is idle.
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
  QLabel *FTotalsPanel = nullptr;
  QProgressBar *pbX = nullptr;
  QTimer *TimerX = nullptr;
  QTimer *FProgressRefresh = nullptr;
  // The last file's message ("Saved NAME", "NAME: error"), shown on the next progress refresh.
  QString FFileMessage;
  // Runs while closing waits for the engines; closing goes on without them when it fires.
  QTimer *FCloseGuard = nullptr;
  QTimer *FAutoSaveTimer = nullptr;
  QElapsedTimer FUnsavedSince;
  // Set by TaskBeforeSave when the download list could not be written.
  QString FListSaveProblem;
  QSystemTrayIcon *TrayIconX = nullptr;
  QMenu *FTrayMenu = nullptr;

  bool FShowLoaded = false;
  TyaRunMode FRunMode = yrmIdle;
  // Files the current download run has saved: the folder opens after a run only when it holds any.
  int FSavedInRun = 0;
  // The start URL of the last analysis and its first error (the start page's, when it failed).
  QString FAnalysisUrl;
  QString FFirstAnalysisError;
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
