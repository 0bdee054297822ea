/*
 * Runs a queue of downloads: it picks the classes for a URL's protocol, keeps the item list with
 * its counts per state, and starts clients as free places and host connections allow. The
 * controller passes commands to the helper, whose scheduling pass gives queued items a client from
 * the manager. A client's reports find their item through FClientItems, and the item's state
 * change in turn queues or dequeues it. Clients that end or are freed post a tick to the main
 * thread, which starts further items or reports the run finished. The lists and maps shared on
 * this path have no lock.
 */
#include "Lib/Download/yDownload.h"

#include "Lib/Download/yFTP.h"
#include "Lib/Download/yHTTP.h"
#include "Lib/Download/yPartFile.h"
#include "Lib/Download/yUrlUtils.h"
#include "Lib/platform/ySync.h"

#include <QUrl>

#include <climits>

namespace {

// The classes that serve one protocol.
struct TyaProtocolClasses {
  // The members are functions rather than objects, so one table pointer picks everything a
  // protocol needs.
  TyaResponseHeaderInfoClass HeaderInfo;
  const TyaClientHelper *(*Helper)();
  TyaGetHeadThreadClass HeadThread;
  TyaDownloadThreadClass DownloadThread;
};

// RequestHead and BoundedRanges compare against this table's address, so http and https have to
// share it.
const TyaProtocolClasses HttpClasses{&NewResponseHeaderInfo<TyaHTTPResponseHeaderInfo>, &HTTPClientHelper,
                                     &NewGetHeadThread<TyaHTTPGetHeadThread>,
                                     &NewDownloadThread<TyaHTTPDownloadThread>};
const TyaProtocolClasses FtpClasses{&NewResponseHeaderInfo<TyaFTPResponseHeaderInfo>, &FTPClientHelper,
                                    &NewGetHeadThread<TyaFTPGetHeadThread>, &NewDownloadThread<TyaFTPDownloadThread>};

// By the beginning of the URL ("https" begins with "http"); null for a URL no protocol serves.
const TyaProtocolClasses *ProtocolOf(const QString &AUrl) {
  if (AUrl.startsWith(QStringLiteral("http"), Qt::CaseInsensitive))
    return &HttpClasses;
  if (AUrl.startsWith(QStringLiteral("ftp"), Qt::CaseInsensitive))
    return &FtpClasses;
  return nullptr;
}

// Connections a download client opens at most (it keeps its thread count within 1 and 10).
constexpr quint32 MaxClientConnections = 10;

} // namespace

// Milliseconds to wait before retry number ARetry, counted from 1. A server's Retry-After, in
// seconds, wins when it is given and AMaxRetryAfter is above 0, cut to that maximum: 120 asked
// with a maximum of 60 gives 60000.
qint64 RetryWaitMs(int ARetry, qint64 ARetryAfter, int AMaxRetryAfter) {
  if (ARetryAfter >= 0 && AMaxRetryAfter > 0)
    return qMin<qint64>(ARetryAfter, AMaxRetryAfter) * 1000;
  // Otherwise the wait doubles from one second: retries 1 to 5 wait 1, 2, 4, 8 and 16 seconds, and
  // from the sixth on 32000 is cut to 30000. The bound on the shift keeps a large retry number
  // from overflowing.
  constexpr qint64 firstMs = 1000, longestMs = 30000;
  return qMin(firstMs << qBound(0, ARetry - 1, 5), longestMs);
}

// The key under which connections are counted. The default port is filled in, so a plain http URL
// and one that names port 80 on the same host share a key, while http and https count apart.
// Without a port or a known default the key ends in -1.
QString ConnectionHostKey(const QString &AUrl) {
  const QUrl url(AUrl.trimmed());
  const QString scheme = url.scheme().toLower();
  static const QHash<QString, int> defaultPorts{
      {QStringLiteral("http"), 80}, {QStringLiteral("https"), 443}, {QStringLiteral("ftp"), 21}};
  return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(url.port(defaultPorts.value(scheme, -1)));
}

// ---------------------------------------------------------------------------------------------

TyaResponseHeaderInfoClass TyaFileDownload::GetResponseHeaderInfoClass(const QString &AUrl) const {
  // A URL that no protocol serves still gets the base header record here; the helper and thread
  // lookups below return null for it.
  const TyaProtocolClasses *protocol = ProtocolOf(AUrl);
  return protocol ? protocol->HeaderInfo : &NewResponseHeaderInfo<TyaResponseHeaderInfo>;
}

void TyaFileDownload::RequestHead() {
  if (FTerminated)
    return;
  // Over one connection the GET's own header tells everything a header request would: one
  // request (and one thread) per file instead of two.
  if (ProtocolOf(FDownloadInfo->Url()) == &HttpClasses && SingleConnection()) {
    GetWithoutHead();
    return;
  }
  const TyaGetHeadThreadClass headClass = GetHeadThreadClass(FDownloadInfo->Url());
  // No protocol serves the URL, so the attempt fails before a thread is made.
  if (!headClass) {
    DoFailed();
    return;
  }
  StartHeadThread(headClass);
}

bool TyaFileDownload::BoundedRanges() const { return ProtocolOf(FDownloadInfo->Url()) == &HttpClasses; }

const TyaClientHelper *TyaFileDownload::GetClientHelperClass(const QString &AUrl) const {
  const TyaProtocolClasses *protocol = ProtocolOf(AUrl);
  return protocol ? protocol->Helper() : nullptr;
}

TyaGetHeadThreadClass TyaFileDownload::GetHeadThreadClass(const QString &AUrl) const {
  const TyaProtocolClasses *protocol = ProtocolOf(AUrl);
  return protocol ? protocol->HeadThread : nullptr;
}

TyaDownloadThreadClass TyaFileDownload::GetDownloadThreadClass(const QString &AUrl) const {
  const TyaProtocolClasses *protocol = ProtocolOf(AUrl);
  return protocol ? protocol->DownloadThread : nullptr;
}

// ---------------------------------------------------------------------------------------------

