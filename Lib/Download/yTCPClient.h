#pragma once
// Download of one URL into one local file. A download client asks its head thread for the size
// and range support, splits the file into up to ten segments and lets one segment thread fetch
// each byte range straight into its place in a hidden part file in the output folder (yPartFile),
// reserved at its full size first; the save gives that file its unique final name. The part file
// is the only copy of the data: memory does not grow with the file. A download of unknown size
// has one segment, which writes from the start of the part file as long as the body lasts. A file
// that goes over one connection anyway may skip the header request: its one segment's reply
// brings the header (GetWithoutHead).
// A download into an output folder keeps what it fetched: its part file is the kept part file of
// its URL and save name (yKeptDownload), with a segment map of the bytes on disk. An attempt that
// ends unfinished leaves both; the next attempt of the same file asks only for the missing ranges
// (If-Range with the server's validator; FTP with REST), and a file that changed on the server
// starts over. Segments wait in a queue when there are more of them than connections.
// Protocols plug in through the class-returning operations (header record, helper, head thread,
// segment thread); yHTTP and yFTP supply them.
//
// Threads: every client operation and event runs in the main thread. The client makes its
// threads from jobs and keeps no pointer to them; they know it only by its id and hand it typed
// reports (yClientReport), which reach it only while it lives. Byte counts are published in
// atomics that the owner samples (SampleProgress). Stop and Pause reach the threads through the
// transfer control of the current segment plan. A client destroyed while its threads still run
// leaves them to end on their own, reporting to nobody; owners still stop a client and wait for
// OnFree before destroying it.

#include "Lib/Download/yClientReport.h"
#include "Lib/Download/yDownloadThreads.h"
#include "Lib/Download/yKeptDownload.h"
#include "Lib/Download/yObject.h"
#include "Lib/Download/yPartFile.h"
#include "Lib/Download/yResponseHeader.h"
#include "Lib/Download/ySegmentPlan.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The lifecycle of a download client: idle until Start, asking for the header, fetching its
// segments, ended (the end report has been raised, once per attempt), freed (OnFree has been
// raised, once, after the end and after every thread of the client has ended).
enum TyaClientPhase : std::uint8_t { yphIdle, yphHead, yphSegments, yphEnded, yphFreed };

// Kept in step with the phase: ycsNone while idle, ycsCreate while asking for the header, ycsWork
// while the segments run, and the way the attempt ended (ycsFinished, ycsError, ycsFailed,
// ycsTerminated) from its end on. ycsConnected, ycsDisConnected, ycsWorkBegin and ycsWorkEnd are
// not used: a connection's events do not cross to the main thread.
enum TyaClientState : std::uint8_t {
  ycsNone,
  ycsCreate,
  ycsConnected,
  ycsDisConnected,
  ycsWork,
  ycsWorkBegin,
  ycsWorkEnd,
  ycsFinished,
  ycsError,
  ycsFailed,
  ycsTerminated
};

// Parameters and result of one download; owned by its client, filled by the owner before Start.
class TyaDownloadInfo {
public:
  using TyaInfoEvent = std::function<void(TyaDownloadInfo *ASender)>;

  virtual ~TyaDownloadInfo() = default;
  virtual void Assign(const TyaDownloadInfo &ASource);
  // True when the file passes the size filter (see the operator texts "rsGreaterThan" and
  // "rsUnLimited").
  bool CheckFilterFileSize() const;
  QString GetSaveFileName() const;

