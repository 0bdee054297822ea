/*
 * Drives one grab from start to exit code without a window: a page analysis or a list of URLs
 * yields files, which are either handed to the download controller at once or collected, probed,
 * filtered and then listed or downloaded. Run starts the first phase and turns the event loop; the
 * later phases are started from the handlers connected to the two bridges and from the preview
 * callback. FPhase says which phase is current, and handlers that could arrive late test it before
 * acting. A timer draws the progress and, after an interruption, waits for the downloads to end.
 * The phases end in Finish, which stores the exit code and leaves the loop, so that Run can stop
 * the engines and wait for their threads.
 */
#include "cli/CliGrabber.h"

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yDownload.h"
#include "Lib/Download/yEngineBridge.h"
#include "Lib/Download/yPartFile.h"
#include "Lib/Download/yPreviewFetch.h"
#include "Lib/Download/yRunTotals.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/Download/yUrlUtils.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yThread.h"
#include "app/uUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>

namespace {
const int cTickMs = 200;

// The message part of a worker's error text "URL#message".
QString ErrorMessage(const QString &AError) {
  const int hash = AError.indexOf(QLatin1Char('#'));
  return hash < 0 ? AError : AError.mid(hash + 1);
}

// "URL: reason" of a failed file, with the retries it was given when there were any.
QString FailureText(const TyaDownloadItem *AItem) {
  // Both values go in with one arg call, which replaces in a single pass. With chained calls, an
  // escape such as "%1F" inside the URL would be taken for a place marker.
  QString text = QStringLiteral("%1: %2").arg(AItem->Url(), ErrorMessage(AItem->ErrorMsg()));
  const int retries = AItem->RetryCount();
  if (retries > 0)
    text += retries == 1 ? QStringLiteral(" (after 1 retry)") : QStringLiteral(" (after %1 retries)").arg(retries);
  return text;
}

// Pages are followed only when they do not end in a quote or "#" (leftovers of broken markup).
bool IsFollowablePage(const QString &AUrl) {
  const QString url = AUrl.trimmed();
  return !(url.endsWith(QLatin1Char('"')) || url.endsWith(QLatin1Char('\'')) || url.endsWith(QLatin1Char('#')));
}
} // namespace

// The bridges are built from references to the controllers, so the controllers have to exist
// first. Members are initialised in the order the class declares them, whatever the order written
// here.
TyaCliGrabber::TyaCliGrabber(const TyaCliOptions &AOptions, const TyaDownloadSettings &ASettings,
                             TyaCliReporter &AReporter)
    : FOptions(AOptions), FSettings(ASettings), FReporter(AReporter),
      FAnalysis(std::make_unique<TyaAnalysisController>()), FDownload(std::make_unique<TyaDownloadController>()),
      FAnalysisBridge(std::make_unique<TyaAnalysisBridge>(*FAnalysis)),
      FDownloadBridge(std::make_unique<TyaDownloadBridge>(*FDownload)) {
  FTimer.SetInterval(cTickMs);
  FTimer.SetOnTimer([this] { Tick(); });

  // A byte bound that was not given becomes -1, which keeps it apart from a given 0; pixel bounds
  // that were not given become 0.
  FFilter.MinSize = FOptions.MinSize.value_or(-1);
  FFilter.MaxSize = FOptions.MaxSize.value_or(-1);
  FFilter.MinWidth = FOptions.MinWidth.value_or(0);
  FFilter.MinHeight = FOptions.MinHeight.value_or(0);
  FFilter.SkipThumbnails = FOptions.SkipThumbnails;
  // Decided once, before the first file arrives: AddFound, Run and AnalysisFinished must agree on
  // whether files wait in FEntries for a choice or already lie in FDownload as tasks.
  FCollect = FOptions.ListOnly || FFilter.NeedsPreview() || FFilter.SkipThumbnails;

  TyaAnalysisBridge *analysis = FAnalysisBridge.get();
  analysis->SetBeforeAnalysisFilter(&IsFollowablePage);
  // The lambdas capture this and have no context object, so the connections last until the bridge
  // that sends the signals is destroyed.
  QObject::connect(analysis, &TyaAnalysisBridge::pageReading, [this] { ++FPagesRead; });
  QObject::connect(analysis, &TyaAnalysisBridge::fileFoundRecord, [this](const TyaFoundFile &AFile) {
    // Counts each report, also one that AddFound then drops as a duplicate, so this number can be
    // larger than FEntries.size().
    ++FFilesFound;
    AddFound(AFile);
  });
  QObject::connect(analysis, &TyaAnalysisBridge::error,
                   [this](const TyaErrorRecord &AError) { AnalysisError(AError); });
  QObject::connect(analysis, &TyaAnalysisBridge::finished, [this] { AnalysisFinished(); });

  TyaDownloadBridge *download = FDownloadBridge.get();
  QObject::connect(download, &TyaDownloadBridge::progressChanged, [this](const QList<TyaDownloadItem *> &AItems) {
    for (const TyaDownloadItem *item : AItems)
      CountBytes(item);
  });
  QObject::connect(download, &TyaDownloadBridge::itemChanged, [this](TyaDownloadItem *AItem) { ItemChanged(AItem); });
  QObject::connect(download, &TyaDownloadBridge::allFinished, [this] { DownloadFinished(); });
}

