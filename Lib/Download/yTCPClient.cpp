#include "Lib/Download/yTCPClient.h"

#include "Lib/Download/yHttpUtils.h"
#include "Lib/Download/yPreviewStore.h"
#include "Lib/Download/ySavedFiles.h"
#include "Lib/Download/yUrlHelper.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/Download/yUrlUtils.h"
#include "Lib/platform/yAssert.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/ySync.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <stdexcept>

namespace {

const char *const cUnitName = "Lib/Download/yTCPClient";

// The extension of a file name: from the last "." after the last path delimiter, dot included.
QString ExtractFileExt(const QString &AFileName) {
  const int dot = AFileName.lastIndexOf(QLatin1Char('.'));
  return dot > AFileName.lastIndexOf(PathDelim) ? AFileName.mid(dot) : QString();
}

QString FileChangedText() {
  return GetLangStr(QStringLiteral("rsFileChanged"),
                    QStringLiteral("The file changed on the server; it is fetched anew from its start"));
}

// The scheme of an absolute URL with "://", colon included ("mms:"); empty for anything else.
QString UrlScheme(const QString &AUrl) {
  const int end = AUrl.indexOf(QStringLiteral("://"));
  if (end <= 0)
    return QString();
  for (int i = 0; i < end; ++i)
    if (!AUrl[i].isLetterOrNumber() && AUrl[i] != QLatin1Char('+') && AUrl[i] != QLatin1Char('-') &&
        AUrl[i] != QLatin1Char('.'))
      return QString();
  return AUrl.left(end + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TyaDownloadInfo::Assign(const TyaDownloadInfo &ASource) {
  FLocalFileName = ASource.FLocalFileName;
  FUrl = ASource.FUrl;
  FIndex = ASource.FIndex;
  SetState(ASource.FState);
  FRedirected = ASource.FRedirected;
  SetFileSize(ASource.FFileSize);
  FIgnoreExists = ASource.FIgnoreExists;
  FErrorMsg = ASource.FErrorMsg;
  FOutputPath = ASource.FOutputPath;
  FReadTimeOut = ASource.FReadTimeOut;
  FAutoSetDir = ASource.FAutoSetDir;
  FFilterFileSize = ASource.FFilterFileSize;
  FFileSizeOper = ASource.FFileSizeOper;
  FReferer = ASource.FReferer;
  FSaveType = ASource.FSaveType;
  FErrorType = ASource.FErrorType;
  FTagText = ASource.FTagText;
}

void TyaDownloadInfo::SetState(TyaPersistentState AValue) {
  if (FState == AValue)
    return;
  FState = AValue;
  if (FOnStateChanged)
    FOnStateChanged(this);
}

void TyaDownloadInfo::SetFileSize(qint64 AValue) {
  if (FFileSize == AValue)
    return;
  FFileSize = AValue;
  if (FOnFileSizeChanged)
    FOnFileSizeChanged(this);
}

bool TyaDownloadInfo::CheckFilterFileSize() const {
  const QString oper = FFileSizeOper.trimmed();
  if (FFileSize <= 0 || FFilterFileSize <= 0 || oper.isEmpty() ||
      FFileSizeOper.compare(GetLangStr(QStringLiteral("rsUnLimited"), QStringLiteral("Unlimited")),
                            Qt::CaseInsensitive) == 0)
    return true;
  const qint64 bound = FFilterFileSize * 1024;
  if (FFileSizeOper.compare(GetLangStr(QStringLiteral("rsGreaterThan"), QStringLiteral(">")), Qt::CaseInsensitive) == 0)
    return FFileSize > bound;
  return FFileSize < bound;
}

QString TyaDownloadInfo::GetSaveFileName() const {
  QString name = FLocalFileName.trimmed();
  if (name.isEmpty() && !FOutputPath.isEmpty()) {
    name = FOutputPath;
    if (!name.endsWith(PathDelim))
      name += PathDelim;
    name += ExtractUrlFileName(FUrl);
  }
  return name.isEmpty() ? name : GetUniqueFileName(name, QStringLiteral("(%d)"));
}

// ---------------------------------------------------------------------------------------------

void TyaClientHelper::PrepareRequest(const QString &AUrl, TyaResponseHeaderInfo &AHeaderInfo,
                                     const QString &AReferer) const {
  AHeaderInfo.SetRemoteFile(AUrl);
  AHeaderInfo.SetReferer(AReferer);
}

bool TyaClientHelper::AcceptRanges(const QStringList &ARawHeaders) const {
  (void)ARawHeaders;
  return true;
}

bool TyaClientHelper::CheckGetData(const TyaResponseHeaderInfo &AHeaderInfo) const {
  return AHeaderInfo.ContentLength > 0;
}

// ---------------------------------------------------------------------------------------------

TyaResponseHeaderInfo &TyaTCPClient::GetResponseHeaderInfo() {
  if (!FResponseHeaderInfo) {
    const TyaResponseHeaderInfoClass headerClass = GetResponseHeaderInfoClass(HeaderUrl());
    yaAssert(headerClass != nullptr, cUnitName, "no header record class");
    FResponseHeaderInfo.reset(headerClass());
  }
  return *FResponseHeaderInfo;
}

TyaResponseHeaderInfoClass TyaTCPClient::GetResponseHeaderInfoClass(const QString &AUrl) const {
  (void)AUrl;
  return &NewResponseHeaderInfo<TyaResponseHeaderInfo>;
}

void TyaTCPClient::DoError(const TyaErrorRecord &AError) {
  FLastError = AError;
  if (FOnError)
    FOnError(this);
}

void TyaTCPClient::DoFailed() {
  if (FOnFailed)
    FOnFailed(this);
}

// ---------------------------------------------------------------------------------------------

TyaDownloadClient::TyaDownloadClient() : FThreadList(TyaThreadList::GetInstance()) {
  FDownloadInfo.reset(GetDownloadInfoClass());
}

TyaDownloadClient::~TyaDownloadClient() {
  FOnWork = FOnStart = FOnClientStateChange = FOnProgressChange = FOnEnd = FOnFree = FOnAfterSave = FOnBeforeSave =
      nullptr;
  FOnSave = nullptr;
  FOnError = FOnFailed = nullptr;
  FDownloadInfo->SetOnStateChanged(nullptr);
  FDownloadInfo->SetOnFileSizeChanged(nullptr);
  // Threads still running end on their own; their reports find no client under this id.
  Stop();
}

TyaResponseHeaderInfo &TyaDownloadClient::GetResponseHeaderInfo() { return TyaTCPClient::GetResponseHeaderInfo(); }

TyaResponseHeaderInfoClass TyaDownloadClient::GetResponseHeaderInfoClass(const QString &AUrl) const {
  return TyaTCPClient::GetResponseHeaderInfoClass(AUrl);
}

void TyaDownloadClient::SetThreadCount(int AValue) { FThreadCount = qBound(1, AValue, GetMaxThreadCount()); }

void TyaDownloadClient::SetTotalBytes(qint64 AValue) {
  if (FTotalBytes == AValue)
    return;
  FTotalBytes = AValue;
  ProgressChanged();
}

void TyaDownloadClient::Start() {
  // One attempt at a time: a client whose threads still run cannot start again.
  if (FPhase == yphFreed || HasLiveThreads())
    return;
  FTerminated = false;
  FHeaderComesWithBody = false;
  FResumeWithoutHead = false;
  FFinalMapSaved = false;
  FDiscarded = false;
  FTotalBytes = 0;
  FDownloadedBytes = 0;
  NewPlan();
  SetPhase(yphHead);
  try {
    if (FOnStart)
      FOnStart(this);
    BeginDownload();
  } catch (const std::exception &e) {
    DoError(ErrorRecordOf(e, FDownloadInfo->Url(), yetFinal));
  }
  // A download that ended before any thread ran is released from the event loop, never from
  // inside its owner's call.
  if (!HasLiveThreads())
    PostToMainThread([id = Id()] {
      // The id was registered by a download client, so the receiver found is one.
      if (TyaClientReportReceiver *receiver = TyaRegistry<TyaClientReportReceiver>::Find(id))
        static_cast<TyaDownloadClient *>(receiver)->CheckFree();
    });
}

void TyaDownloadClient::Stop() {
  const bool running = Running();
  FTerminated = true;
  if (FControl)
    FControl->Cancel();
  if (running) {
    FDownloadInfo->SetErrorMsg(
        GetLangStr(QStringLiteral("rsDownloadStopped"), QStringLiteral("The download was stopped")));
    FDownloadInfo->SetErrorType(yetNormal);
    EndAttempt(ypsFailed, ycsTerminated);
  }
}

void TyaDownloadClient::Discard() {
  FDiscarded = true;
  Stop();
}

void TyaDownloadClient::SetPhase(TyaClientPhase AValue, TyaClientState AEndState) {
  if (FPhase == AValue || FPhase == yphFreed)
    return;
  FPhase = AValue;
  TyaClientState state = FClientState;
  switch (AValue) {
  case yphIdle:
    state = ycsNone;
    break;
  case yphHead:
    state = ycsCreate;
    break;
  case yphSegments:
    state = ycsWork;
    break;
  case yphEnded:
    state = AEndState;
    break;
  case yphFreed:
    break;
  }
  if (state != FClientState) {
    FClientState = state;
    if (FOnClientStateChange)
      FOnClientStateChange(this);
  }
  if (AValue == yphEnded) {
    if (FOnEnd)
      FOnEnd(this);
  } else if (AValue == yphFreed) {
    // The owner may free this client in the handler: call a copy, and touch nothing afterwards.
    const TyaNotifyEvent onFree = FOnFree;
    if (onFree)
      onFree(this);
  }
}

void TyaDownloadClient::EndAttempt(TyaPersistentState AState, TyaClientState AClientState) {
  if (FPhase != yphHead && FPhase != yphSegments)
    return;
  if (AState != ypsFinished) {
    // What arrived is kept for the next attempt unless the file is gone for good; the last map
    // is written once every thread has ended (FinishKept).
    if (FKept && FKept->Resumable() && FDownloadInfo->ErrorType() != yetFinal) {
      NoteWritten();
      FDownloadInfo->SetKeptBytes(FKept->Map().DoneBytes());
    } else {
      FKept.reset();
      FPart.reset();
      FDownloadInfo->SetKeptBytes(0);
    }
    if (FResponseHeaderInfo)
      FResponseHeaderInfo->Clear();
  } else {
    FDownloadInfo->SetKeptBytes(0);
  }
  FDownloadInfo->SetState(AState);
  SetPhase(yphEnded, AClientState);
}

void TyaDownloadClient::Pause() {
  if (FControl)
    FControl->SetPaused(!FControl->Paused());
}

bool TyaDownloadClient::Holding() const { return FControl && FControl->Holding(); }

void TyaDownloadClient::NewPlan() {
  if (FControl)
    FControl->Cancel();
  ++FPlan;
  FControl = std::make_shared<TyaTransferControl>();
}

TyaThreadJob TyaDownloadClient::ThreadJob(int ASegment) const {
  TyaThreadJob job;
  job.Client = Id();
  job.Plan = FPlan;
  job.Segment = ASegment;
  job.Url = FDownloadInfo->Url();
  job.Header = FResponseHeaderInfo.get();
  job.Control = FControl;
  if (ASegment != cHeadSegment) {
    job.Item = FThreadList->GetByItemIndex(ASegment);
    job.Part = FPart;
    job.Segmented = FRangedSegments;
    job.IfRange = IfRangeValue();
    job.HeaderComesWithBody = FHeaderComesWithBody;
  }
  return job;
}

bool TyaDownloadClient::ReceiveReport(const TyaClientReport &AReport) {
  if (AReport.Kind == yrkEnded) {
    ThreadEnded(AReport.Segment);
    return true;
  }
  // Only the running attempt's current plan is heard; later errors, data, progress and headers of
  // an ended attempt or a replaced plan are dropped.
  if (!Running() || AReport.Plan != FPlan)
    return false;
  switch (AReport.Kind) {
  case yrkHeader:
    GetResponseHeaderInfo().Assign(*AReport.Header);
    ReceiveHeader();
    return true;
  case yrkRedirect:
    Redirect(AReport.Header->RemoteFile());
    return true;
  case yrkBodyHeader:
    GetResponseHeaderInfo().Assign(*AReport.Header);
    return ReceiveBodyHeader();
  case yrkData:
    GetResponseHeaderInfo().Assign(*AReport.Header);
    ReceiveData(AReport.Segment);
    return true;
  case yrkError:
    ThreadFailed(AReport);
    return true;
  case yrkEnded:
    break;
  }
  return false;
}

void TyaDownloadClient::ThreadEnded(int ASegment) {
  if (ASegment == cHeadSegment)
    FHeadThreadLive = false;
  else
    --FSegmentThreadsLive;
  CheckFree();
}

void TyaDownloadClient::ThreadFailed(const TyaClientReport &AReport) {
  // Not the file the kept bytes came from: nothing of it is kept, the next attempt starts over.
  if (AReport.FileChanged) {
    if (FKept)
      FKept->StartOver();
    FKept.reset();
    DoError(ErrorRecord(FileChangedText(), yetNormal));
    return;
  }
  if (AReport.RangeRefused) {
    // Kept on the item too, for the later attempts.
    FDownloadInfo->SetNoRanges(true);
    if (FThreadTotalCount > 1) {
      RestartOverOneConnection();
      return;
    }
  }
  if (AReport.RetryAfter >= 0)
    FDownloadInfo->SetRetryAfter(AReport.RetryAfter);
  DoError(AReport.Error);
}

void TyaDownloadClient::RestartOverOneConnection() {
  NewPlan();
  FThreadTotalCount = 1;
  FDownloadedBytes = 0;
  // The old plan's threads still hold the part file: the new plan writes into a new one.
  FKept.reset();
  FPart.reset();
  PrepareSegments();
}

void TyaDownloadClient::BeginDownload() {
  const TyaResponseHeaderInfoClass headerClass = GetResponseHeaderInfoClass(FDownloadInfo->Url());
  yaAssert(headerClass != nullptr, cUnitName, "no header record class");
  FResponseHeaderInfo.reset(headerClass());
  // The item's URL as given names what earlier attempts kept.
  FKeptUrl = FDownloadInfo->Url();
  FKept.reset();
  FPart.reset();
  QString url = FDownloadInfo->Url();
  GetUrlInfo()->CheckUrl(url, QString());
  // The check reads a scheme it does not know as relative text ("mms://h/a" would become an
  // HTTP URL); such a URL keeps its scheme and fails as a URL no protocol serves.
  const QString scheme = UrlScheme(FDownloadInfo->Url().trimmed());
  if (scheme.isEmpty() || url.startsWith(scheme, Qt::CaseInsensitive))
    FDownloadInfo->SetUrl(url);
  else
    url = FDownloadInfo->Url().trimmed();
  if (const TyaClientHelper *helper = GetClientHelperClass(url))
    helper->PrepareRequest(url, *FResponseHeaderInfo, FDownloadInfo->Referer());
  if (!SaveFromPreview())
    RequestHead();
}

bool TyaDownloadClient::SaveFromPreview() {
  const std::optional<TyaStoredFile> stored = PreviewStore().Find(FDownloadInfo->Url());
  if (!stored)
    return false;
  if (!stored->FinalUrl.isEmpty() && stored->FinalUrl != FDownloadInfo->Url())
    Redirect(stored->FinalUrl);
  GetResponseHeaderInfo().ContentType = stored->ContentType;
  if (!AcceptFileSize(stored->Size) || !PreparePartFile(stored->Size))
    return true; // passed over by the size filter, or no room: the attempt has ended
  if (!CopyStoredFile(*stored, *FPart)) {
    // The kept copy is gone or unreadable: the server is asked after all.
    FPart.reset();
    return false;
  }
  FDownloadedBytes = stored->Size;
  SaveStep();
  return true;
}

void TyaDownloadClient::StartHeadThread(TyaGetHeadThreadClass AClass) {
  TyaGetHeadThread *thread = AClass(ThreadJob(cHeadSegment));
  thread->SetReadTimeOut(FDownloadInfo->ReadTimeOut());
  FHeadThreadLive = true;
  thread->Start();
}

void TyaDownloadClient::ReceiveHeader() {
  // A stopped client starts no segments.
  if (Running())
    DoReceiveHeader();
}

void TyaDownloadClient::Redirect(const QString &ARedirectUrl) {
  if (!Running())
    return;
  FDownloadInfo->SetRedirected(true);
  FDownloadInfo->SetUrl(ARedirectUrl);
}

void TyaDownloadClient::DoReceiveHeader() {
  const TyaClientHelper *helper = GetClientHelperClass(FDownloadInfo->Url());
  if (!helper) {
    DoFailed();
    return;
  }
  const TyaResponseHeaderInfo &header = GetResponseHeaderInfo();
  const qint64 size = header.HeadFailed() ? 0 : header.ContentLength;
  if (!AcceptFileSize(size))
    return;
  const bool ranges = helper->AcceptRanges(header.RawHeaders) && !FDownloadInfo->NoRanges();
  FThreadTotalCount = GetSegmentCount(size, ranges, FThreadCount);
  PrepareSegments();
}

bool TyaDownloadClient::AcceptFileSize(qint64 ASize) {
  FDownloadInfo->SetFileSize(ASize);
  if (!FDownloadInfo->CheckFilterFileSize()) {
    FPart.reset();
    DoFinished();
    return false;
  }
  SetTotalBytes(ASize);
  return true;
}

void TyaDownloadClient::GetWithoutHead() {
  FHeaderComesWithBody = true;
  FDownloadInfo->SetFileSize(0);
  FThreadTotalCount = 1;
  // A kept file goes on with its missing ranges at once; the first reply tells whether the server
  // still has the same file.
  FResumeWithoutHead = OpenKept() && FKept->KeptBytes() > 0;
  PrepareSegments();
}

bool TyaDownloadClient::ReceiveBodyHeader() {
  if (!Running())
    return false;
  const TyaResponseHeaderInfo &header = GetResponseHeaderInfo();
  qint64 size = qMax<qint64>(0, header.ContentLength);
  if (FResumeWithoutHead && !TakeResumedReply(header, size))
    return false;
  if (!AcceptFileSize(size) || !PreparePartFile(size))
    return false;
  if (!FResumeWithoutHead) {
    BeginKept(size);
    FPerThreadSize = size;
    // The one segment is the whole file, at the end of any redirects.
    TyaThreadItem *item = FThreadList->Items(0);
    item->Url = FDownloadInfo->Url();
    if (size > 0) {
      item->EndPos = size - 1;
      item->ByteCount = size;
    }
  }
  // Later segments (the further missing ranges) bring no header of their own.
  FHeaderComesWithBody = false;
  FResumeWithoutHead = false;
  ProgressChanged();
  return true;
}

bool TyaDownloadClient::TakeResumedReply(const TyaResponseHeaderInfo &AHeader, qint64 &ASize) {
  const TyaThreadItem *asked = FThreadList->Items(0);
  qint64 start = -1, end = -1, total = -1;
  // The asked range of the same file goes on; bytes of two versions never meet.
  if (AHeader.RangeReply(start, end, total) && start == asked->StartPos && end == asked->EndPos &&
      total == FKept->Map().FileSize) {
    BeginKept(total);
    if (FKept->KeptBytes() > 0) {
      ASize = total;
      return true;
    }
  }
  // Anything else (the whole file: it changed, or the server ignores ranges): the file anew from
  // its start, in a new plan that asks for all of it; this reply's body is not taken.
  FKept->StartOver();
  FDownloadInfo->SetKeptBytes(0);
  NewPlan();
  FDownloadedBytes = 0;
  GetWithoutHead();
  return false;
}

void TyaDownloadClient::PrepareSegments() {
  FPerThreadSize = 0;
  const qint64 fileSize = FDownloadInfo->FileSize();
  if (!PreparePartFile(fileSize))
    return;
  if (!FHeaderComesWithBody) {
    BeginKept(fileSize);
    ProgressChanged();
  }
  if (fileSize > 0)
    FPerThreadSize = fileSize / FThreadTotalCount;
  FSinceStart.start();
  CreateSegmentThreads();
}

bool TyaDownloadClient::PreparePartFile(qint64 ASize) {
  try {
    if (!FPart && !OpenKept())
      FPart = TyaPartFile::Create(PartFileFolder());
    if (ASize > 0)
      FPart->Reserve(ASize);
    return true;
  } catch (const std::exception &e) {
    // Not enough room or no folder to write into: the same answer on the next attempt.
    FKept.reset();
    FPart.reset();
    DoError(ErrorRecordOf(e, FDownloadInfo->Url(), yetFinal));
    return false;
  }
}

QString TyaDownloadClient::KeptSaveName(const QString &AUrl, const QString &ATagText, const QString &AFolder,
                                        int ASaveType) {
  return QDir(AFolder).relativeFilePath(GetUrlHelper()->GetSaveFileName(AUrl, ATagText, AFolder, ASaveType));
}

bool TyaDownloadClient::OpenKept() {
  const QString folder = FDownloadInfo->OutputPath();
  // Without an output folder the part file is a temporary one: nothing is kept.
  if (FKept || folder.isEmpty() || FKeptUrl.isEmpty())
    return FKept != nullptr;
  const QString saveName = KeptSaveName(FKeptUrl, FDownloadInfo->TagText(), folder, FDownloadInfo->SaveType());
  FKept = TyaKeptDownload::Open(folder, FKeptUrl, saveName, FDownloadInfo->Resume());
  // The output folder is made by the first file that finds it missing.
  if (!FKept && !QFileInfo(folder).isDir() && QDir().mkpath(folder))
    FKept = TyaKeptDownload::Open(folder, FKeptUrl, saveName, FDownloadInfo->Resume());
  if (!FKept)
    return false;
  // FKept lives no longer than this client.
  FKept->SetOnSaved([this] { CheckFree(); });
  FPart = FKept->Part();
  return true;
}

void TyaDownloadClient::BeginKept(qint64 ASize) {
  if (!FKept)
    return;
  const TyaResponseHeaderInfo &header = GetResponseHeaderInfo();
  FKept->Begin(ASize, RawHeaderValue(header.RawHeaders, QStringLiteral("ETag")),
               RawHeaderValue(header.RawHeaders, QStringLiteral("Last-Modified")));
  FDownloadInfo->SetKeptBytes(FKept->KeptBytes());
}

QString TyaDownloadClient::IfRangeValue() const {
  return FKept && FKept->Resumable() ? FKept->Map().IfRangeValue() : QString();
}

QList<TyaSegmentRange> TyaDownloadClient::PlanFetch() const {
  if (!FKept || FKept->KeptBytes() == 0)
    return PlanSegments(FDownloadInfo->FileSize(), FThreadTotalCount);
  const qint64 size = FKept->Map().FileSize;
  QList<TyaSegmentRange> missing = FKept->Map().Missing();
  // Every byte is there already: the last one is asked again, so that the server confirms the file.
  if (missing.isEmpty())
    missing.append({size - 1, size - 1});
  if (!BoundedRanges())
    return {{missing.first().StartPos, size - 1}};
  return PlanMissingSegments(missing, FThreadTotalCount);
}

void TyaDownloadClient::NoteWritten() {
  if (!FKept)
    return;
  for (int i = 0; i < FThreadList->Count(); ++i) {
    const TyaThreadItem *item = FThreadList->Items(i);
    FKept->Note(item->StartPos, item->Received->load(std::memory_order_relaxed));
  }
}

bool TyaDownloadClient::FinishKept() {
  if (!FKept)
    return false;
  if (!FFinalMapSaved && !FDiscarded) {
    FFinalMapSaved = true;
    NoteWritten();
    FKept->Save(true);
  }
  // A map write under way lands first; a discarded download's files go with the part file then.
  if (FKept->Saving())
    return true;
  FDownloadInfo->SetKeptBytes(FDiscarded ? 0 : FKept->Keep());
  FKept.reset();
  FPart.reset();
  return false;
}

QString TyaDownloadClient::PartFileFolder() const {
  const QString folder = FDownloadInfo->OutputPath();
  // Without an output folder the save name is not known before the end; the system's temporary
  // folder holds the data meanwhile (the save copies it when it lies on another file system).
  if (folder.isEmpty())
    return QDir::tempPath();
  QDir().mkpath(folder);
  return folder;
}

void TyaDownloadClient::CreateSegmentThreads() {
  if (!GetDownloadThreadClass(FDownloadInfo->Url())) {
    DoFailed();
    return;
  }
  FThreadList->Clear();
  SetPhase(yphSegments);
  const QList<TyaSegmentRange> plan = PlanFetch();
  const qint64 size = FKept && FKept->KeptBytes() > 0 ? FKept->Map().FileSize : FDownloadInfo->FileSize();
  FRangedSegments = plan.size() > 1 || plan.first().StartPos > 0 || (size > 0 && plan.first().EndPos < size - 1);
  FThreadTotalCount = qMin<int>(FThreadTotalCount, plan.size());
  for (int k = 0; k < plan.size(); ++k) {
    TyaThreadItem *item = FThreadList->AddItem();
    item->StartPos = plan[k].StartPos;
    item->EndPos = plan[k].EndPos;
    item->Url = FDownloadInfo->Url();
    item->ItemIndex = k;
    item->ByteCount = item->EndPos - item->StartPos + 1;
    // FTP goes on from a segment's start with REST.
    item->Resume = item->StartPos > 0;
  }
  // As many segments as connections at once; each one that arrives lets the next one start.
  for (FNextSegment = 0; FNextSegment < FThreadTotalCount;)
    StartSegmentThread(FNextSegment++);
}

void TyaDownloadClient::StartSegmentThread(int AIndex) {
  TyaDownloadThread *thread = GetDownloadThreadClass(FDownloadInfo->Url())(ThreadJob(AIndex));
  thread->SetReadTimeOut(FDownloadInfo->ReadTimeOut());
  ++FSegmentThreadsLive;
  thread->Start();
}

void TyaDownloadClient::CheckFree() {
  if (HasLiveThreads())
    return;
  // Every thread has ended; one that ended after its transfer but before delivering it leaves
  // the download without an end, which would keep its place for ever.
  if (Running())
    DoError(ErrorRecord(GetLangStr(QStringLiteral("rsDownloadIncomplete"),
                                   QStringLiteral("The download ended before all of its data arrived")),
                        yetNormal));
  // An unfinished file's last map is written before the client is let go.
  if (FPhase == yphEnded && !FinishKept())
    SetPhase(yphFreed);
}

void TyaDownloadClient::ReceiveData(int AItemIndex) {
  // The counts up to this end, so that the end of a body comes with all its bytes.
  SampleProgress();
  try {
    TyaThreadItem *item = FThreadList->GetByItemIndex(AItemIndex);
    yaAssert(item != nullptr, cUnitName, "segment not found");
    item->Finished = true;
    if (FThreadList->Finished())
      SaveStep();
    else if (FNextSegment < FThreadList->Count())
      StartSegmentThread(FNextSegment++);
  } catch (const std::exception &e) {
    DoError(ErrorRecordOf(e, FDownloadInfo->Url(), yetFinal));
  }
}

void TyaDownloadClient::DoWork(int AItemIndex, qint64 AWorkCount) {
  if (!Running())
    return;
  if (TyaThreadItem *item = FThreadList->GetByItemIndex(AItemIndex)) {
    FDownloadedBytes += AWorkCount - item->WorkCount;
    item->WorkCount = AWorkCount;
  }
  const double elapsed = FSinceStart.isValid() ? FSinceStart.elapsed() / 1000.0 : 0.0;
  FDownloadTime = static_cast<float>(elapsed);
  if (elapsed > 0) {
    // Halves go to the even neighbour (the default rounding mode).
    FAverageSpeed = static_cast<qint64>(std::nearbyint(FDownloadedBytes / elapsed));
    if (FAverageSpeed > 0)
      FRemainTime = static_cast<float>(double(FTotalBytes - FDownloadInfo->KeptBytes() - FDownloadedBytes) /
                                       double(FAverageSpeed));
  }
  ProgressChanged();
  if (FOnWork)
    FOnWork(this);
}

bool TyaDownloadClient::SampleProgress() {
  if (!Running())
    return false;
  bool moved = false;
  for (int i = 0; i < FThreadList->Count(); ++i) {
    const TyaThreadItem *item = FThreadList->Items(i);
    const qint64 received = item->Received->load(std::memory_order_relaxed);
    if (received != item->WorkCount) {
      DoWork(item->ItemIndex, received);
      moved = true;
    }
  }
  // The map follows the data, in the background, at most once a second.
  if (moved && FKept && Running()) {
    NoteWritten();
    FKept->Save(false);
  }
  return moved;
}

void TyaDownloadClient::ProgressChanged() {
  // Every report reaches the main thread through its event loop, so the window has had its turn
  // already; no nested event processing is needed here.
  if (FTotalBytes != 0 && FOnProgressChange)
    FOnProgressChange(this);
}

void TyaDownloadClient::SaveStep() {
  if (FOnBeforeSave)
    FOnBeforeSave(this);
  QString name = FDownloadInfo->LocalFileName();
  try {
    if (FDownloadInfo->IgnoreExists() && !name.isEmpty() && QFileInfo::exists(name)) {
      DoFinished();
    } else {
      name = GetUrlHelper()->GetUniqueSaveFileName(FDownloadInfo->Url(), FDownloadInfo->TagText(),
                                                   FDownloadInfo->OutputPath(), FDownloadInfo->SaveType());
      name = MakeFinalFileName(name);
      // Below the output folder the part file makes the folders itself, relative to its handle.
      if (!name.isEmpty() && !FPart->InFolder(name) && !GetUrlInfo()->CheckForceFileDir(name)) {
        SaveError(name, QStringLiteral("Error on create dir"));
      } else {
        SaveToFile(name);
        RecordSaved();
        DoFinished();
      }
    }
  } catch (const std::exception &e) {
    SaveError(name, QString::fromUtf8(e.what()));
  }
  // Saved, kept or failed: a part file left over is not needed any more.
  FKept.reset();
  FPart.reset();
  if (FOnAfterSave)
    FOnAfterSave(this);
}

QString TyaDownloadClient::MakeFinalFileName(QString AFileName) {
  if (!AFileName.isEmpty() && ExtractFileExt(AFileName).isEmpty()) {
    const QString contentType = GetResponseHeaderInfo().ContentType.trimmed();
    QString ext;
    if (!contentType.isEmpty())
      ext = GetHttpInfoController()->GetFileExtByContentType(contentType);
    // The full table's catch-all row is no extension.
    if (ext.isEmpty() || ext == QStringLiteral(".*"))
      ext = QStringLiteral(".tmp");
    // The name was made unique (and short enough) without its extension.
    AFileName = GetUniqueFileName(AFileName + ext, QStringLiteral("(%d)"));
  }
  return AFileName;
}

void TyaDownloadClient::RecordSaved() const {
  const QString folder = FDownloadInfo->OutputPath();
  if (folder.isEmpty() || FSavedFileName.isEmpty())
    return;
  TyaSavedFile saved;
  saved.Url = UrlWithoutPassword(FKeptUrl);
  saved.Size = QFileInfo(FSavedFileName).size();
  const TyaResponseHeaderInfo &header = *FResponseHeaderInfo;
  saved.ETag = RawHeaderValue(header.RawHeaders, QStringLiteral("ETag"));
  saved.LastModified = RawHeaderValue(header.RawHeaders, QStringLiteral("Last-Modified"));
  saved.Name = QDir(folder).relativeFilePath(FSavedFileName);
  // A folder renamed meanwhile: its files are no longer where the record would look.
  if (!saved.Name.startsWith(QLatin1String("..")))
    TyaSavedFiles::Append(folder, saved);
}

void TyaDownloadClient::SaveError(const QString &AFileName, const QString &AReason) {
  const QString text = GetLangStr(QStringLiteral("rsFailedSaveFile"), QStringLiteral("Failed Save File: %s; url=%s"));
  // One line: the reason may come from the system with a line break of its own.
  DoError(ErrorRecord(
      FormatLangStr(text, {AFileName, FDownloadInfo->Url()}) + QStringLiteral("; ") + AReason.simplified(), yetFinal));
}

void TyaDownloadClient::SaveToFile(const QString &AFileName) {
  yaAssert(FPart != nullptr, cUnitName, "no part file");
  bool saved = false;
  if (FOnSave)
    FOnSave(this, AFileName, *FPart->OpenRead(), saved);
  if (saved)
    return;
  if (AFileName.isEmpty())
    throw std::runtime_error("No free file name");
  // An empty body (Content-Length 0, 204, an empty FTP file) is saved as an empty file.
  FSavedFileName = FPart->MoveTo(AFileName);
}

void TyaDownloadClient::DoFinished() {
  if (!Running())
    return;
  // A file of unknown size has the size it was saved with.
  if (FDownloadInfo->FileSize() <= 0 && !FSavedFileName.isEmpty())
    FDownloadInfo->SetFileSize(QFileInfo(FSavedFileName).size());
  EndAttempt(ypsFinished, ycsFinished);
}

TyaErrorRecord TyaDownloadClient::ErrorRecord(const QString &AMessage, TyaObjectErrorType AKind) const {
  TyaErrorRecord record;
  record.Kind = AKind;
  record.Url = FDownloadInfo->Url();
  record.Message = AMessage;
  return record;
}

void TyaDownloadClient::DoError(const TyaErrorRecord &AError) {
  // Only the first failure of a running attempt counts; later ones (further segments, a stopped
  // run's threads) reach nobody.
  if (!Running())
    return;
  FDownloadInfo->SetErrorMsg(AError.Message);
  FDownloadInfo->SetErrorType(AError.Kind);
  FLastError = AError;
  EndAttempt(ypsFailed, ycsError);
  if (FOnError)
    FOnError(this);
}

void TyaDownloadClient::DoFailed() {
  if (!Running())
    return;
  FDownloadInfo->SetErrorType(yetFinal);
  EndAttempt(ypsFailed, ycsFailed);
  if (FOnFailed)
    FOnFailed(this);
}
