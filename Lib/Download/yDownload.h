#pragma once
// The download list and the engine that runs it. TyaDownloadController is the component the
// windows see; it hands the work to TyaDownloadHelper, which owns the items, the queue of pending
// items, a one-second scheduling timer and the pool of live download clients (at most
// DownloadThreadCount files at a time, each over up to PerThreadCount connections). Failed items
// are queued again until the retry count is used up, unless their error is final; a queued retry
// waits (RetryWaitMs) while the other files go on. An optional cap limits the connections to
// one host. What a stopped or failed download fetched is kept for its next attempt (see
// yTCPClient); a run may skip the files an earlier run saved into the folder (ySavedFiles).
//
// Everything here runs in the main thread, so nothing here takes a lock.

#include "Lib/Download/ySavedFiles.h"
#include "Lib/Download/yTCPClient.h"
#include "Lib/platform/yRegistry.h"
#include "Lib/platform/yTimer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

enum TyaDownloadMode : std::uint8_t { ydmNormal, ydmSingle, ydmRestart };

// Milliseconds a failed file waits before its ARetry-th retry (from 1): the wait its server asked
// for (ARetryAfter seconds, -1 when none) up to AMaxRetryAfter seconds; otherwise 1 s, doubled
// for every retry before, at most 30 s. A limit of 0 or less disregards the server's wait.
qint64 RetryWaitMs(int ARetry, qint64 ARetryAfter, int AMaxRetryAfter);

// The host a connection to AUrl goes to, as one key: scheme, host and port (the scheme's default
// when the URL names none), in lower case.
QString ConnectionHostKey(const QString &AUrl);

// Download client that picks HTTP (also "https") or FTP by the beginning of the URL.
class TyaFileDownload : public TyaDownloadClient {
public:
  TyaResponseHeaderInfoClass GetResponseHeaderInfoClass(const QString &AUrl) const override;

protected:
  void RequestHead() override;
  // HTTP ranges have an end; FTP resumes to the end of the file.
  bool BoundedRanges() const override;
  const TyaClientHelper *GetClientHelperClass(const QString &AUrl) const override;
  TyaGetHeadThreadClass GetHeadThreadClass(const QString &AUrl) const override;
  TyaDownloadThreadClass GetDownloadThreadClass(const QString &AUrl) const override;
};

class TyaDownloadItems;

// One URL of the download list with its state, size, referer, tag text and last error.
class TyaDownloadItem {
public:
  using TyaItemEvent = std::function<void(TyaDownloadItem *ASender)>;

  explicit TyaDownloadItem(TyaDownloadItems *AItems) : FItems(AItems) {}
  void Assign(const TyaDownloadItem &ASource);
  // Copies the item into the parameters of a download; AIndex is the item's position.
  void AssignTo(TyaDownloadInfo &ADest, int AIndex) const;