void TyaDownloadItem::Changed() {
  // An item need not belong to a list; then nobody is told.
  if (FItems)
    FItems->NotifyItemChanged(this);
}

void TyaDownloadItem::SetUrl(const QString &AValue) {
  if (FUrl == AValue)
    return;
  FUrl = AValue;
  // FOriUrl keeps the URL from before a redirect: once FRedirected is set, a new URL replaces FUrl
  // alone.
  if (!FRedirected)
    FOriUrl = AValue;
  Changed();
}

void TyaDownloadItem::SetFileSize(qint64 AValue) {
  if (FFileSize == AValue)
    return;
  FFileSize = AValue;
  Changed();
}

void TyaDownloadItem::SetErrorMsg(const QString &AValue) {
  if (FErrorMsg == AValue)
    return;
  FErrorMsg = AValue;
  Changed();
}

void TyaDownloadItem::SetKeptBytes(qint64 AValue) {
  if (FKeptBytes == AValue)
    return;
  FKeptBytes = AValue;
  Changed();
}

// Sends no change notice, unlike the setters above: moved items are reported together by
// TyaDownloadHelper::SampleProgress.
void TyaDownloadItem::SetProgress(qint64 ADoneBytes, qint64 ASpeed) {
  FDoneBytes = ADoneBytes;
  FSpeed = ASpeed;
}

// Seconds left, rounded up: 1000 bytes left at 300 a second give (1000 + 299) / 300 = 4. The
// result is -1 without a speed or a size, or when more bytes are counted than the size holds.
qint64 TyaDownloadItem::RemainSeconds() const {
  const qint64 left = FFileSize - FKeptBytes - FDoneBytes;
  if (FSpeed <= 0 || FFileSize <= 0 || left < 0)
    return -1;
  return (left + FSpeed - 1) / FSpeed;
}

void TyaDownloadItem::SetState(TyaPersistentState AValue) {
  if (FState == AValue)
    return;
  // The old state is kept because the list has to lower the count of exactly that state.
  const TyaPersistentState old = FState;
  FState = AValue;
  // Counted first, so that the handlers see the list's counts with this change.
  if (FItems)
    FItems->NotifyItemStateChanged(this, old);
  if (FOnStateChanged)
    FOnStateChanged(this);
  if (FItems)
    FItems->NotifyItemChanged(this);
}

// Changes the state without calling FOnStateChanged, so the helper neither queues nor stops the
// item; SetAllPending and PreparePendingList queue it themselves. The false passed on keeps the
// list's FEndCount unchanged.
void TyaDownloadItem::SetStateField(TyaPersistentState AValue) {
  const TyaPersistentState old = FState;
  if (old == AValue)
    return;
  FState = AValue;
  if (FItems)
    FItems->NotifyItemStateChanged(this, old, false);
  Changed();
}

// URL and state go through their setters, which notify the list and keep its counts right; the
// other fields are copied directly and without notice.
void TyaDownloadItem::Assign(const TyaDownloadItem &ASource) {
  SetUrl(ASource.FUrl);
  SetState(ASource.FState);
  FLocalFileName = ASource.FLocalFileName;
  FFileSize = ASource.FFileSize;
  FRedirected = ASource.FRedirected;
  FResume = ASource.FResume;
  FReferer = ASource.FReferer;
  FTagText = ASource.FTagText;
  FErrorMsg = ASource.FErrorMsg;
  FRetryCount = ASource.FRetryCount;
  FErrorType = ASource.FErrorType;
  FNoRanges = ASource.FNoRanges;
}

// Fills the client's info for one attempt. The retry count stays behind with the item, since it
// runs across attempts.
void TyaDownloadItem::AssignTo(TyaDownloadInfo &ADest, int AIndex) const {
  ADest.SetUrl(FUrl);
  ADest.SetLocalFileName(FLocalFileName);
  ADest.SetIndex(AIndex);
  ADest.SetFileSize(FFileSize);
  ADest.SetState(FState);
  ADest.SetRedirected(FRedirected);
  ADest.SetReferer(FReferer);
  ADest.SetTagText(FTagText);
  ADest.SetErrorMsg(FErrorMsg);
  ADest.SetNoRanges(FNoRanges);
}

// ---------------------------------------------------------------------------------------------

TyaDownloadItem *TyaDownloadItems::AddItem() {
  // The list owns the item through a unique_ptr, so the pointer handed out stays valid while the
  // list grows, until Delete or Clear. The Added event is left to NotifyItemAdded, which the
  // caller uses once the item is filled.
  FItems.push_back(std::make_unique<TyaDownloadItem>(this));
  ++FStateCounts[FItems.back()->State()];
  // A valid position index just gains the new last item; one that Delete has invalidated waits for
  // IndexOf to rebuild it.
  if (FPositionsValid)
    FPositions.insert(FItems.back().get(), Count() - 1);
  return FItems.back().get();
}

// Looks the item up in a map that is rebuilt on the first lookup after a removal, so a row of
// removals costs no rebuild in between. The result is -1 for an item not in the list.
int TyaDownloadItems::IndexOf(const TyaDownloadItem *AItem) const {
  if (!FPositionsValid) {
    FPositions.clear();
    for (int i = 0; i < Count(); ++i)
      FPositions.insert(FItems[i].get(), i);
    FPositionsValid = true;
  }
  return FPositions.value(AItem, -1);
}

// AIndex has to be valid; DeleteTask checks it before calling.
void TyaDownloadItems::Delete(int AIndex) {
  TyaDownloadItem *item = FItems[AIndex].get();
  if (FEvents.Removing)
    FEvents.Removing(item, AIndex);
  --FStateCounts[item->State()];
  // Keeps the removed item alive until the method returns, so that the Removed handler can still
  // read it although the list no longer holds it.
  const std::unique_ptr<TyaDownloadItem> removed = std::move(FItems[AIndex]);
  FItems.erase(FItems.begin() + AIndex);
  FPositionsValid = false;
  if (FEvents.Removed)
    FEvents.Removed(item, AIndex);
}