// Defined here because deleting through the unique_ptr members needs complete types, which this
// file's includes supply.
TyaCliGrabber::~TyaCliGrabber() = default;

// An output folder from the options wins, even an empty one; next comes the site's folder, if the
// settings want it and there is a start URL (a run from an input file may have none). Otherwise
// the box stays empty and GetFullSavePath works from the saved path alone.
QString TyaCliGrabber::ResolveSavePath(const TyaCliOptions &AOptions, const TyaDownloadSettings &ASettings) {
  QString box;
  if (AOptions.OutputDir)
    box = *AOptions.OutputDir;
  else if (ASettings.UseSiteAsDir() && !AOptions.Url.isEmpty())
    box = ExtractSiteFolder(AOptions.Url);
  return GetFullSavePath(box, ASettings.SavePath()).trimmed();
}

// Blocks until the run is over. An object serves one run, since neither the counters nor FExitCode
// are reset here.
int TyaCliGrabber::Run() {
  FClock.start();
  FTimer.SetEnabled(true);
  if (FOptions.InputFile.isEmpty()) {
    StartAnalysis();
  } else if (LoadInputFile()) {
    if (FCollect)
      StartPreview();
    else
      StartDownload();
  }
  // Finish may already have been called, for example for an unreadable input file or an empty
  // task. QCoreApplication::exit does nothing before exec runs, so entering the loop then would
  // wait for an end that has already passed.
  if (FExitCode < 0)
    QCoreApplication::exec();
  FTimer.SetEnabled(false);
  // ChooseFiles can run inside the fetcher's own result callback, where destroying the fetcher
  // would pull the object from under the running call; hence it is kept until the loop has ended.
  FPreview.reset();
  // Nothing may outlive the run: pages still being read and downloads still ending (further
  // segments of a failed attempt) are stopped; their handlers need the event loop, so it turns
  // until the downloads are idle; then every worker thread is waited for, so that the engines
  // and the program end after them.
  FAnalysis->Stop();
  FDownload->Stop();
  // An idle controller is not waited for, because this loop ends only on the idle signal.
  if (!FDownload->Idle()) {
    QEventLoop loop;
    QObject::connect(FDownloadBridge.get(), &TyaDownloadBridge::idle, &loop, &QEventLoop::quit);
    loop.exec();
  }
  TyaBaseThread::WaitForAll();
  return FExitCode;
}

void TyaCliGrabber::StartAnalysis() {
  FPhase = ycpAnalysis;
  FReporter.Line(QStringLiteral("Reading %1").arg(FOptions.Url));
  TyaAnalysisInfo &info = FAnalysis->AnalysisInfo();
  // The lower bound is applied while the number is still signed: -1 cast to quint32 would ask for
  // 4294967295 threads.
  info.SetThreadCount(static_cast<quint32>(qMax(1, FSettings.AnalysisThreadCount())));
  info.SetMaxDepth(static_cast<quint32>(FOptions.Depth.value_or(1)));
  info.SetFileTypes(FOptions.FileTypes.value_or(GetUrlInfo()->GetDefaultFileTypes()));
  // Here and below, a value from the command line goes before the one in the settings. The
  // analysis info is filled in before Prepare and Start.
  info.SetReadTimeOut(FOptions.TimeOut.value_or(FSettings.AnalyzeReadTimeOut()));
  info.SetMaxPageSize(FSettings.AnalyzeMaxPageBytes());
  if (FOptions.Limits)
    info.SetLimits(*FOptions.Limits);
  // The option can only switch extended links off; it does not switch them on against the
  // settings.
  info.SetExtendedLinks(FSettings.ExtendedLinks() && !FOptions.NoExtendedLinks);
  info.SetRenderPages(FOptions.RenderPages.value_or(FSettings.RenderPages()));
  info.SetRenderTimeOut(FSettings.RenderTimeOut());
  FAnalysis->Prepare();
  FAnalysis->Start(FOptions.Url, true);
}