  const QString &LocalFileName() const { return FLocalFileName; }
  void SetLocalFileName(const QString &AValue) { FLocalFileName = AValue; }
  const QString &Url() const { return FUrl; }
  void SetUrl(const QString &AValue) { FUrl = AValue; }
  int Index() const { return FIndex; }
  void SetIndex(int AValue) { FIndex = AValue; }
  TyaPersistentState State() const { return FState; }
  void SetState(TyaPersistentState AValue);
  bool Redirected() const { return FRedirected; }
  void SetRedirected(bool AValue) { FRedirected = AValue; }
  qint64 FileSize() const { return FFileSize; }
  void SetFileSize(qint64 AValue);
  bool IgnoreExists() const { return FIgnoreExists; }
  void SetIgnoreExists(bool AValue) { FIgnoreExists = AValue; }
  const QString &ErrorMsg() const { return FErrorMsg; }
  void SetErrorMsg(const QString &AValue) { FErrorMsg = AValue; }
  const QString &OutputPath() const { return FOutputPath; }
  void SetOutputPath(const QString &AValue) { FOutputPath = AValue; }
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  bool AutoSetDir() const { return FAutoSetDir; }
  void SetAutoSetDir(bool AValue) { FAutoSetDir = AValue; }
  qint64 FilterFileSize() const { return FFilterFileSize; }
  void SetFilterFileSize(qint64 AValue) { FFilterFileSize = AValue; }
  const QString &FileSizeOper() const { return FFileSizeOper; }
  void SetFileSizeOper(const QString &AValue) { FFileSizeOper = AValue; }
  const QString &Referer() const { return FReferer; }
  void SetReferer(const QString &AValue) { FReferer = AValue; }
  int SaveType() const { return FSaveType; }
  void SetSaveType(int AValue) { FSaveType = AValue; }
  TyaObjectErrorType ErrorType() const { return FErrorType; }
  void SetErrorType(TyaObjectErrorType AValue) { FErrorType = AValue; }
  const QString &TagText() const { return FTagText; }
  void SetTagText(const QString &AValue) { FTagText = AValue; }
  // The server answered a byte range wrongly (a plain 200, another range): further attempts go
  // over one connection without asking for ranges.
  bool NoRanges() const { return FNoRanges; }
  void SetNoRanges(bool AValue) { FNoRanges = AValue; }
  // Seconds the server asked to wait before the next attempt (Retry-After of a 429 or 503
  // reply); -1 when it asked nothing.
  qint64 RetryAfter() const { return FRetryAfter; }
  void SetRetryAfter(qint64 AValue) { FRetryAfter = AValue; }
  // What earlier attempts kept of the file is reused (true unless the owner says otherwise).
  bool Resume() const { return FResume; }
  void SetResume(bool AValue) { FResume = AValue; }
  // Bytes of the file on disk from earlier attempts: those this attempt resumed from while it
  // runs, those kept for the next one when it has ended unfinished; 0 otherwise.
  qint64 KeptBytes() const { return FKeptBytes; }
  void SetKeptBytes(qint64 AValue) { FKeptBytes = AValue; }

  // Raised in the main thread when State changes.
  void SetOnStateChanged(TyaInfoEvent AValue) { FOnStateChanged = std::move(AValue); }
  // Raised in the main thread when FileSize changes.
  void SetOnFileSizeChanged(TyaInfoEvent AValue) { FOnFileSizeChanged = std::move(AValue); }

private:
  QString FLocalFileName;
  QString FUrl;
  int FIndex = 0;
  TyaPersistentState FState = ypsNone;
  bool FRedirected = false;
  qint64 FFileSize = 0;
  bool FIgnoreExists = false;
  QString FErrorMsg;
  TyaInfoEvent FOnStateChanged;
  QString FOutputPath;
  int FReadTimeOut = 6000;
  bool FAutoSetDir = false;
  qint64 FFilterFileSize = 0;
  QString FFileSizeOper;
  QString FReferer;
  TyaInfoEvent FOnFileSizeChanged;
  int FSaveType = 0;
  TyaObjectErrorType FErrorType = yetNone;
  QString FTagText;
  bool FNoRanges = false;
  qint64 FRetryAfter = -1;
  bool FResume = true;
  qint64 FKeptBytes = 0;
};

// Adapts the client to a protocol. Stateless: one shared instance per protocol stands for the
// class.
class TyaClientHelper {
public:
  virtual ~TyaClientHelper() = default;
  virtual void PrepareRequest(const QString &AUrl, TyaResponseHeaderInfo &AHeaderInfo, const QString &AReferer) const;
  virtual bool AcceptRanges(const QStringList &ARawHeaders) const;
  virtual bool CheckGetData(const TyaResponseHeaderInfo &AHeaderInfo) const;
};

// Component that talks to one server for one URL: owns the header record and reports errors.
class TyaTCPClient : public TyaComponent {
public:
  using TyaNotifyEvent = std::function<void(TyaTCPClient *ASender)>;

  virtual TyaResponseHeaderInfo &GetResponseHeaderInfo();
  virtual TyaResponseHeaderInfoClass GetResponseHeaderInfoClass(const QString &AUrl) const;
  virtual void DoError(const TyaErrorRecord &AError);
  virtual void DoFailed();
  virtual void ReceiveHeader() {}
  virtual void Redirect(const QString &ARedirectUrl) { (void)ARedirectUrl; }