// Raises one Clearing and one Cleared event for the whole list, with no Removing or Removed for
// the single items.
void TyaDownloadItems::Clear() {
  if (FEvents.Clearing)
    FEvents.Clearing();
  FItems.clear();
  FStateCounts.fill(0);
  FPositions.clear();
  // An empty map is the right index for an empty list, so the next AddItem can extend it.
  FPositionsValid = true;
  if (FEvents.Cleared)
    FEvents.Cleared();
}

void TyaDownloadItems::NotifyItemAdded(TyaDownloadItem *AItem) {
  if (!FEvents.Added)
    return;
  // Called for the item just appended: no search through a long list.
  const int index = !FItems.empty() && FItems.back().get() == AItem ? Count() - 1 : IndexOf(AItem);
  FEvents.Added(AItem, index);
}

void TyaDownloadItems::NotifyItemChanged(TyaDownloadItem *AItem) {
  if (FEvents.Changed)
    FEvents.Changed(AItem);
}

// A walk through the list that ignores case; the first match wins, and -1 means none.
int TyaDownloadItems::IndexOfUrl(const QString &AUrl) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i]->Url().compare(AUrl, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// The item must already carry its new state, and AOld must be the state it was last counted under,
// or the counts drift away from the list.
void TyaDownloadItems::NotifyItemStateChanged(TyaDownloadItem *AItem, TyaPersistentState AOld, bool AChanged) {
  --FStateCounts[AOld];
  ++FStateCounts[AItem->State()];
  if (AChanged && IsEndState(AItem->State()))
    ++FEndCount;
}

// Items neither pending nor starting do not hold the list open.
void TyaDownloadItems::CheckAllEnd() {
  if (FStateCounts[ypsPending] + FStateCounts[ypsStarting] == 0)
    FState = yosEnd;
}

// Clears what belongs to one run. The counts per state describe the items themselves and stay.
void TyaDownloadItems::Reset() {
  FState = yosNone;
  FEndCount = 0;
  FDownloadedCount = 0;
}

// ---------------------------------------------------------------------------------------------

TyaDownloadClientManager::~TyaDownloadClientManager() {
  // The owner may be in the middle of its own destruction, so it must not be called while the
  // clients go.
  FOnClientEnded = nullptr;
  FOnClientFree = nullptr;
  FOnAllFree = nullptr;
  // The set is emptied before the deletes: a ClientFree raised by a dying client then finds
  // nothing to remove and returns before deleting it a second time.
  const QSet<TyaDownloadClient *> clients = FLiveClients;
  FLiveClients.clear();
  for (TyaDownloadClient *client : clients)
    delete client;
}

TyaDownloadClientManager::TyaDownloadClientClass TyaDownloadClientManager::GetClientClass() const {
  return []() -> TyaDownloadClient * { return new TyaFileDownload; };
}

TyaDownloadClient *TyaDownloadClientManager::CreateObject(TyaDownloadItem *AOwner) {
  (void)AOwner;
  TyaDownloadClient *client = GetClientClass()();
  // FLiveClients holds a client for as long as it exists, while FList holds those that take a
  // download place. A client can therefore have ended and still be alive until ClientFree.
  FLiveClients.insert(client);
  client->SetOnEnd([this](TyaDownloadClient *AClient) { ClientEnded(AClient); });
  client->SetOnFree([this](TyaDownloadClient *AClient) { ClientFree(AClient); });
  return client;
}

// Goes backwards, so removing entry i does not shift the entries still to be visited. Entry i must
// still be there when Stop returns, which is why ClientEnded and ClientFree leave the list alone
// while FOnTerminate is set.
void TyaDownloadClientManager::TerminateObjects() {
  for (int i = FList.size() - 1; i >= 0; --i) {
    TyaDownloadClient *client = FList.at(i);
    client->Stop();
    FList.removeAt(i);
  }
}

void TyaDownloadClientManager::ClientEnded(TyaDownloadClient *AClient) {
  // TerminateObjects takes the clients out of the list itself.
  if (!FOnTerminate)
    Delete(AClient);
  if (FOnClientEnded)
    FOnClientEnded(AClient);
}

void TyaDownloadClientManager::ClientFree(TyaDownloadClient *AClient) {
  if (!FOnTerminate)
    Delete(AClient);
  // Whoever takes the client out of FLiveClients deletes it, so a repeated call ends here.
  if (!FLiveClients.remove(AClient))
    return;
  // The owner hears of it before the delete and can still read the client. The client is deleted
  // inside its own callback and must not touch itself afterwards.
  if (FOnClientFree)
    FOnClientFree(AClient);
  delete AClient;
  if (FLiveClients.isEmpty() && FOnAllFree)
    FOnAllFree();
}

// ---------------------------------------------------------------------------------------------

TyaDownloadHelper::TyaDownloadHelper(TyaDownloadController *AController)
    : FController(AController), FItems(TyaDownloadItems::GetInstance()),
      FClientManager(std::make_unique<TyaDownloadClientManager>()) {
  FTimer.SetInterval(1000);
  FTimer.SetOnTimer([this] { Tick(); });
  FProgressTimer.SetInterval(cProgressSampleMs);
  FProgressTimer.SetOnTimer([this] { SampleProgress(); });
  // Works as a single shot: it switches itself off, and the scheduling pass arms it again if a
  // wait remains.
  FWakeTimer.SetOnTimer([this] {
    FWakeTimer.SetEnabled(false);
    Tick();
  });
  FClock.start();
  FClientManager->SetOnClientEnded([this](TyaDownloadClient *AClient) { ClientEnded(AClient); });
  FClientManager->SetOnClientFree([this](TyaDownloadClient *AClient) { ClientFree(AClient); });
  FClientManager->SetOnAllFree([this] { FController->DoIdle(); });
}

TyaDownloadHelper::~TyaDownloadHelper() {
  Terminate();
  // From here on, state, size and error reports raised while the manager deletes its clients no
  // longer reach items or controller.
  FDestroying = true;
  // Reset by hand so that the clients go while the maps their callbacks use still exist.
  FClientManager.reset();
}

quint32 TyaDownloadHelper::PerThreadCount() const { return FController->DownloadInfo().PerThreadCount(); }

quint32 TyaDownloadHelper::DownloadThreadCount() const { return FController->DownloadInfo().DownloadThreadCount(); }

TyaDownloadItem *TyaDownloadHelper::AddTask(const QString &AUrl, const QString &ALocalFileName,
                                            TyaPersistentState AState, const QString &AReferer, const QString &ATagText,
                                            bool ACheckExists) {
  if (AUrl.trimmed().isEmpty())
    return nullptr;
  // An item found by URL is returned as it stands; the other arguments are not applied to it.
  if (ACheckExists) {
    const int existing = FItems->IndexOfUrl(AUrl);
    if (existing >= 0)
      return FItems->Items(existing);
  }
  TyaDownloadItem *item = FItems->AddItem();
  item->SetUrl(AUrl);
  item->SetLocalFileName(ALocalFileName);
  // Set before the state, so that an item turning pending enters the queue through
  // ItemStateChanged.
  item->SetOnStateChanged([this](TyaDownloadItem *AItem) { ItemStateChanged(AItem); });
  item->SetState(AState);
  item->SetReferer(AReferer.trimmed().isEmpty() ? ExtractUrlHost(AUrl, true) : AReferer);
  item->SetTagText(ATagText);
  // Comes last, so that the Added handler sees a filled item.
  FItems->NotifyItemAdded(item);
  return item;
}

bool TyaDownloadHelper::DeleteTask(int AItemIndex) {
  // An index out of range counts as already deleted.
  if (!FItems->CheckIndex(AItemIndex))
    return true;
  TyaDownloadItem *item = FItems->Items(AItemIndex);
  // The queue, the waits and the client maps hold bare pointers to the item, so they have to let
  // go of it before FItems frees it.
  StopItemDownload(item);
  RemovePending(item);
  // Nothing of a deleted item is resumed any more: what it kept goes now, or as soon as the
  // download that still holds it lets go.
  for (auto it = FEndingClients.begin(); it != FEndingClients.end();) {
    if (it.value() == item) {
      it.key()->Discard();
      it = FEndingClients.erase(it);
    } else {
      ++it;
    }
  }
  FEndingItems.remove(item);
  // Needs the item's URL and tag text, so it runs before the item is deleted.
  DiscardKept(item);
  FItems->Delete(AItemIndex);
  return true;
}

// The link from client to item is cut before the stop, so that the client's last state report
// finds no item and cannot overwrite the state just set by the item's owner. An item without a
// client is left as it is.
void TyaDownloadHelper::StopItemDownload(TyaDownloadItem *AItem) {
  const TyaDownloadInfo *info = nullptr;
  for (auto it = FClientItems.begin(); it != FClientItems.end();) {
    if (it.value() == AItem) {
      info = it.key();
      it = FClientItems.erase(it);
    } else {
      ++it;
    }
  }
  TyaDownloadClient *client = info ? ClientOf(info) : nullptr;
  if (!client)
    return;
  HoldUntilFree(client, AItem);
  // Stopping ends the attempt at once; its end report lowers the running count.
  client->Stop();
}

// SchedulingPass passes over items in FEndingItems; ClientFree takes the client out of
// FEndingClients and releases its item.
void TyaDownloadHelper::HoldUntilFree(TyaDownloadClient *AClient, TyaDownloadItem *AItem) {
  FEndingClients.insert(AClient, AItem);
  FEndingItems.insert(AItem);
}

// Compares addresses without reading through AInfo. Null when no live client has that info.
TyaDownloadClient *TyaDownloadHelper::ClientOf(const TyaDownloadInfo *AInfo) const {
  for (TyaDownloadClient *client : FClientManager->LiveClients())
    if (&client->DownloadInfo() == AInfo)
      return client;
  return nullptr;
}

// Drops the bare pointers before the items are freed. Clients still alive are not stopped here;
// their booked connections stay counted until ClientFree, and their state reports find no item.
void TyaDownloadHelper::Clear() {
  FClientItems.clear();
  FEndingClients.clear();
  FEndingItems.clear();
  FQueue.clear();
  FQueued.clear();
  ClearWaits();
  FReadedList.clear();
  FItems->Clear();
}

// FQueue orders the items by a rising place number and FQueued gives the place of an item, so
// removal needs no search. An item already queued keeps its place; one that comes back for a retry
// goes to the end.
void TyaDownloadHelper::AddPending(TyaDownloadItem *AItem) {
  if (FQueued.contains(AItem))
    return;
  FQueue.emplace(FNextQueuePlace, AItem);
  FQueued.insert(AItem, FNextQueuePlace++);
}

void TyaDownloadHelper::RemovePending(TyaDownloadItem *AItem) {
  const auto queued = FQueued.find(AItem);
  if (queued == FQueued.end())
    return;
  FQueue.erase(*queued);
  FQueued.erase(queued);
  // A wait belongs to a queued item, so it goes when the item leaves the queue.
  ClearWait(AItem);
}

// A due time that has passed counts as no wait, even while its entry is still stored.
bool TyaDownloadHelper::Waiting(const TyaDownloadItem *AItem) const {
  const auto wait = FWaitUntil.constFind(AItem);
  return wait != FWaitUntil.cend() && *wait > FClock.elapsed();
}

void TyaDownloadHelper::SetWait(TyaDownloadItem *AItem, qint64 AMs) {
  // Without a place in the queue there is nothing to delay, so the item has to be queued before
  // this call.
  if (AMs <= 0 || !FQueued.contains(AItem))
    return;
  ClearWait(AItem);
  // The clock counts whole milliseconds: one more keeps the wait from ending early.
  const qint64 due = FClock.elapsed() + AMs + 1;
  // FWaits is ordered by due time and gives the next wake-up; FWaitUntil gives the time of one
  // item. Both have to change together.
  FWaits.emplace(due, AItem);
  FWaitUntil.insert(AItem, due);
  ArmWakeTimer();
}

void TyaDownloadHelper::ClearWait(TyaDownloadItem *AItem) {
  const auto wait = FWaitUntil.find(AItem);
  if (wait == FWaitUntil.end())
    return;
  // The entry is found by its exact pair of due time and item, so the time is read from FWaitUntil
  // before that entry goes. The wake timer may stay set: a tick that comes too early arms it anew.
  FWaits.erase({*wait, AItem});
  FWaitUntil.erase(wait);
}

void TyaDownloadHelper::ClearWaits() {
  FWaits.clear();
  FWaitUntil.clear();
  FWakeTimer.SetEnabled(false);
}

// Drops the waits that are over, then sets the timer for the earliest one left, or leaves it off
// when there is none.
void TyaDownloadHelper::ArmWakeTimer() {
  const qint64 now = FClock.elapsed();
  while (!FWaits.empty() && FWaits.begin()->first <= now) {
    FWaitUntil.remove(FWaits.begin()->second);
    FWaits.erase(FWaits.begin());
  }
  FWakeTimer.SetEnabled(false);
  if (FWaits.empty())
    return;
  // A timer that fires early finds the wait not over and is set again.
  FWakeTimer.SetInterval(static_cast<int>(qMin<qint64>(FWaits.begin()->first - now, INT_MAX)));
  FWakeTimer.SetEnabled(true);
}

void TyaDownloadHelper::DiscardKept(const TyaDownloadItem *AItem) const {
  const TyaDownloadControllerInfo &settings = FController->DownloadInfo();
  if (settings.OutputPath().isEmpty())
    return;
  TyaKeptDownload::Discard(
      settings.OutputPath(), AItem->Url(),
      TyaDownloadClient::KeptSaveName(AItem->Url(), AItem->TagText(), settings.OutputPath(), settings.SaveType()));
}

// True when an earlier run's file is still there; the item is then finished without a client.
// FSavedFiles exists only if Start loaded it, and an item marked FetchAgain is fetched regardless.
bool TyaDownloadHelper::SkipsAsDownloaded(TyaDownloadItem *AItem) {
  if (!FSavedFiles || AItem->FetchAgain() || FNotSaved.contains(AItem->Url()))
    return false;
  if (!FSavedFiles->StillThere(AItem->Url())) {
    // Remembers the miss, so that an item visited again in later passes does not have its file
    // looked up each time. Start empties the set.
    FNotSaved.insert(AItem->Url());
    return false;
  }
  AItem->SetAlreadyDownloaded(true);
  AItem->SetKeptBytes(0);
  AItem->SetFileSize(FSavedFiles->Find(AItem->Url())->Size);
  AItem->SetState(ypsFinished);
  // No client will report an end for this item, so it is counted here.
  ++FEndCount;
  return true;
}

void TyaDownloadHelper::MarkQueuedFetchAgain() {
  for (const auto &place : FQueue)
    place.second->SetFetchAgain(true);
}

int TyaDownloadHelper::ConnectionsFor(const TyaDownloadItem *AItem) const {
  // FTP, and a server that did not serve ranges as asked, take one connection.
  const bool single = AItem->NoRanges() || AItem->Url().startsWith(QStringLiteral("ftp"), Qt::CaseInsensitive);
  const int wanted = single ? 1 : static_cast<int>(qBound<quint32>(1, PerThreadCount(), MaxClientConnections));
  // A limit of 0 means no limit per host.
  const quint32 limit = FController->DownloadInfo().MaxPerHost();
  if (limit == 0)
    return wanted;
  // What the host's limit leaves, up to the number wanted: a limit of 6 with 4 in use and 5 wanted
  // gives 2. With 0 the pass skips the item for now.
  return qBound(0, static_cast<int>(qMin<quint32>(limit, INT_MAX)) - HostConnections(AItem->Url()), wanted);
}

QList<TyaDownloadItem *> TyaDownloadHelper::PendingList() const {
  QList<TyaDownloadItem *> list;
  for (const auto &place : FQueue)
    list << place.second;
  return list;
}

// Stored case-folded, so a lookup has to fold its URL the same way.
void TyaDownloadHelper::AddReaded(const QString &AUrl) { FReadedList.insert(AUrl.toCaseFolded()); }

void TyaDownloadHelper::ItemStateChanged(TyaDownloadItem *AItem) {
  // A running item set to another state by its owner (Stop Selected) gives up its download;
  // the client's own reports leave the item first (ClientStateChanged).
  if (AItem->State() != ypsStarting)
    StopItemDownload(AItem);
  // While updates are locked, neither the queue nor the controller hears of the change; the stop
  // above is not held back.
  if (FLockUpdateCount > 0)
    return;
  if (AItem->State() == ypsPending)
    AddPending(AItem);
  else
    RemovePending(AItem);
  FController->DoTaskStateChanged(AItem);
}

// Takes finished and failed items too. Items not yet queued are appended in list order.
void TyaDownloadHelper::SetAllPending() {
  for (int i = 0; i < FItems->Count(); ++i) {
    TyaDownloadItem *item = FItems->Items(i);
    item->SetRetryCount(0);
    item->SetStateField(ypsPending);
    AddPending(item);
  }
}

void TyaDownloadHelper::PreparePendingList(bool AIgnoreFailed) {
  for (int i = 0; i < FItems->Count(); ++i) {
    TyaDownloadItem *item = FItems->Items(i);
    // Failed items left out this way also keep their retry count.
    if (AIgnoreFailed && item->State() == ypsFailed)
      continue;
    item->SetRetryCount(0);
    if (item->State() != ypsFinished) {
      // Drops a mark left by an earlier explicit command, so that a normal start may skip files
      // already saved.
      item->SetFetchAgain(false);
      item->SetStateField(ypsPending);
      AddPending(item);
    }
  }
}

void TyaDownloadHelper::Prepare() {
  TyaStalePartFiles::NewRun();
  FTerminated = false;
  FEndCount = 0;
  FItems->Reset();
  // An enabled FTimer also marks the run as active: Tick does nothing while it is off.
  FTimer.SetEnabled(true);
}

void TyaDownloadHelper::Start() {
  Prepare();
  const TyaDownloadControllerInfo &settings = FController->DownloadInfo();
  // The record of saved files is read anew at each start, and only with the setting on and an
  // output path given.
  FSavedFiles.reset();
  FNotSaved.clear();
  if (settings.SkipDownloaded() && !settings.OutputPath().isEmpty())
    FSavedFiles = std::make_unique<TyaSavedFiles>(TyaSavedFiles::Load(settings.OutputPath()));
  FItems->SetState(yosStart);
  // The first pass runs at once instead of a second later with the timer.
  SchedulingPass();
}

void TyaDownloadHelper::Terminate() {
  // Set before the clients stop, so that their end reports find WillRetry false and no item is
  // queued for another try. The queue itself is kept for a later start.
  FTerminated = true;
  FTimer.SetEnabled(false);
  FProgressTimer.SetEnabled(false);
  ClearWaits();
  FClientManager->Terminate();
}

void TyaDownloadHelper::SchedulingPass() {
  int free = static_cast<int>(DownloadThreadCount()) - FClientManager->Count();
  // The items queued when the pass began are visited in queue order, once each, even if those in
  // front of them leave; at least the first is tried. Items waiting for their retry time or for
  // a free connection to their host are passed over.
  const quint64 end = FNextQueuePlace;
  for (auto place = FQueue.begin(); place != FQueue.end() && place->first < end;) {
    const quint64 visited = place->first;
    TyaDownloadItem *item = place->second;
    // An item whose last download still holds its kept part file waits until it is let go.
    const int connections = Waiting(item) || FEndingItems.contains(item) ? 0 : ConnectionsFor(item);
    // With two free places the pass ends after the second item that takes one; with none free it
    // ends after the first. A false from StartItem uses no place.
    if (connections > 0 && StartItem(item, connections) && --free <= 0)
      break;
    // Starting the item usually erases its queue entry and with it the iterator, so the next entry
    // is found by the saved place number.
    place = FQueue.upper_bound(visited);
  }
  ArmWakeTimer();
}

// The result tells the pass whether to count a place as used, not whether a download began: it is
// also true when the run is terminated, a handler turns the URL down or no client is available.
bool TyaDownloadHelper::StartItem(TyaDownloadItem *AItem, int AConnections) {
  if (FTerminated)
    return true;
  const QString url = AItem->Url();
  // Starts as true, so the download goes on without a handler. A handler that sets it to false
  // finishes the item without a download.
  bool handled = true;
  FController->DoBeforeDownload(url, handled);
  if (!handled) {
    AddReaded(url);
    AItem->SetState(ypsFinished);
    return true;
  }
  // A file already there takes no place: the pass goes on with the next item.
  if (SkipsAsDownloaded(AItem)) {
    AddReaded(url);
    return false;
  }
  TyaDownloadClient *client = FClientManager->GetAvailableClient(static_cast<int>(DownloadThreadCount()));
  if (!client)
    return true;
  AItem->SetAlreadyDownloaded(false);
  // This change takes the item out of the queue by way of ItemStateChanged.
  AItem->SetState(ypsStarting);
  FRunningClients.insert(client);
  AddReaded(url);
  const QString host = ConnectionHostKey(url);
  // Books the connections before the client opens them, so that the next item of this pass already
  // sees the host's reduced share.
  FHostConnections[host] += AConnections;
  FClientConnections.insert(client, {host, AConnections});
  AItem->SetProgress(0, 0);
  AItem->AssignTo(client->DownloadInfo(), FItems->IndexOf(AItem));
  // Link and handlers have to be in place before Start, as the client may report from inside it.
  FClientItems.insert(&client->DownloadInfo(), AItem);
  ConfigureClient(client, AConnections);
  client->Start();
  FProgressTimer.SetEnabled(true);
  return true;
}

void TyaDownloadHelper::ConfigureClient(TyaDownloadClient *AClient, int AConnections) {
  const TyaDownloadControllerInfo &settings = FController->DownloadInfo();
  AClient->SetThreadCount(AConnections);
  TyaDownloadInfo &info = AClient->DownloadInfo();
  info.SetOnStateChanged([this](TyaDownloadInfo *AInfo) { ClientStateChanged(AInfo); });
  info.SetOnFileSizeChanged([this](TyaDownloadInfo *AInfo) { ClientFileSizeChanged(AInfo); });
  info.SetOutputPath(settings.OutputPath());
  info.SetReadTimeOut(settings.ReadTimeOut());
  info.SetIgnoreExists(settings.IgnoreExists());
  info.SetAutoSetDir(settings.AutoSetDir());
  info.SetSaveType(settings.SaveType());
  info.SetFilterFileSize(settings.FilterFileSize());
  info.SetFileSizeOper(settings.FileSizeOper());
  info.SetResume(settings.Resume());
  // The item is looked up at each report rather than captured, because it may have been deleted or
  // parted from this client since.
  AClient->SetOnProgressChange([this](TyaDownloadClient *AClient) {
    if (TyaDownloadItem *item = ItemOfClient(AClient)) {
      item->SetKeptBytes(AClient->DownloadInfo().KeptBytes());
      item->SetProgress(AClient->DownloadedBytes(), AClient->AverageSpeed());
    }
    FController->DoProgressChange(AClient);
  });
  AClient->SetOnError([this](TyaTCPClient *ASender) { ClientError(ASender); });
  AClient->SetOnClientStateChange([this](TyaDownloadClient *AClient) { ReleaseUnusedConnections(AClient); });
}

// Carries an attempt's result over to its item and, at an end, decides on a retry. Error, kept
// bytes and the hold on the client come before the state, whose handlers may depend on them.
void TyaDownloadHelper::ClientStateChanged(TyaDownloadInfo *AInfo) {
  TyaDownloadItem *item = FDestroying ? nullptr : FClientItems.value(AInfo);
  if (!item)
    return;
  // The reason first: handlers of the state change report this attempt's error.
  item->SetErrorMsg(AInfo->ErrorMsg());
  item->SetErrorType(AInfo->ErrorType());
  item->SetKeptBytes(AInfo->KeptBytes());
  if (TyaDownloadItems::IsEnd(AInfo->State())) {
    // The attempt has ended: nothing its client does later reaches the item (a later run may
    // own it by then).
    FClientItems.remove(AInfo);
    // Makes ConnectionsFor give the next attempt a single connection.
    item->SetNoRanges(AInfo->NoRanges());
    if (TyaDownloadClient *client = ClientOf(AInfo))
      HoldUntilFree(client, item);
    if (AInfo->State() == ypsFinished)
      item->SetFetchAgain(false);
  }
  item->SetState(AInfo->State());
  // Asks the item, not the info, so a state that a handler has set in the meantime decides.
  if (!TyaDownloadItems::IsEnd(item->State()))
    return;
  if (item->State() == ypsFinished) {
    const TyaDownloadClient *client = ClientOf(AInfo);
    FController->SetLastSavedFileName(client ? client->SavedFileName() : QString());
    FController->DoAfterDownload(item->Url());
  }
  if (WillRetry(item)) {
    // Raised before the wait is worked out: the first retry passes 1 and waits one second unless
    // the server's Retry-After applies.
    item->SetRetryCount(item->RetryCount() + 1);
    // Queues the item, which SetWait needs; the other way round the wait would be ignored.
    item->SetState(ypsPending);
    SetWait(item, RetryWaitMs(item->RetryCount(), AInfo->RetryAfter(), FController->DownloadInfo().MaxRetryAfter()));
  } else {
    // An attempt that will be repeated does not count as an end.
    ++FEndCount;
  }
}

// RetryCount holds the retries already made, so a setting of 3 allows four attempts in all and 0
// turns retries off. An error of type yetFinal is not tried again.
bool TyaDownloadHelper::WillRetry(const TyaDownloadItem *AItem) const {
  const int retryCount = FController->DownloadInfo().RetryCount();
  // A stopped download is not tried again until the next start.
  return !FTerminated && AItem->State() == ypsFailed && AItem->ErrorType() != yetFinal && retryCount > 0 &&
         AItem->RetryCount() < retryCount;
}

void TyaDownloadHelper::ClientFileSizeChanged(TyaDownloadInfo *AInfo) {
  TyaDownloadItem *item = FDestroying ? nullptr : FClientItems.value(AInfo);
  if (!item)
    return;
  item->SetFileSize(AInfo->FileSize());
  FController->DoTaskFileSizeChanged(item);
}

void TyaDownloadHelper::ClientEnded(TyaDownloadClient *AClient) {
  FRunningClients.remove(AClient);
  // The freed place is filled (or the run ended) right after the end has been handled, from the
  // event loop rather than inside the client's handlers.
  PostTick();
}

void TyaDownloadHelper::ClientFree(TyaDownloadClient *AClient) {
  FRunningClients.remove(AClient);
  // Entries keyed by the client or its info go before the manager deletes it, since a later client
  // could get the same address.
  FClientItems.remove(&AClient->DownloadInfo());
  // Its item's next attempt may have the kept part file now; the item shows what was kept (a
  // stopped download's item no longer hears its client's reports).
  if (TyaDownloadItem *item = FEndingClients.take(AClient)) {
    item->SetKeptBytes(AClient->DownloadInfo().KeptBytes());
    FEndingItems.remove(item);
    PostTick();
  }
  const auto given = FClientConnections.constFind(AClient);
  // Returns what is still booked; ReleaseUnusedConnections may have given back a part earlier.
  if (given != FClientConnections.cend())
    ReleaseConnections(AClient, given->second);
  // Has to follow ReleaseConnections, whose access by key would otherwise insert an empty entry
  // for the client.
  FClientConnections.remove(AClient);
}

void TyaDownloadHelper::ReleaseUnusedConnections(const TyaDownloadClient *AClient) {
  const auto given = FClientConnections.constFind(AClient);
  // The segment count is known once the segments have started.
  if (given == FClientConnections.cend() || AClient->Phase() != yphSegments || AClient->ThreadTotalCount() <= 0)
    return;
  // With 5 connections booked and a file split into 2 segments, 3 go back to the host. The booking
  // drops to 2, so a repeated call finds nothing unused.
  const int unused = given->second - AClient->ThreadTotalCount();
  if (unused > 0)
    ReleaseConnections(AClient, unused);
}

void TyaDownloadHelper::ReleaseConnections(const TyaDownloadClient *AClient, int ACount) {
  std::pair<QString, int> &given = FClientConnections[AClient];
  given.second -= ACount;
  // A host with nothing booked leaves the map.
  if ((FHostConnections[given.first] -= ACount) <= 0)
    FHostConnections.remove(given.first);
  // A download held back by its host's limit may start now.
  if (FController->DownloadInfo().MaxPerHost() > 0)
    PostTick();
}

void TyaDownloadHelper::PostTick() {
  // Carries the registration id instead of this, because the helper may be gone when the posted
  // call runs.
  PostToMainThread([id = FRegistration.Id()] {
    if (TyaDownloadHelper *helper = TyaRegistry<TyaDownloadHelper>::Find(id))
      helper->Tick();
  });
}

void TyaDownloadHelper::Tick() {
  // The timer runs while a run does: passes posted by ends that came together find the run over
  // once the first has ended it, and end it only once.
  if (FTerminated || FDestroying || !FTimer.Enabled())
    return;
  // Items waiting for a retry are still in the queue and so keep the run going.
  if (FQueue.empty() && FRunningClients.isEmpty()) {
    FTimer.SetEnabled(false);
    FController->DoAllFinished();
  } else {
    SchedulingPass();
  }
}

void TyaDownloadHelper::SampleProgress() {
  // Switches itself off when no client runs; StartItem switches it on again.
  if (FRunningClients.isEmpty()) {
    FProgressTimer.SetEnabled(false);
    return;
  }
  QList<TyaDownloadItem *> moved;
  // A progress handler may stop downloads, and a stopped client may be freed at once.
  const QSet<TyaDownloadClient *> clients = FClientManager->LiveClients();
  for (TyaDownloadClient *client : clients) {
    if (!FClientManager->LiveClients().contains(client))
      continue;
    TyaDownloadItem *item = ItemOfClient(client);
    if (!item)
      continue;
    const qint64 done = item->DoneBytes();
    const qint64 speed = item->Speed();
    // The client's progress report sets the item (see ConfigureClient).
    client->SampleProgress();
    // Items whose numbers did not move are left out, and the rest go to the controller in one
    // call.
    if (item->DoneBytes() != done || item->Speed() != speed)
      moved << item;
  }
  if (!moved.isEmpty())
    FController->DoProgress(moved);
}

void TyaDownloadHelper::ClientError(TyaTCPClient *ASender) {
  if (FDestroying)
    return;
  if (dynamic_cast<TyaDownloadClient *>(ASender))
    FController->DoError(ASender->LastErrorRecord());
}

// ---------------------------------------------------------------------------------------------

TyaDownloadController::TyaDownloadController()
    : FDownloadInfo(std::make_unique<TyaDownloadControllerInfo>()), FHelper(std::make_unique<TyaDownloadHelper>(this)) {
}

TyaDownloadController::~TyaDownloadController() {
  // Stopping the clients changes states: the owner, being destroyed, hears nothing of it.
  FOnAllFinished = nullptr;
  FOnBeforeDownload = FOnAfterDownload = nullptr;
  FOnError = FOnStateChanged = FOnIdle = nullptr;
  FOnProgressChange = nullptr;
  FOnProgress = nullptr;
  FOnTaskStateChanged = FOnTaskFileSizeChanged = nullptr;
  // Freed here, while the settings and other members that the helper uses through the controller
  // still exist.
  FHelper.reset();
}

TyaDownloadItem *TyaDownloadController::AddTask(const QString &AUrl, const QString &ALocalFileName,
                                                TyaPersistentState AState, const QString &AReferer,
                                                const QString &ARefererTitle, bool ACheckExists) {
  return FHelper->AddTask(AUrl, ALocalFileName, AState, AReferer, ARefererTitle, ACheckExists);
}

TyaDownloadItem *TyaDownloadController::GetDownloadItem(int AIndex) const {
  return FHelper->Items().CheckIndex(AIndex) ? FHelper->Items().Items(AIndex) : nullptr;
}

void TyaDownloadController::Start(TyaDownloadMode AMode) {
  // Asked to start, the queued items do not wait for their retry time any more.
  FHelper->ClearWaits();
  // Explicit commands fetch their items even when an earlier run saved them.
  if (AMode == ydmRestart)
    FHelper->SetAllPending();
  if (AMode != ydmNormal)
    FHelper->MarkQueuedFetchAgain();
  if (AMode != ydmRestart) {
    // During a run, a normal or single start ends here, but the waits cleared and the marks set
    // above still count for the next passes.
    if (FState == yosStart)
      return;
    // ydmSingle adds nothing and takes just what is queued already.
    if (AMode == ydmNormal)
      FHelper->PreparePendingList(FDownloadInfo->IgnoreFailed());
  }
  // FHelper->Start runs the first pass itself, so the handlers it calls find the controller
  // already started.
  SetState(yosStart);
  FHelper->Start();
}

// The clients are told to stop before the state handler runs. FOnIdle comes separately, once the
// last client has been freed.
void TyaDownloadController::Stop() {
  FHelper->Terminate();
  SetState(yosNone);
}

// The number of items a start in AMode has to deal with: the whole list, the queue, or what is not
// finished yet.
int TyaDownloadController::GetRealDownloadCount(TyaDownloadMode AMode) const {
  switch (AMode) {
  case ydmRestart:
    return FHelper->ItemCount();
  case ydmSingle:
    return FHelper->PendingCount();
  case ydmNormal:
    break;
  }
  return FHelper->ItemCount() - FHelper->Items().GetStateCount(ypsFinished);
}

void TyaDownloadController::SetState(TyaObjectState AValue) {
  if (FState == AValue)
    return;
  FState = AValue;
  if (FOnStateChanged)
    FOnStateChanged(this);
}

void TyaDownloadController::DoError(const TyaErrorRecord &AError) {
  // Stored first, because the handler gets only the controller and has to read the error from
  // there.
  FLastError = AError;
  if (FOnError)
    FOnError(this);
}

void TyaDownloadController::DoAllFinished() {
  // The handler runs while FState still says started; the change to yosNone follows it.
  if (FOnAllFinished)
    FOnAllFinished(this);
  SetState(yosNone);
}

void TyaDownloadController::DoBeforeDownload(const QString &AUrl, bool &AHandled) {
  if (FOnBeforeDownload)
    FOnBeforeDownload(this, AUrl, AHandled);
}

void TyaDownloadController::DoAfterDownload(const QString &AUrl) {
  // Not read after the call, so the handler cannot change the outcome of a finished download.
  bool handled = false;
  if (FOnAfterDownload)
    FOnAfterDownload(this, AUrl, handled);
}

void TyaDownloadController::DoProgressChange(TyaDownloadClient *AClient) {
  if (FOnProgressChange)
    FOnProgressChange(AClient);
}

void TyaDownloadController::DoProgress(const QList<TyaDownloadItem *> &AItems) {
  if (FOnProgress)
    FOnProgress(this, AItems);
}

void TyaDownloadController::DoTaskStateChanged(TyaDownloadItem *AItem) {
  if (FOnTaskStateChanged)
    FOnTaskStateChanged(AItem);
}

void TyaDownloadController::DoTaskFileSizeChanged(TyaDownloadItem *AItem) {
  if (FOnTaskFileSizeChanged)
    FOnTaskFileSizeChanged(AItem);
}

// Comes when the manager has freed its last client, which can be later than DoAllFinished: an
// ended client may still be alive.
void TyaDownloadController::DoIdle() {
  if (FOnIdle)
    FOnIdle(this);
}