void TyaCliGrabber::AnalysisFinished() {
  // A finished signal that comes after Interrupt has ended the run finds ycpDone here. Without the
  // test it would start a download in a run that already has its exit code.
  if (FPhase != ycpAnalysis)
    return;
  FReporter.Line(QStringLiteral("Read %1 pages, found %2 files").arg(FPagesRead).arg(FFilesFound));
  // A start page that failed, redirected to a file or was no page yields nothing to read.
  if (!FAnalysis->StartPageParsed() && FFilesFound == 0) {
    FReporter.Error(QStringLiteral("The start page could not be read: %1").arg(FOptions.Url));
    Finish(yceUsage);
  } else if (FCollect) {
    StartPreview();
  } else {
    // A start page that was read but held no files also comes here: that is an empty task, not an
    // error.
    StartDownload();
  }
}

void TyaCliGrabber::AddFound(const TyaFoundFile &AFile) {
  if (!FCollect) {
    FDownload->AddTask(AFile.Url, QString(), ypsNone, AFile.Referer, AFile.Title, false);
    return;
  }
  const QString key = AFile.Url.toCaseFolded();
  if (FEntryIndex.contains(key))
    return;
  // The size before the append is the new entry's position. The stored indexes stay right because
  // entries are only appended, never removed or reordered.
  FEntryIndex.insert(key, FEntries.size());
  FEntries.append(TyaFindEntry(AFile));
}

void TyaCliGrabber::StartPreview() {
  // The list shows every file's size; the bounds need them; the thumbnail rule alone does not.
  if (!FOptions.ListOnly && !FFilter.NeedsPreview()) {
    ChooseFiles();
    return;
  }
  // Set before the probes start, since PreviewDone ignores results in any other phase.
  FPhase = ycpPreview;
  // With no entries no result would arrive, and it is the last result that calls ChooseFiles.
  if (FEntries.isEmpty()) {
    ChooseFiles();
    return;
  }
  FReporter.Line(QStringLiteral("Checking %1 files").arg(FEntries.size()));
  // At least 1 and at most 16 probes at a time, whatever was asked for: 0 becomes 1 and 40 becomes
  // 16.
  FPreview = std::make_unique<TyaPreviewFetcher>(qBound(1, FOptions.Files.value_or(FSettings.DownloadCount()), 16));
  FPreview->SetReadTimeOut(FOptions.TimeOut.value_or(FSettings.ReadTimeOut()));
  FPreview->SetOnResult([this](const TyaPreviewResult &AResult) { PreviewDone(AResult); });
  for (const TyaFindEntry &entry : std::as_const(FEntries))
    FPreview->Probe(entry.File.Url, entry.File.Referer);
}

void TyaCliGrabber::PreviewDone(const TyaPreviewResult &AResult) {
  if (FPhase != ycpPreview)
    return;
  const int index = FEntryIndex.value(AResult.Url.toCaseFolded(), -1);
  if (index >= 0)
    FEntries[index].ApplyPreview(AResult);
  if (!AResult.Error.isEmpty())
    FReporter.Line(QStringLiteral("error: %1#%2").arg(AResult.Url, AResult.Error));
  // Failed probes count too, so one unreachable file does not hold up the run. With three entries,
  // the third result makes the choice.
  if (++FPreviewsDone >= FEntries.size())
    ChooseFiles();
}