  // Raised in the main thread.
  void SetOnError(TyaNotifyEvent AValue) { FOnError = std::move(AValue); }
  void SetOnFailed(TyaNotifyEvent AValue) { FOnFailed = std::move(AValue); }

protected:
  virtual QString HeaderUrl() const { return QString(); }

  std::unique_ptr<TyaResponseHeaderInfo> FResponseHeaderInfo;
  TyaNotifyEvent FOnError;
  TyaNotifyEvent FOnFailed;
};

// Downloads one URL into one file (see the unit comment). Created by its owner, started once,
// freed by the owner in OnFree, when it has ended and none of its threads runs any more.
class TyaDownloadClient : public TyaTCPClient, protected TyaClientReportReceiver {
public:
  using TyaNotifyEvent = std::function<void(TyaDownloadClient *ASender)>;
  // AStream reads the downloaded file (the part file, read-only, from its start).
  using TyaSaveEvent =
      std::function<void(TyaDownloadClient *ASender, const QString &AFileName, QIODevice &AStream, bool &ASaved)>;

  TyaDownloadClient();
  // Stops the threads that still run; waits for nothing (their later reports reach nobody).
  ~TyaDownloadClient() override;

  // The client's id, by which its threads report to it; never given to another client.
  TyaClientId Id() const { return FRegistration.Id(); }
  TyaResponseHeaderInfo &GetResponseHeaderInfo() override;
  TyaResponseHeaderInfoClass GetResponseHeaderInfoClass(const QString &AUrl) const override;
  void DoError(const TyaErrorRecord &AError) override;
  void DoFailed() override;
  void ReceiveHeader() override;
  void Redirect(const QString &ARedirectUrl) override;

  virtual void Start();
  // Ends a running attempt at once as failed ("stopped") and ends its threads; the client is
  // freed when they have ended. Nothing the stopped threads still report reaches the owner.
  virtual void Stop();
  // Stops the attempt, if it runs, and keeps nothing of it: the kept part file and its map go as
  // soon as the client lets go of them (its item was deleted).
  void Discard();
  // Toggles between transferring and held.
  virtual void Pause();
  // True while a pause is in effect on every transfer of the attempt: no more data arrives.
  bool Holding() const;
  void Reset() { FTerminated = false; }

  // True when the attempt asked for no header: its one segment's reply brings it.
  bool HeaderComesWithBody() const { return FHeaderComesWithBody; }
  // The file the segment threads write into; null before the segments start and after the save.
  const std::shared_ptr<TyaPartFile> &PartFile() const { return FPart; }
  // The save name (below AFolder) that names the kept part file of AUrl.
  static QString KeptSaveName(const QString &AUrl, const QString &ATagText, const QString &AFolder, int ASaveType);
  virtual void DoWork(int AItemIndex, qint64 AWorkCount);
  // Takes the byte counts the segment threads have published since the last sample (DoWork for
  // each segment that moved, with its progress events); true when any moved. Called by the owner
  // on its progress timer (the download list: at most ten times a second) and at the threads'
  // reports; DownloadedBytes, AverageSpeed and RemainTime are as of the last sample.
  bool SampleProgress();

  int ThreadCount() const { return FThreadCount; }
  // Kept within 1 and GetMaxThreadCount.
  void SetThreadCount(int AValue);
  int ThreadItemCount() const { return FThreadList->Count(); }
  TyaThreadItem *ThreadItems(int AIndex) const { return FThreadList->Items(AIndex); }
  int ThreadTotalCount() const { return FThreadTotalCount; }
  qint64 PerThreadSize() const { return FPerThreadSize; }
  float DownloadTime() const { return FDownloadTime; }
  float RemainTime() const { return FRemainTime; }
  qint64 DownloadedBytes() const { return FDownloadedBytes; }
  qint64 TotalBytes() const { return FTotalBytes; }
  void SetTotalBytes(qint64 AValue);
  qint64 AverageSpeed() const { return FAverageSpeed; }
  TyaDownloadInfo &DownloadInfo() const { return *FDownloadInfo; }
  TyaClientState ClientState() const { return FClientState; }
  TyaClientPhase Phase() const { return FPhase; }
  // True while the attempt runs and its reports count (not ended, not stopped).
  bool Running() const { return (FPhase == yphHead || FPhase == yphSegments) && !FTerminated; }
  bool Terminated() const { return FTerminated; }
  bool HasHeadThread() const { return FHeadThreadLive; }
  // A thread of this client has not ended yet (the kept map's writer included).
  bool HasLiveThreads() const { return FHeadThreadLive || FSegmentThreadsLive > 0 || (FKept && FKept->Saving()); }
  // The file written by the last successful save; empty otherwise.
  const QString &SavedFileName() const { return FSavedFileName; }

