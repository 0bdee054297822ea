#pragma once
// One run of kestrup-cli: the road of the main window's Download command without windows.
// The analysis reads the start URL and reports the wanted files; they go into the download list,
// which is then downloaded into the resolved save folder. With --input the analysis is skipped.
// With --list-only or a filter (sizes, pixel sizes, thumbnails) the found files are collected
// first; a preview request per file tells sizes and pixel sizes where needed, the filter picks,
// and the chosen files are listed or downloaded (those the previews held whole are saved from
// them).
// It follows the engines through their bridges' signals, as a window does, and drives them only
// through their controllers' commands. Everything runs in the main thread's event loop; Run
// returns the exit status.

#include "Lib/Download/yFindFilter.h"
#include "Lib/Download/yObject.h"
#include "Lib/platform/yTimer.h"
#include "cli/CliOptions.h"
#include "cli/CliReport.h"

#include <QElapsedTimer>
#include <QHash>
#include <memory>

class TyaAnalysisBridge;
class TyaAnalysisController;
class TyaDownloadBridge;
class TyaDownloadController;
class TyaDownloadItem;
class TyaDownloadSettings;
class TyaPreviewFetcher;
struct TyaPreviewResult;
struct TyaErrorRecord;

enum TyaCliExitCode { yceAllFinished = 0, yceSomeFailed = 1, yceUsage = 2 };

class TyaCliGrabber {
public:
  TyaCliGrabber(const TyaCliOptions &AOptions, const TyaDownloadSettings &ASettings, TyaCliReporter &AReporter);
  ~TyaCliGrabber();
  TyaCliGrabber(const TyaCliGrabber &) = delete;
  TyaCliGrabber &operator=(const TyaCliGrabber &) = delete;

  int Run();
  // Ctrl+C: stop the engines, let running downloads end (keeping what arrived for the next run,
  // hidden beside the files), then summarise.
  void Interrupt();

  // The save folder as the main window resolves it: an explicit folder, else the site's host
  // when UseSiteAsDir is on, each relative to the default save folder.
  static QString ResolveSavePath(const TyaCliOptions &AOptions, const TyaDownloadSettings &ASettings);

private:
  enum TyaPhase { ycpAnalysis, ycpPreview, ycpDownload, ycpStopping, ycpDone };

  void StartAnalysis();
  void AnalysisFinished();
  bool LoadInputFile();
  // A found file (or a URL of the input file): collected, or put into the download list at once.
  void AddFound(const TyaFoundFile &AFile);
  // Asks every collected file for its preview when the run needs sizes, then chooses.
  void StartPreview();
  void PreviewDone(const TyaPreviewResult &AResult);
  // Lists or queues the collected files that pass the filter, then finishes or downloads.
  void ChooseFiles();
  void StartDownload();
  void DownloadFinished();
  void Tick();
  void ReportProgress(bool AForce);
  void AnalysisError(const TyaErrorRecord &AError);
  void ItemChanged(const TyaDownloadItem *AItem);
  // Says once per attempt that AItem goes on from what an earlier run kept.
  void ReportResumed(const TyaDownloadItem *AItem);
  // Adds what AItem's attempt received since it was last counted.
  void CountBytes(const TyaDownloadItem *AItem);
  // Keeps the counts of ended and finished files as AItem's state changes.
  void CountState(const TyaDownloadItem *AItem);
  TyaRunSummary MakeSummary() const;
  void Finish(int AExitCode);

  const TyaCliOptions &FOptions;
  const TyaDownloadSettings &FSettings;
  TyaCliReporter &FReporter;
  std::unique_ptr<TyaAnalysisController> FAnalysis;
  std::unique_ptr<TyaDownloadController> FDownload;
  // Declared after the controllers: they go first.
  std::unique_ptr<TyaAnalysisBridge> FAnalysisBridge;
  std::unique_ptr<TyaDownloadBridge> FDownloadBridge;
  TyaTimer FTimer;
  QElapsedTimer FClock;
  TyaPhase FPhase = ycpAnalysis;
  // Files are collected before anything is listed or downloaded (see the unit comment).
  bool FCollect = false;
  TyaFindFilter FFilter;
  QList<TyaFindEntry> FEntries;
  QHash<QString, int> FEntryIndex; // by case-folded URL
  std::unique_ptr<TyaPreviewFetcher> FPreview;
  int FPreviewsDone = 0;
  int FExitCode = -1;
  bool FInterrupted = false;
  int FPagesRead = 0;
  int FFilesFound = 0;
  QString FSavePath;
  // All bytes received.
  qint64 FReceived = 0;
  qint64 FSpeedBase = 0;
  qint64 FSpeedBaseMs = 0;
  qint64 FSpeed = 0; // bytes a second
  // Each item's state and bytes of its current attempt as last counted, and the count of ended
  // items they make up.
  struct TyaCountedState {
    TyaPersistentState State = ypsNone;
    qint64 AttemptBytes = 0;
    bool ResumeReported = false;
  };
  QHash<const TyaDownloadItem *, TyaCountedState> FCountedStates;
  int FEndedCount = 0;
};
