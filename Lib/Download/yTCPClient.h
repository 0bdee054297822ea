#pragma once
// Download of one URL into one local file. A download client asks its head thread for the size
// and range support, splits the file into up to ten segments and lets one segment thread fetch
// each byte range straight into its place in a hidden part file in the output folder (yPartFile),
// reserved at its full size first; the save gives that file its unique final name. The part file
// is the only copy of the data: memory does not grow with the file. A download of unknown size
// has one segment, which writes from the start of the part file as long as the body lasts. A file
// that goes over one connection anyway may skip the header request: its one segment's reply
// brings the header (GetWithoutHead).
// Protocols plug in through the class-returning operations (header record, helper, head thread,
// segment thread); yHTTP and yFTP supply them.
//
// Threads: every client operation and event runs in the main thread. Worker threads touch only
// their own copies, their connection and their byte range of the part file (which nobody else
// reads or writes until the segment's end is reported). Byte counts are published in atomics
// that the owner samples (SampleProgress); the connection, the start and end of a body and errors
// are handed to the main thread (Synchronize). A thread reaches its client only inside those
// hand-overs, so a client that is
// destroyed before its threads have ended detaches them (they end on their own and report to
// nobody); owners still stop a client and wait for OnFree before destroying it.

#include "Lib/Download/yObject.h"
#include "Lib/Download/yPartFile.h"
#include "Lib/Download/ySegmentPlan.h"
#include "Lib/platform/yThread.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

class TyaDownloadClient;
class TyaTCPClient;
class TyaDownloadThread;
class TyaGetHeadThread;

// The lifecycle of a download client: idle until Start, asking for the header, fetching its
// segments, ended (the end report has been raised, once per attempt), freed (OnFree has been
// raised, once, after the end and after every thread of the client has ended).
enum TyaClientPhase : std::uint8_t { yphIdle, yphHead, yphSegments, yphEnded, yphFreed };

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

// Header reply of a download as the client sees it. Subclasses (HTTP, FTP) add their fields and
// extend Assign; Clone makes an empty record of the same class.
class TyaResponseHeaderInfo {
public:
  virtual ~TyaResponseHeaderInfo() = default;
  virtual TyaResponseHeaderInfo *Clone() const { return new TyaResponseHeaderInfo; }
  virtual void Assign(const TyaResponseHeaderInfo &ASource);
  virtual void Clear();

  QStringList RawHeaders;
  QString ContentType;
  qint64 ContentLength = -1;

  const QString &RemoteFile() const { return FRemoteFile; }
  void SetRemoteFile(const QString &AValue) { FRemoteFile = AValue; }
  int Port() const { return FPort; }
  void SetPort(int AValue) { FPort = AValue; }
  const QString &PassWord() const { return FPassWord; }
  void SetPassWord(const QString &AValue) { FPassWord = AValue; }
  const QString &Host() const { return FHost; }
  void SetHost(const QString &AValue) { FHost = AValue; }
  const QString &UserName() const { return FUserName; }
  void SetUserName(const QString &AValue) { FUserName = AValue; }
  const QString &Referer() const { return FReferer; }
  void SetReferer(const QString &AValue) { FReferer = AValue; }
  bool HeadFailed() const { return FHeadFailed; }
  void SetHeadFailed(bool AValue) { FHeadFailed = AValue; }

protected:
  QString FRemoteFile;
  int FPort = 0;
  QString FPassWord;
  QString FHost;
  QString FUserName;
  QString FReferer;
  bool FHeadFailed = false;
};

// Makes an empty header record of one protocol's class; null means "no class for this URL".
using TyaResponseHeaderInfoClass = TyaResponseHeaderInfo *(*)();
template <class T>
TyaResponseHeaderInfo *NewResponseHeaderInfo() {
  return new T;
}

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
};

// Adapts the client to a protocol. Stateless: one shared instance per protocol stands for the
// class.
class TyaClientHelper {
public:
  virtual ~TyaClientHelper() = default;
  virtual void PrepareRequest(const QString &AUrl, TyaResponseHeaderInfo &AHeaderInfo,
                              const QString &AReferer) const;
  virtual bool AcceptRanges(const QStringList &ARawHeaders) const;
  virtual bool CheckGetData(const TyaResponseHeaderInfo &AHeaderInfo) const;
};

// Make the head and segment threads of one protocol (see yDownloadThreads.h).
using TyaGetHeadThreadClass = TyaGetHeadThread *(*)(TyaTCPClient *AClient);
using TyaDownloadThreadClass = TyaDownloadThread *(*)(TyaDownloadClient *AClient, int AIndex);

// Component that talks to one server for one URL: owns the header record and reports errors.
class TyaTCPClient : public TyaComponent {
public:
  using TyaNotifyEvent = std::function<void(TyaTCPClient *ASender)>;

  virtual TyaResponseHeaderInfo &GetResponseHeaderInfo();
  virtual TyaResponseHeaderInfoClass GetResponseHeaderInfoClass(const QString &AUrl) const;
  virtual void DoError(const QString &AMsg, TyaObjectErrorType AErrorType);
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
class TyaDownloadClient : public TyaTCPClient {
public:
  using TyaNotifyEvent = std::function<void(TyaDownloadClient *ASender)>;
  // AStream reads the downloaded file (the part file, read-only, from its start).
  using TyaSaveEvent = std::function<void(TyaDownloadClient *ASender, const QString &AFileName,
                                          QIODevice &AStream, bool &ASaved)>;

  TyaDownloadClient();
  // Stops the threads that still run and detaches them; waits for nothing.
  ~TyaDownloadClient() override;