  // All raised in the main thread. OnEnd is the end report: once per attempt, after the download
  // info has its final state. OnFree comes once, after the end and after the last thread.
  // OnClientStateChange comes with the phase's transitions.
  void SetOnWork(TyaNotifyEvent AValue) { FOnWork = std::move(AValue); }
  void SetOnStart(TyaNotifyEvent AValue) { FOnStart = std::move(AValue); }
  void SetOnSave(TyaSaveEvent AValue) { FOnSave = std::move(AValue); }
  void SetOnClientStateChange(TyaNotifyEvent AValue) { FOnClientStateChange = std::move(AValue); }
  void SetOnProgressChange(TyaNotifyEvent AValue) { FOnProgressChange = std::move(AValue); }
  void SetOnEnd(TyaNotifyEvent AValue) { FOnEnd = std::move(AValue); }
  void SetOnFree(TyaNotifyEvent AValue) { FOnFree = std::move(AValue); }
  void SetOnAfterSave(TyaNotifyEvent AValue) { FOnAfterSave = std::move(AValue); }
  void SetOnBeforeSave(TyaNotifyEvent AValue) { FOnBeforeSave = std::move(AValue); }

protected:
  bool ReceiveReport(const TyaClientReport &AReport) override;
  QString HeaderUrl() const override { return FDownloadInfo->Url(); }
  virtual void RequestHead() {}
  // Skips the header request: one segment of unknown size fetches the whole file, and its reply's
  // header stands for the header request's.
  void GetWithoutHead();
  // True when the file goes over one connection whatever its size.
  bool SingleConnection() const { return FThreadCount == 1 || FDownloadInfo->NoRanges(); }
  // True when the protocol serves a byte range with an end (HTTP); without (FTP), a resumed
  // download fetches from its first missing byte to the end.
  virtual bool BoundedRanges() const { return true; }
  virtual void BeginDownload();
  virtual void PrepareSegments();
  // The folder of the part file: the output folder (made when missing).
  QString PartFileFolder() const;
  virtual void CreateSegmentThreads();
  // Starts the thread of segment AIndex of the current plan.
  void StartSegmentThread(int AIndex);
  virtual int GetMaxThreadCount() const { return 10; }
  virtual void SaveToFile(const QString &AFileName);
  virtual void DoFinished();
  virtual void DoReceiveHeader();
  virtual TyaDownloadInfo *GetDownloadInfoClass() const { return new TyaDownloadInfo; }
  virtual const TyaClientHelper *GetClientHelperClass(const QString &AUrl) const {
    (void)AUrl;
    return nullptr;
  }
  virtual TyaGetHeadThreadClass GetHeadThreadClass(const QString &AUrl) const {
    (void)AUrl;
    return nullptr;
  }
  virtual TyaDownloadThreadClass GetDownloadThreadClass(const QString &AUrl) const {
    (void)AUrl;
    return nullptr;
  }

  // Starts a head thread made by AClass with the client's read time-out.
  void StartHeadThread(TyaGetHeadThreadClass AClass);
  void CheckFree();
  // The one setter of the phase (and with it of ClientState; AEndState is the client state of
  // yphEnded): entering yphEnded raises OnEnd, entering yphFreed OnFree.
  void SetPhase(TyaClientPhase AValue, TyaClientState AEndState = ycsFinished);
  // Ends the attempt with AState (finished or failed) unless it has ended already.
  void EndAttempt(TyaPersistentState AState, TyaClientState AClientState);
  // The record of a failure the client itself sees, on the download's URL.
  TyaErrorRecord ErrorRecord(const QString &AMessage, TyaObjectErrorType AKind) const;