void TyaCliGrabber::ChooseFiles() {
  // Lets the filter look at other found files by their URL. The pointer leads into FEntries and
  // holds only while that list is unchanged; the loop below adds to FDownload, not to FEntries.
  const TyaFindFilter::TyaLookup lookup = [this](const QString &AUrl) -> const TyaFindEntry * {
    const int index = FEntryIndex.value(AUrl.toCaseFolded(), -1);
    return index >= 0 ? &FEntries[index] : nullptr;
  };
  int chosen = 0;
  for (const TyaFindEntry &entry : std::as_const(FEntries)) {
    if (!FFilter.Passes(entry, lookup))
      continue;
    ++chosen;
    if (FOptions.ListOnly)
      FReporter.FoundUrl(entry.File.Url, entry.File.Referer, entry.File.Title,
                         entry.Size >= 0 ? QString::number(entry.Size) : QString(),
                         entry.Header.HasSize()
                             ? QStringLiteral("%1x%2").arg(entry.Header.Width).arg(entry.Header.Height)
                             : QString());
    else
      FDownload->AddTask(entry.File.Url, QString(), ypsNone, entry.File.Referer, entry.File.Title, false);
  }
  if (chosen < FEntries.size())
    FReporter.Line(QStringLiteral("Chose %1 of %2 files").arg(chosen).arg(FEntries.size()));
  // A listing ends with yceAllFinished even if no file passed the filter or some probes failed.
  if (FOptions.ListOnly)
    Finish(yceAllFinished);
  else
    StartDownload();
}

// Returns false only after Finish has set the exit code; Run then starts no phase and skips the
// event loop.
bool TyaCliGrabber::LoadInputFile() {
  QFile file;
  const bool fromStdin = FOptions.InputFile == QLatin1String("-");
  const bool opened = fromStdin ? file.open(stdin, QIODevice::ReadOnly)
                                : (file.setFileName(FOptions.InputFile), file.open(QIODevice::ReadOnly));
  if (!opened) {
    FReporter.Error(QStringLiteral("Cannot read %1: %2").arg(FOptions.InputFile, file.errorString()));
    Finish(yceUsage);
    return false;
  }
  // Read to the end first: a pipe (process substitution, standard input) has no size to test.
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  for (const QString &line : lines) {
    // Trimming also takes the "\r" that files with Windows line ends leave after the split at
    // "\n".
    QString url = line.trimmed();
    if (url.isEmpty() || url.startsWith(QLatin1Char('#')))
      continue;
    // Only scheme-less lines are completed: "mms://h/x.wmv" stays what it is.
    if (!IsAbsoluteUrl(url))
      GetUrlInfo()->CheckUrl(url, QString());
    // Hides the QFile of the same name, which has been read to its end by now. Only the URL is
    // known here, so referer and title keep their defaults.
    TyaFoundFile file;
    file.Url = url;
    AddFound(file);
  }
  return true;
}

void TyaCliGrabber::StartDownload() {
  FPhase = ycpDownload;
  FSavePath = ResolveSavePath(FOptions, FSettings);
  // mkpath also succeeds when the folder already exists, so a repeated run into the same folder
  // passes.
  if (FSavePath.isEmpty() || !QDir().mkpath(FSavePath)) {
    FReporter.Error(GetLangStr(QStringLiteral("rsFailedCreateSavePath"), QStringLiteral("Failed to create path!")) +
                    QLatin1Char(' ') + FSavePath);
    Finish(yceUsage);
    return;
  }
  TyaDownloadControllerInfo &info = FDownload->DownloadInfo();
  info.SetDownloadThreadCount(static_cast<quint32>(qMax(1, FOptions.Files.value_or(FSettings.DownloadCount()))));
  info.SetPerThreadCount(static_cast<quint32>(qMax(1, FOptions.Connections.value_or(FSettings.PerThreadCount()))));
  info.SetOutputPath(FSavePath);
  info.SetRetryCount(FOptions.Retries.value_or(FSettings.RetryCount()));
  info.SetReadTimeOut(FOptions.TimeOut.value_or(FSettings.ReadTimeOut()));
  info.SetSaveType(FOptions.SaveType.value_or(0));
  info.SetMaxRetryAfter(FSettings.MaxRetryAfter());
  // Unlike the two counts above, the lower bound is 0, so a 0 reaches the controller as it is.
  info.SetMaxPerHost(static_cast<quint32>(qMax(0, FOptions.MaxPerHost.value_or(FSettings.MaxPerHost()))));
  info.SetResume(!FOptions.NoResume);
  info.SetSkipDownloaded(FSettings.SkipDownloaded() && !FOptions.NoSkip);
  // Set on the class, not on this controller, so it holds for the whole process.
  TyaPartFile::SetKeepDays(FSettings.KeepPartDays());
  if (FDownload->GetRealDownloadCount(ydmNormal) == 0) {
    FReporter.Line(GetLangStr(QStringLiteral("rsTaskIsEmpty"), QStringLiteral("The task is empty.")));
    Finish(yceAllFinished);
    return;
  }
  FReporter.Line(QStringLiteral("Downloading %1 files into %2").arg(FDownload->DownloadItemCount()).arg(FSavePath));
  // FClock has been running since Run began, so the speed must be measured from here. After 30 s
  // of analysis, 1,000,000 bytes in the first second give 1,000,000 B/s; measured from 0 they
  // would give about 32,000.
  FSpeedBaseMs = FClock.elapsed();
  FDownload->Start(ydmNormal);
}