  TyaResponseHeaderInfo &GetResponseHeaderInfo() override;
  TyaResponseHeaderInfoClass GetResponseHeaderInfoClass(const QString &AUrl) const override;
  void DoError(const QString &AMsg, TyaObjectErrorType AErrorType) override;
  void DoFailed() override;
  void ReceiveHeader() override;
  void Redirect(const QString &ARedirectUrl) override;

  virtual void Start();
  // Ends a running attempt at once as failed ("stopped") and ends its threads; the client is
  // freed when they have ended. Nothing the stopped threads still report reaches the owner.
  virtual void Stop();
  virtual void Pause();
  void Reset() { FTerminated = false; }

  // Called by the client's own threads, in the main thread: segment AItemIndex has written all of
  // its bytes into the part file.
  void ReceiveData(int AItemIndex);
  // True when the attempt asked for no header: its one segment's reply brings it (see
  // ReceiveBodyHeader).
  bool HeaderComesWithBody() const { return FHeaderComesWithBody; }
  // Called by the single segment of an attempt without header request, in the main thread, once
  // its reply's header has arrived (in the header record) and before its body is taken: false when
  // the file is not wanted (size filter) or does not fit, and the attempt has ended.
  bool ReceiveBodyHeader();
  // The file the segment threads write into; null before the segments start and after the save.
  const std::shared_ptr<TyaPartFile> &PartFile() const { return FPart; }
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
  const QDateTime &StartTime() const { return FStartTime; }
  float DownloadTime() const { return FDownloadTime; }
  float RemainTime() const { return FRemainTime; }
  qint64 DownloadedBytes() const { return FDownloadedBytes; }
  qint64 TotalBytes() const { return FTotalBytes; }
  void SetTotalBytes(qint64 AValue);
  qint64 AverageSpeed() const { return FAverageSpeed; }
  TyaDownloadInfo &DownloadInfo() const { return *FDownloadInfo; }
  TyaClientState ClientState() const { return FClientState; }
  void SetClientState(TyaClientState AValue);
  TyaClientPhase Phase() const { return FPhase; }
  // True while the attempt runs and its reports count (not ended, not stopped).
  bool Running() const { return (FPhase == yphHead || FPhase == yphSegments) && !FTerminated; }
  bool Terminated() const { return FTerminated; }
  bool HasHeadThread() const { return FHeadThread != nullptr; }
  // A thread of this client has not ended yet.
  bool HasLiveThreads() const { return FHeadThread || !FThreadList->IsEmpty(); }
  // The file written by the last successful save; empty otherwise.
  const QString &SavedFileName() const { return FSavedFileName; }

  // All raised in the main thread. OnEnd is the end report: once per attempt, after the download
  // info has its final state. OnFree comes once, after the end and after the last thread.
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
  QString HeaderUrl() const override { return FDownloadInfo->Url(); }
  virtual void RequestHead() {}
  // Skips the header request: one segment of unknown size fetches the whole file, and its reply's
  // header stands for the header request's.
  void GetWithoutHead();
  // True when the file goes over one connection whatever its size.
  bool SingleConnection() const { return FThreadCount == 1 || FDownloadInfo->NoRanges(); }
  virtual void BeginDownload();
  virtual void PrepareSegments();
  // The folder of the part file: the output folder (made when missing).
  QString PartFileFolder() const;
  virtual void CreateSegmentThreads();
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

  // Termination handlers of the threads (main thread).
  void HeadThreadEnded(TyaBaseThread *AThread);
  void SegmentThreadEnded(TyaBaseThread *AThread);
  // Starts a head thread made by AClass with the client's read time-out.
  void StartHeadThread(TyaGetHeadThreadClass AClass);
  void CheckFree();
  // The one setter of the phase: entering yphEnded raises OnEnd, entering yphFreed OnFree.
  void SetPhase(TyaClientPhase AValue);
  // Ends the attempt with AState (finished or failed) unless it has ended already.
  void EndAttempt(TyaPersistentState AState, TyaClientState AClientState);

  int FThreadCount = 5;
  std::unique_ptr<TyaThreadList> FThreadList;
  QDateTime FStartTime;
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
  TyaNotifyEvent FOnWork, FOnStart, FOnClientStateChange, FOnProgressChange, FOnEnd, FOnFree,
      FOnAfterSave, FOnBeforeSave;
  TyaSaveEvent FOnSave;
  std::recursive_mutex FLock;
  TyaClientState FClientState = ycsNone;
  TyaClientPhase FPhase = yphIdle;
  TyaGetHeadThread *FHeadThread = nullptr;
  bool FHeaderComesWithBody = false;
  QString FSavedFileName;
  // Drops calls queued for this client once it is gone.
  QObject FGuard;
  // Lets the threads' end handlers find this client, or nothing once it is gone.
  std::shared_ptr<TyaDownloadClient *> FThreadLink;

private:
  // Takes the file's size from its header; false when the size filter passes the file over (the
  // attempt has ended then).
  bool AcceptFileSize(qint64 ASize);
  // Saves the file from its copy in the preview store (fetched whole ahead of the download)
  // instead of asking the server; false when there is none.
  bool SaveFromPreview();
  // Makes the part file when there is none yet and reserves ASize bytes for it (none for 0); false
  // when that fails (the attempt has ended with a final error then: the next one fails alike).
  bool PreparePartFile(qint64 ASize);
  void SaveStep();
  void SaveError(const QString &AFileName, const QString &AReason);
  void ProgressChanged();
  // The final name for the file: the save name with an extension, made unique again.
  QString MakeFinalFileName(QString AFileName);
};