  TyaDownloadItems *Items() const { return FItems; }
  const QString &LocalFileName() const { return FLocalFileName; }
  void SetLocalFileName(const QString &AValue) { FLocalFileName = AValue; }
  const QString &Url() const { return FUrl; }
  void SetUrl(const QString &AValue);
  // The URL as first given while the item is redirected.
  const QString &OriUrl() const { return FRedirected ? FOriUrl : FUrl; }
  TyaPersistentState State() const { return FState; }
  // Raises OnStateChanged, then tells the list.
  void SetState(TyaPersistentState AValue);
  // Changes the state without raising OnStateChanged (queue preparation at a start); the list
  // still counts it and its observers hear of it.
  void SetStateField(TyaPersistentState AValue);
  qint64 FileSize() const { return FFileSize; }
  void SetFileSize(qint64 AValue);
  bool Redirected() const { return FRedirected; }
  void SetRedirected(bool AValue) { FRedirected = AValue; }
  bool Resume() const { return FResume; }
  void SetResume(bool AValue) { FResume = AValue; }
  const QString &Referer() const { return FReferer; }
  void SetReferer(const QString &AValue) { FReferer = AValue; }
  const QString &ErrorMsg() const { return FErrorMsg; }
  void SetErrorMsg(const QString &AValue);
  int RetryCount() const { return FRetryCount; }
  void SetRetryCount(int AValue) { FRetryCount = AValue; }
  TyaObjectErrorType ErrorType() const { return FErrorType; }
  void SetErrorType(TyaObjectErrorType AValue) { FErrorType = AValue; }
  const QString &TagText() const { return FTagText; }
  void SetTagText(const QString &AValue) { FTagText = AValue; }
  // The server did not serve byte ranges as asked: later attempts use one connection.
  bool NoRanges() const { return FNoRanges; }
  void SetNoRanges(bool AValue) { FNoRanges = AValue; }
  // Raised in the main thread when State changes.
  void SetOnStateChanged(TyaItemEvent AValue) { FOnStateChanged = std::move(AValue); }
  // Byte progress of the running download, sampled by the windows (no event): bytes received in
  // this attempt and the average speed in bytes per second.
  qint64 DoneBytes() const { return FDoneBytes; }
  qint64 Speed() const { return FSpeed; }
  void SetProgress(qint64 ADoneBytes, qint64 ASpeed);
  // Seconds until the file is complete at the current speed; -1 when unknown.
  qint64 RemainSeconds() const;
  // Bytes on disk from earlier attempts: what a running download resumed from, what a stopped or
  // failed one keeps for the next attempt; 0 otherwise.
  qint64 KeptBytes() const { return FKeptBytes; }
  void SetKeptBytes(qint64 AValue);
  // Finished without a transfer: an earlier run saved the file into the folder and it is there.
  bool AlreadyDownloaded() const { return FAlreadyDownloaded; }
  void SetAlreadyDownloaded(bool AValue) { FAlreadyDownloaded = AValue; }
  // Queued by an explicit command (Start Selected, Restart All): fetched even when it is there.
  bool FetchAgain() const { return FFetchAgain; }
  void SetFetchAgain(bool AValue) { FFetchAgain = AValue; }

private:
  void Changed();

  TyaDownloadItems *FItems;
  QString FLocalFileName;
  QString FUrl;
  QString FOriUrl;
  TyaPersistentState FState = ypsNone;
  qint64 FFileSize = 0;
  bool FRedirected = false;
  bool FResume = false;
  QString FReferer;
  TyaItemEvent FOnStateChanged;
  QString FErrorMsg;
  int FRetryCount = 0;
  TyaObjectErrorType FErrorType = yetNone;
  QString FTagText;
  bool FNoRanges = false;
  qint64 FDoneBytes = 0;
  qint64 FSpeed = 0;
  qint64 FKeptBytes = 0;
  bool FAlreadyDownloaded = false;
  bool FFetchAgain = false;
};

// Observers of the download list, all raised in the main thread. Items are addressed by identity
// and position; an item passed to Removing is still alive, one passed to Removed may be gone.
struct TyaDownloadItemsEvents {
  std::function<void(TyaDownloadItem *AItem, int AIndex)> Added;
  std::function<void(TyaDownloadItem *AItem, int AIndex)> Removing;
  std::function<void(TyaDownloadItem *AItem, int AIndex)> Removed;
  std::function<void()> Clearing;
  std::function<void()> Cleared;
  // State, URL, size or error text of the item changed.
  std::function<void(TyaDownloadItem *AItem)> Changed;
};