void TyaCliGrabber::DownloadFinished() {
  // After an interruption the phase is ycpStopping and Tick writes the summary, so it is not
  // written a second time here.
  if (FPhase != ycpDownload)
    return;
  const TyaRunSummary summary = MakeSummary();
  FReporter.Summary(summary);
  // Files that neither finished nor failed also keep the run from counting as a full success.
  Finish(summary.Failed == 0 && summary.Skipped == 0 ? yceAllFinished : yceSomeFailed);
}

// A second call does nothing. While reading or checking, the run ends at once and Run does the
// waiting; during a download the loop goes on, so that running transfers can end and appear in the
// summary in their final state.
void TyaCliGrabber::Interrupt() {
  if (FInterrupted)
    return;
  FInterrupted = true;
  FReporter.Line(QStringLiteral("Stopping..."));
  if (FPhase == ycpAnalysis || FPhase == ycpPreview) {
    FAnalysis->Stop();
    FPreview.reset();
    // Without collecting, the files found so far are already tasks and appear as skipped: 40 found
    // give 40 skipped. Collected files are still in FEntries and do not appear.
    FReporter.Summary(MakeSummary());
    Finish(yceSomeFailed);
  } else if (FPhase == ycpDownload) {
    FDownload->Stop();
    FPhase = ycpStopping; // Tick waits for the running downloads to end
  }
}

void TyaCliGrabber::Tick() {
  switch (FPhase) {
  case ycpAnalysis:
    FReporter.Progress(QStringLiteral("Analysing: %1 pages read, %2 files found").arg(FPagesRead).arg(FFilesFound),
                       false);
    break;
  case ycpPreview:
    FReporter.Progress(QStringLiteral("Checking files: %1 of %2").arg(FPreviewsDone).arg(FEntries.size()), false);
    break;
  case ycpDownload:
    ReportProgress(false);
    break;
  case ycpStopping:
    if (FDownload->Idle()) {
      FReporter.Summary(MakeSummary());
      Finish(yceSomeFailed);
    }
    break;
  case ycpDone:
    break;
  }
}

// Called by the timer without force and at the end of a file with it. When no time has passed
// since the base, the previous speed stays, which also avoids a division by zero.
void TyaCliGrabber::ReportProgress(bool AForce) {
  const qint64 nowMs = FClock.elapsed();
  // Speed over a window of one to two seconds, so it follows changes quickly.
  if (nowMs > FSpeedBaseMs)
    FSpeed = (FReceived - FSpeedBase) * 1000 / (nowMs - FSpeedBaseMs);
  // Moves the base to one second ago, as if the bytes had come at the present speed. With
  // 4,000,000 bytes 2000 ms after a base of zero, the speed is 2,000,000 B/s and the new base is
  // 2,000,000 bytes at 1000 ms; the next tick then measures over about 1200 ms.
  if (nowMs - FSpeedBaseMs >= 2000) {
    FSpeedBase = FReceived - FSpeed;
    FSpeedBaseMs = nowMs - 1000;
  }
  TyaDownloadProgress progress;
  progress.Total = FDownload->DownloadItemCount();
  progress.Done = FEndedCount;
  progress.Bytes = FReceived;
  progress.BytesPerSecond = FSpeed;
  progress.SecondsLeft = CountRunTotals(FDownload->Helper().Items()).SecondsLeft(FSpeed);
  FReporter.Progress(FormatProgressLine(progress), AForce);
}

void TyaCliGrabber::AnalysisError(const TyaErrorRecord &AError) {
  // The engine's own "URL#message" text.
  const QString text = AError.Url.isEmpty() ? AError.Message : AError.Url + QLatin1Char('#') + AError.Message;
  FReporter.Line(QStringLiteral("error: ") + text);
}