  int FThreadCount = 5;
  std::unique_ptr<TyaThreadList> FThreadList;
  // Since the segments were started; a monotonic clock, untouched by the wall clock's changes.
  QElapsedTimer FSinceStart;
  float FDownloadTime = 0;
  float FRemainTime = 0;
  qint64 FDownloadedBytes = 0;
  qint64 FTotalBytes = 0;
  std::unique_ptr<TyaDownloadInfo> FDownloadInfo;
  qint64 FPerThreadSize = 0;
  qint64 FAverageSpeed = 0;
  int FThreadTotalCount = 0;
  // A new part file for every run: threads of a stopped run may still write into the old one.
  std::shared_ptr<TyaPartFile> FPart;
  bool FTerminated = false;
  TyaNotifyEvent FOnWork, FOnStart, FOnClientStateChange, FOnProgressChange, FOnEnd, FOnFree, FOnAfterSave,
      FOnBeforeSave;
  TyaSaveEvent FOnSave;
  TyaClientState FClientState = ycsNone;
  TyaClientPhase FPhase = yphIdle;
  bool FHeaderComesWithBody = false;
  QString FSavedFileName;
  // The kept part file and its map (null when nothing is kept: no output folder, or the kept
  // part file is held by another run); FPart is its part file then.
  std::unique_ptr<TyaKeptDownload> FKept;
  // The URL the attempt started with: with the save name, it finds the kept part file.
  QString FKeptUrl;
  // The attempt resumes over ranged requests without a header request: the first reply decides.
  bool FResumeWithoutHead = false;
  // The segments ask for byte ranges (a split file, or the missing ranges of a kept one).
  bool FRangedSegments = false;
  // Segments from here on wait for a connection.
  int FNextSegment = 0;
  bool FFinalMapSaved = false;
  bool FDiscarded = false;
  // The current segment plan: its number (reports of threads of an earlier plan only count as
  // ends) and the control its threads' transfers are stopped and paused by.
  int FPlan = 0;
  std::shared_ptr<TyaTransferControl> FControl;
  // Threads not yet ended, of any plan.
  bool FHeadThreadLive = false;
  int FSegmentThreadsLive = 0;

private:
  // Makes this client findable by its threads' reports while it lives.
  TyaRegistration<TyaClientReportReceiver> FRegistration{this};

  // The reports of the threads, in the main thread.
  void ThreadEnded(int ASegment);
  void ThreadFailed(const TyaClientReport &AReport);
  // Segment AItemIndex has written all of its bytes into the part file.
  void ReceiveData(int AItemIndex);
  // The single segment of an attempt without header request has its reply's header (in the
  // header record), before its body is taken: false when the file is not wanted (size filter) or
  // does not fit, and the attempt has ended.
  bool ReceiveBodyHeader();
  // A new segment plan: the threads of the old one are stopped and their reports no longer count.
  void NewPlan();
  // The server did not serve a range as asked: the same attempt goes on over one connection,
  // the whole file without Range, into a new part file.
  void RestartOverOneConnection();
  // The job of a thread of the current plan for ASegment (cHeadSegment for the head thread).
  TyaThreadJob ThreadJob(int ASegment) const;

  // Takes the file's size from its header; false when the size filter passes the file over (the
  // attempt has ended then).
  bool AcceptFileSize(qint64 ASize);
  // Saves the file from its copy in the preview store (fetched whole ahead of the download)
  // instead of asking the server; false when there is none.
  bool SaveFromPreview();
  // Makes the part file when there is none yet and reserves ASize bytes for it (none for 0); false
  // when that fails (the attempt has ended with a final error then: the next one fails alike).
  bool PreparePartFile(qint64 ASize);
  // Opens the kept part file of this download into FKept and FPart; false when there is none.
  bool OpenKept();
  // The file's identity as the header tells it: the kept map goes on or starts over.
  void BeginKept(qint64 ASize);
  // The If-Range value the segments send with their ranges: the server's validator of the file
  // when it is known; empty otherwise.
  QString IfRangeValue() const;
  // The byte ranges of the segments to fetch: what the kept map misses, or the whole file.
  QList<TyaSegmentRange> PlanFetch() const;
  // Notes the bytes the segment threads have written in the kept map.
  void NoteWritten();
  // An attempt that ended unfinished: the kept map is written one last time and its files stay
  // (a discarded attempt's go); true while that write runs.
  bool FinishKept();
  // Records a saved file in its folder's record of saved files.
  void RecordSaved() const;
  // A resumed request without header request: its reply tells whether the kept bytes go on (206
  // of the asked range of the same file); false when not, and the attempt starts the file over
  // with a new plan.
  bool TakeResumedReply(const TyaResponseHeaderInfo &AHeader, qint64 &ASize);
  void SaveStep();
  void SaveError(const QString &AFileName, const QString &AReason);
  void ProgressChanged();
  // The final name for the file: the save name with an extension, made unique again.
  QString MakeFinalFileName(QString AFileName);
};