// The download list: items in list order, with the count of ends since the last Reset and the
// number of items in each state, kept as states change.
class TyaDownloadItems {
public:
  static std::unique_ptr<TyaDownloadItems> GetInstance() { return std::make_unique<TyaDownloadItems>(); }
  TyaDownloadItem *AddItem();
  TyaDownloadItem *Items(int AIndex) const { return FItems.at(AIndex).get(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Position of AItem, or -1; looked up, not searched (the positions are renumbered after a
  // deletion).
  int IndexOf(const TyaDownloadItem *AItem) const;
  void Delete(int AIndex);
  void Clear();
  bool CheckIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  // Position of the first item whose URL equals AUrl ignoring case, or -1.
  int IndexOfUrl(const QString &AUrl) const;
  int GetStateCount(TyaPersistentState AState) const { return FStateCounts[AState]; }
  int GetEndCount() const { return FEndCount; }
  // False for the states of queued and running items, true for every other.
  static bool IsEnd(TyaPersistentState AState) { return AState != ypsPending && AState != ypsStarting; }
  // An item of the list changed from AOld to its present state; AChanged when it was told
  // (SetState) rather than set silently.
  void NotifyItemStateChanged(TyaDownloadItem *AItem, TyaPersistentState AOld, bool AChanged = true);
  // Tells the observers that AItem, complete, now stands at the end of the list.
  void NotifyItemAdded(TyaDownloadItem *AItem);
  void NotifyItemChanged(TyaDownloadItem *AItem);
  void SetEvents(TyaDownloadItemsEvents AValue) { FEvents = std::move(AValue); }
  void CheckAllEnd();
  void Reset();
  TyaObjectState State() const { return FState; }
  void SetState(TyaObjectState AValue) { FState = AValue; }
  int DownloadedCount() const { return GetStateCount(ypsFinished); }

private:
  std::vector<std::unique_ptr<TyaDownloadItem>> FItems;
  int FEndCount = 0;
  TyaObjectState FState = yosNone;
  int FDownloadedCount = 0;
  std::array<int, ypsPaused + 1> FStateCounts{};
  TyaDownloadItemsEvents FEvents;
  mutable QHash<const TyaDownloadItem *, int> FPositions;
  mutable bool FPositionsValid = true;
};

// Settings of the engine, set by the main window before each start.
class TyaDownloadControllerInfo {
public:
  virtual ~TyaDownloadControllerInfo() = default;
  quint32 PerThreadCount() const { return FPerThreadCount; }
  void SetPerThreadCount(quint32 AValue) { FPerThreadCount = AValue; }
  const QString &OutputPath() const { return FOutputPath; }
  void SetOutputPath(const QString &AValue) { FOutputPath = AValue; }
  quint32 DownloadThreadCount() const { return FDownloadThreadCount; }
  void SetDownloadThreadCount(quint32 AValue) { FDownloadThreadCount = AValue; }
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  bool IgnoreExists() const { return FIgnoreExists; }
  void SetIgnoreExists(bool AValue) { FIgnoreExists = AValue; }
  bool AutoSetDir() const { return FAutoSetDir; }
  void SetAutoSetDir(bool AValue) { FAutoSetDir = AValue; }
  qint64 FilterFileSize() const { return FFilterFileSize; }
  void SetFilterFileSize(qint64 AValue) { FFilterFileSize = AValue; }
  const QString &FileSizeOper() const { return FFileSizeOper; }
  void SetFileSizeOper(const QString &AValue) { FFileSizeOper = AValue; }
  bool IgnoreFailed() const { return FIgnoreFailed; }
  void SetIgnoreFailed(bool AValue) { FIgnoreFailed = AValue; }
  int SaveType() const { return FSaveType; }
  void SetSaveType(int AValue) { FSaveType = AValue; }
  int RetryCount() const { return FRetryCount; }
  void SetRetryCount(int AValue) { FRetryCount = AValue; }
  // Longest wait, in seconds, that a busy server's Retry-After may impose on a retry.
  int MaxRetryAfter() const { return FMaxRetryAfter; }
  void SetMaxRetryAfter(int AValue) { FMaxRetryAfter = AValue; }
  // Connections (files times their segments) open to one host at most; 0: no limit.
  quint32 MaxPerHost() const { return FMaxPerHost; }
  void SetMaxPerHost(quint32 AValue) { FMaxPerHost = AValue; }
  // Downloads go on from what earlier attempts kept; off, they start over.
  bool Resume() const { return FResume; }
  void SetResume(bool AValue) { FResume = AValue; }
  // A normal start skips the items whose files an earlier run saved into the output folder and
  // that are still there (explicit commands fetch them again).
  bool SkipDownloaded() const { return FSkipDownloaded; }
  void SetSkipDownloaded(bool AValue) { FSkipDownloaded = AValue; }

private:
  quint32 FPerThreadCount = 10;
  QString FOutputPath;
  quint32 FDownloadThreadCount = 0;
  int FReadTimeOut = 6000;
  bool FIgnoreExists = false;
  bool FAutoSetDir = false;
  qint64 FFilterFileSize = 0;
  QString FFileSizeOper;
  bool FIgnoreFailed = false;
  int FSaveType = 0;
  int FRetryCount = 3;
  int FMaxRetryAfter = 120;
  quint32 FMaxPerHost = 0;
  bool FResume = true;
  bool FSkipDownloaded = false;
};

// The live download clients of the engine. It owns every client it made until the client frees
// itself (OnFree); a client leaves the pool's count as soon as it has ended. Destroying the
// manager stops and frees the clients still alive without waiting: their threads end on their
// own, reporting to nobody (see TyaDownloadClient).
class TyaDownloadClientManager : public TyaObjectManager<TyaDownloadClient, TyaDownloadItem> {
public:
  using TyaDownloadClientClass = TyaDownloadClient *(*)();
  using TyaClientEvent = std::function<void(TyaDownloadClient *AClient)>;

  ~TyaDownloadClientManager() override;
  TyaDownloadClient *GetAvailableClient(int AMaxCount) { return GetAvailable(AMaxCount, nullptr); }
  // Clients made and not yet freed (ended ones included).
  int LiveCount() const { return FLiveClients.size(); }
  // Main thread: the clients not yet freed.
  const QSet<TyaDownloadClient *> &LiveClients() const { return FLiveClients; }
  // Raised after each end of a client's attempt (also while the pool stops its clients); the
  // client has left the pool's count.
  void SetOnClientEnded(TyaClientEvent AValue) { FOnClientEnded = std::move(AValue); }
  // Raised just before a client is freed.
  void SetOnClientFree(TyaClientEvent AValue) { FOnClientFree = std::move(AValue); }
  // Raised when the last live client has been freed.
  void SetOnAllFree(std::function<void()> AValue) { FOnAllFree = std::move(AValue); }

protected:
  void TerminateObjects() override;
  TyaDownloadClient *CreateObject(TyaDownloadItem *AOwner) override;
  virtual TyaDownloadClientClass GetClientClass() const;

private:
  void ClientEnded(TyaDownloadClient *AClient);
  void ClientFree(TyaDownloadClient *AClient);

  QSet<TyaDownloadClient *> FLiveClients;
  TyaClientEvent FOnClientEnded;
  TyaClientEvent FOnClientFree;
  std::function<void()> FOnAllFree;
};

class TyaDownloadController;

// Interval of the progress samples of running downloads: at most ten a second.
constexpr int cProgressSampleMs = 100;

// The engine behind the controller (see the unit comment).
class TyaDownloadHelper {
public:
  explicit TyaDownloadHelper(TyaDownloadController *AController);
  virtual ~TyaDownloadHelper();
  TyaDownloadHelper(const TyaDownloadHelper &) = delete;
  TyaDownloadHelper &operator=(const TyaDownloadHelper &) = delete;

  virtual void ClientError(TyaTCPClient *ASender);
  // Empties the list, the read list and the queue; running clients are left alone.
  virtual void Clear();

  TyaDownloadItem *AddTask(const QString &AUrl, const QString &ALocalFileName, TyaPersistentState AState,
                           const QString &AReferer, const QString &ATagText, bool ACheckExists);
  // Removes the item; a running download of it is stopped first. What its downloads kept goes too.
  bool DeleteTask(int AItemIndex);
  void SetAllPending();
  void PreparePendingList(bool AIgnoreFailed);
  void Prepare();
  void Start();
  void Terminate();
  // The queued items are fetched even when an earlier run saved them (an explicit command).
  void MarkQueuedFetchAgain();
  void BeginUpdate() { ++FLockUpdateCount; }
  void EndUpdate() { --FLockUpdateCount; }
  // The scheduling tick, one second; tests lengthen it to show that ends are handled without it.
  void SetTickInterval(int AMs) { FTimer.SetInterval(AMs); }

  TyaDownloadItems &Items() const { return *FItems; }
  int ItemCount() const { return FItems->Count(); }
  int ReadedCount() const { return FReadedList.size(); }
  int PendingCount() const { return static_cast<int>(FQueue.size()); }
  int EndCount() const { return FEndCount; }
  // Downloads whose attempt runs.
  int DownloadingCount() const { return static_cast<int>(FRunningClients.size()); }
  bool Terminated() const { return FTerminated; }
  quint32 PerThreadCount() const;
  quint32 DownloadThreadCount() const;
  TyaDownloadClientManager &ClientManager() const { return *FClientManager; }
  // The queued items in queue order.
  QList<TyaDownloadItem *> PendingList() const;
  // The item a running download reports to, or null.
  TyaDownloadItem *ItemOfClient(const TyaDownloadClient *AClient) const {
    return FClientItems.value(&AClient->DownloadInfo());
  }
  // True while a queued item waits for its retry time.
  bool Waiting(const TyaDownloadItem *AItem) const;
  // True when AItem, whose attempt has just failed, is to be tried again: its error is not
  // final, the run goes on and its retries are not used up. Asked while the failure is reported,
  // it tells whether the failure is the item's last.
  bool WillRetry(const TyaDownloadItem *AItem) const;
  // Every queued item may start at once (a Start or Stop of the controller).
  void ClearWaits();
  // Connections given to the running downloads of the host of AUrl.
  int HostConnections(const QString &AUrl) const { return FHostConnections.value(ConnectionHostKey(AUrl)); }

private:
  // Takes the byte counts the running downloads' threads have published into their items and
  // raises the controller's OnProgress with the items that moved. Runs on its own timer, at most
  // ten times a second, while downloads run.
  void SampleProgress();
  void ItemStateChanged(TyaDownloadItem *AItem);
  void SchedulingPass();
  // Starts AItem's download; false when the item took no place (its file is already there).
  bool StartItem(TyaDownloadItem *AItem, int AConnections);
  void ConfigureClient(TyaDownloadClient *AClient, int AConnections);
  void ClientStateChanged(TyaDownloadInfo *AInfo);
  void ClientFileSizeChanged(TyaDownloadInfo *AInfo);
  void ClientEnded(TyaDownloadClient *AClient);
  // Stops the running download of AItem, if any; nothing it reports later reaches the item.
  void StopItemDownload(TyaDownloadItem *AItem);
  // AClient's ended download of AItem holds the kept part file until the client is freed: the
  // item's next attempt waits for that.
  void HoldUntilFree(TyaDownloadClient *AClient, TyaDownloadItem *AItem);
  // The live client whose download parameters AInfo are, or null.
  TyaDownloadClient *ClientOf(const TyaDownloadInfo *AInfo) const;
  void ClientFree(TyaDownloadClient *AClient);
  // A download whose file went over fewer segments than it was given connections hands the rest
  // back to its host.
  void ReleaseUnusedConnections(const TyaDownloadClient *AClient);
  // Takes ACount of the connections given to AClient back; waiting files of its host may have
  // them.
  void ReleaseConnections(const TyaDownloadClient *AClient, int ACount);
  void Tick();
  // Runs Tick from the event loop, outside the handler that asks for it.
  void PostTick();
  // Connections AItem's download may open now: its share of the host's free connections (0
  // when the host has none free).
  int ConnectionsFor(const TyaDownloadItem *AItem) const;
  void SetWait(TyaDownloadItem *AItem, qint64 AMs);
  void ClearWait(TyaDownloadItem *AItem);
  // Drops the waits that are over and sets the wake timer to the end of the next.
  void ArmWakeTimer();
  // True when AItem is skipped: SkipDownloaded, not asked for explicitly, and the folder's record
  // says its file is there.
  bool SkipsAsDownloaded(TyaDownloadItem *AItem);
  // Removes what a download of AItem kept in the output folder (its item is deleted).
  void DiscardKept(const TyaDownloadItem *AItem) const;
  void AddReaded(const QString &AUrl);
  void AddPending(TyaDownloadItem *AItem);
  void RemovePending(TyaDownloadItem *AItem);

  TyaDownloadController *FController;
  bool FTerminated = false;
  bool FDestroying = false;
  TyaTimer FTimer;
  TyaTimer FProgressTimer;
  // Wakes the engine when the first waiting retry is due (single shot).
  TyaTimer FWakeTimer;
  QElapsedTimer FClock;
  // Queued items waiting for their retry, by the FClock time they may start.
  std::set<std::pair<qint64, TyaDownloadItem *>> FWaits;
  QHash<const TyaDownloadItem *, qint64> FWaitUntil;
  // Connections given to the running downloads, by host key and by client; freed with the client.
  QHash<QString, int> FHostConnections;
  QHash<const TyaDownloadClient *, std::pair<QString, int>> FClientConnections;
  QSet<QString> FReadedList;
  // The queue of pending items by arrival, and each queued item's place in it: adding, removing
  // and looking up an item cost the same however long the list is.
  std::map<quint64, TyaDownloadItem *> FQueue;
  QHash<TyaDownloadItem *, quint64> FQueued;
  quint64 FNextQueuePlace = 0;
  std::unique_ptr<TyaDownloadItems> FItems;
  int FEndCount = 0;
  int FLockUpdateCount = 0;
  // The clients whose attempt runs, from their start to their end report, whatever becomes of
  // their items meanwhile: the run ends when none is left and nothing is queued.
  QSet<const TyaDownloadClient *> FRunningClients;
  std::unique_ptr<TyaDownloadClientManager> FClientManager;
  // The item each running download reports to, by its parameters; items keep their identity
  // when items in front of them are deleted.
  QHash<const TyaDownloadInfo *, TyaDownloadItem *> FClientItems;
  // Items whose ended download has not been let go yet (it still holds the kept part file):
  // their next attempt waits for it.
  QHash<TyaDownloadClient *, TyaDownloadItem *> FEndingClients;
  QSet<const TyaDownloadItem *> FEndingItems;
  // The output folder's record of saved files, read at each start when SkipDownloaded is on.
  std::unique_ptr<TyaSavedFiles> FSavedFiles;
  // URLs this run found not saved: an item waiting for a free connection is asked again at every
  // scheduling pass, its file is looked for once.
  QSet<QString> FNotSaved;
  // Lets queued scheduling calls find the helper, or nothing once it is gone.
  TyaRegistration<TyaDownloadHelper> FRegistration{this};
};

// The download list component owned by the main window and edited by the list window.
class TyaDownloadController : public TyaComponent {
public:
  using TyaNotifyEvent = std::function<void(TyaDownloadController *ASender)>;
  using TyaItemEvent = std::function<void(TyaDownloadItem *ASender)>;
  using TyaClientEvent = std::function<void(TyaDownloadClient *ASender)>;
  using TyaItemsEvent = std::function<void(TyaDownloadController *ASender, const QList<TyaDownloadItem *> &AItems)>;

  TyaDownloadController();
  ~TyaDownloadController() override;

  TyaDownloadItem *AddTask(const QString &AUrl, const QString &ALocalFileName, TyaPersistentState AState,
                           const QString &AReferer, const QString &ARefererTitle, bool ACheckExists);
  bool DeleteTask(int AItemIndex) { return FHelper->DeleteTask(AItemIndex); }
  TyaDownloadItem *GetDownloadItem(int AIndex) const;
  int DownloadItemCount() const { return FHelper->ItemCount(); }
  void Start(TyaDownloadMode AMode);
  void Stop();
  void Reset() { FHelper->Clear(); }
  void BeginUpdate() { FHelper->BeginUpdate(); }
  void EndUpdate() { FHelper->EndUpdate(); }
  int GetRealDownloadCount(TyaDownloadMode AMode) const;
  // True when no download client and so none of their threads is alive. Owners Stop the
  // controller and wait for this (OnIdle) before they destroy it or end the program.
  bool Idle() const { return FHelper->ClientManager().LiveCount() == 0; }
  // Tuned the system's TCP parameters on the original platform; nothing to do here.
  void CheckTCPParams() {}

  TyaDownloadControllerInfo &DownloadInfo() const { return *FDownloadInfo; }
  TyaDownloadHelper &Helper() const { return *FHelper; }
  TyaObjectState State() const { return FState; }
  void SetState(TyaObjectState AValue);
  // The file written by the download that finished last; read it in OnAfterDownload.
  const QString &LastSavedFileName() const { return FLastSavedFileName; }
  void SetLastSavedFileName(const QString &AValue) { FLastSavedFileName = AValue; }

  // All raised in the main thread.
  void SetOnAllFinished(TyaNotifyEvent AValue) { FOnAllFinished = std::move(AValue); }
  void SetOnBeforeDownload(TyaOnUrlNotifyEvent AValue) { FOnBeforeDownload = std::move(AValue); }
  void SetOnAfterDownload(TyaOnUrlNotifyEvent AValue) { FOnAfterDownload = std::move(AValue); }
  void SetOnError(TyaNotifyEvent AValue) { FOnError = std::move(AValue); }
  // Byte progress of one client, as sampled (at most ten times a second).
  void SetOnProgressChange(TyaClientEvent AValue) { FOnProgressChange = std::move(AValue); }
  // One batch per sample: the running items whose bytes done or speed moved.
  void SetOnProgress(TyaItemsEvent AValue) { FOnProgress = std::move(AValue); }
  void SetOnTaskStateChanged(TyaItemEvent AValue) { FOnTaskStateChanged = std::move(AValue); }
  void SetOnStateChanged(TyaNotifyEvent AValue) { FOnStateChanged = std::move(AValue); }
  void SetOnTaskFileSizeChanged(TyaItemEvent AValue) { FOnTaskFileSizeChanged = std::move(AValue); }
  // Raised when the last live download client has been freed (Idle has become true).
  void SetOnIdle(TyaNotifyEvent AValue) { FOnIdle = std::move(AValue); }

  virtual void DoError(const TyaErrorRecord &AError);
  virtual void DoAllFinished();
  virtual void DoBeforeDownload(const QString &AUrl, bool &AHandled);
  virtual void DoAfterDownload(const QString &AUrl);
  void DoProgressChange(TyaDownloadClient *AClient);
  void DoProgress(const QList<TyaDownloadItem *> &AItems);
  void DoTaskStateChanged(TyaDownloadItem *AItem);
  void DoTaskFileSizeChanged(TyaDownloadItem *AItem);
  void DoIdle();

private:
  std::unique_ptr<TyaDownloadControllerInfo> FDownloadInfo;
  TyaNotifyEvent FOnAllFinished;
  TyaOnUrlNotifyEvent FOnBeforeDownload;
  TyaOnUrlNotifyEvent FOnAfterDownload;
  TyaNotifyEvent FOnError;
  std::unique_ptr<TyaDownloadHelper> FHelper;
  TyaClientEvent FOnProgressChange;
  TyaItemsEvent FOnProgress;
  TyaItemEvent FOnTaskStateChanged;
  TyaObjectState FState = yosNone;
  TyaNotifyEvent FOnStateChanged;
  TyaItemEvent FOnTaskFileSizeChanged;
  TyaNotifyEvent FOnIdle;
  QString FLastSavedFileName;
};