void TyaCliGrabber::ItemChanged(const TyaDownloadItem *AItem) {
  // Read before CountState overwrites it, as the steps below compare the old state with the new.
  // value() gives a default record for an item not seen yet, without storing one.
  const TyaPersistentState before = FCountedStates.value(AItem).State;
  // An attempt's last bytes count before it ends; a new attempt counts from zero.
  if (before == ypsStarting)
    CountBytes(AItem);
  CountState(AItem);
  // Stands before the return below because the kept bytes can become known while the state stays
  // ypsStarting.
  ReportResumed(AItem);
  if (AItem->State() == before)
    return;
  if (AItem->State() == ypsStarting) {
    FCountedStates[AItem].AttemptBytes = 0;
    FCountedStates[AItem].ResumeReported = false;
  }
  if (AItem->State() == ypsFinished && AItem->AlreadyDownloaded())
    FReporter.Line(QStringLiteral("already downloaded: %1").arg(AItem->Url()));
  // A failure is told once, when no retry follows; so is the file's end in the progress.
  const bool retried = AItem->State() == ypsFailed && FDownload->Helper().WillRetry(AItem);
  if (AItem->State() == ypsFailed && !retried)
    FReporter.Line(QStringLiteral("failed: ") + FailureText(AItem));
  if (IsEndState(AItem->State()) && !retried)
    ReportProgress(true);
}

void TyaCliGrabber::ReportResumed(const TyaDownloadItem *AItem) {
  TyaCountedState &counted = FCountedStates[AItem];
  if (AItem->State() != ypsStarting || AItem->KeptBytes() <= 0 || counted.ResumeReported)
    return;
  counted.ResumeReported = true;
  FReporter.Line(QStringLiteral("resumed at %1 of %2: %3")
                     .arg(FormatBinarySize(AItem->KeptBytes()), FormatBinarySize(AItem->FileSize()), AItem->Url()));
}

// Adds only what has come since the last call, so it may be called from both signals without
// counting twice. A count that falls adds nothing and becomes the new base: 300, 500, 100, 250
// adds 200, then 0, then 150. Bytes fetched again by a retry are counted again, so FReceived can
// exceed the sizes of the files.
void TyaCliGrabber::CountBytes(const TyaDownloadItem *AItem) {
  qint64 &before = FCountedStates[AItem].AttemptBytes;
  if (AItem->DoneBytes() > before)
    FReceived += AItem->DoneBytes() - before;
  before = AItem->DoneBytes();
}

// Takes the old state out before the new one goes in, so a file counts once however often it is
// tried: failed, starting, finished gives +1, -1, +1.
void TyaCliGrabber::CountState(const TyaDownloadItem *AItem) {
  TyaCountedState &counted = FCountedStates[AItem];
  if (IsEndState(counted.State))
    --FEndedCount;
  counted.State = AItem->State();
  if (IsEndState(counted.State))
    ++FEndedCount;
}

TyaRunSummary TyaCliGrabber::MakeSummary() const {
  TyaRunSummary summary;
  summary.Interrupted = FInterrupted;
  summary.Milliseconds = FClock.elapsed();
  // A run interrupted before StartDownload has no FSavePath yet; the folder is then worked out in
  // the same way but not created.
  summary.Folder = FSavePath.isEmpty() ? ResolveSavePath(FOptions, FSettings) : FSavePath;
  for (int i = 0; i < FDownload->DownloadItemCount(); ++i) {
    const TyaDownloadItem *item = FDownload->GetDownloadItem(i);
    switch (item->State()) {
    case ypsFinished:
      ++summary.Finished;
      if (item->AlreadyDownloaded())
        ++summary.AlreadyThere;
      else
        summary.Bytes += qMax<qint64>(0, item->FileSize());
      break;
    case ypsFailed:
      ++summary.Failed;
      summary.Failures << FailureText(item);
      break;
    // Whatever neither finished nor failed, such as files not started when the run was
    // interrupted.
    default:
      ++summary.Skipped;
    }
  }
  return summary;
}

// The phase changes first, so that handlers still to come find ycpDone and do nothing. Nothing is
// destroyed here, since this is often called from inside an engine's callback; Run cleans up after
// the loop.
void TyaCliGrabber::Finish(int AExitCode) {
  FPhase = ycpDone;
  FExitCode = AExitCode;
  QCoreApplication::exit(AExitCode);
}
