/*
 * Runs network requests on worker threads and turns their outcome into reports to a client known
 * by id. A thread is built from a job, makes its connection inside Execute, attaches it to the
 * shared transfer control, and frees it before reporting the result. The head thread reports a
 * header. The segment thread writes through a slice of the part file, checks the length, then
 * reports its data. Exceptions caught in Execute or Run become error reports, and DoTerminate
 * sends the ended report.
 */
#include "Lib/Download/yDownloadThreads.h"

#include "Lib/platform/yAssert.h"
#include "Lib/platform/yLangStr.h"

#include <stdexcept>

namespace {

const char *const cUnitName = "Lib/Download/yDownloadThreads";

} // namespace

TyaThread::TyaThread() = default;

// A virtual call in a destructor stops at the class being destroyed, so this one cannot reach a
// subclass's FreeTCPClient. A subclass with its own cleanup has to run it in its own destructor.
TyaThread::~TyaThread() { TyaThread::FreeTCPClient(); }

void TyaThread::CreateTCPClient() {
  if (FTCPClient)
    return;
  const TyaTCPClientClass clientClass = GetTCPClientClass();
  yaAssert(clientClass != nullptr, cUnitName, "no connection class");
  FTCPClient = clientClass();
  // A termination request may arrive before the connection exists, when there is nothing to abort;
  // checking again here keeps it from being missed.
  if (Terminated())
    FTCPClient->Abort();
}

// Reads the live connection's error kind, so it has to run before the connection is freed; without
// a connection AType stands.
TyaObjectErrorType TyaThread::FailureType(TyaObjectErrorType AType) const {
  return FTCPClient && FTCPClient->ErrorKind() == yneHostNotFound ? yetFinal : AType;
}

void TyaThread::FreeTCPClient() {
  delete FTCPClient;
  FTCPClient = nullptr;
}

void CheckNetResult(bool AOk, const TyaNetClient &AClient) {
  if (!AOk)
    throw std::runtime_error(AClient.ErrorMessage().toStdString());
}

// ---------------------------------------------------------------------------------------------

TyaClientThread::TyaClientThread(const TyaThreadJob &AJob)
    : FClientId(AJob.Client), FPlan(AJob.Plan), FSegment(AJob.Segment), FUrl(AJob.Url), FControl(AJob.Control) {
  SetFreeOnTerminate(true);
  yaAssert(AJob.Header != nullptr && FControl != nullptr, cUnitName, "incomplete job");
  FResponseHeaderInfo.reset(AJob.Header->Clone());
  FResponseHeaderInfo->Assign(*AJob.Header);
}

// Detaches while FControl is still alive. The base destructor then finds FTCPClient null and has
// nothing left to delete.
TyaClientThread::~TyaClientThread() { TyaClientThread::FreeTCPClient(); }

void TyaClientThread::CreateTCPClient() {
  TyaThread::CreateTCPClient();
  FControl->Attach(FTCPClient);
}

void TyaClientThread::FreeTCPClient() {
  // The control must let go of the pointer before the base deletes the connection. The null check
  // makes repeated calls harmless, which Run relies on.
  if (FTCPClient)
    FControl->Detach(FTCPClient);
  TyaThread::FreeTCPClient();
}

bool TyaClientThread::Report(TyaReportKind AKind) {
  TyaClientReport report;
  report.Client = FClientId;
  report.Plan = FPlan;
  report.Segment = FSegment;
  report.Kind = AKind;
  // Ended and error reports carry no header; the others get their own copy, so the report does not
  // share the thread's record.
  if (AKind != yrkEnded && AKind != yrkError) {
    report.Header.reset(FResponseHeaderInfo->Clone());
    report.Header->Assign(*FResponseHeaderInfo);
  }
  return DeliverClientReport(report);
}

void TyaClientThread::ReportError(const std::exception &AError, TyaObjectErrorType AKind, bool ARangeRefused,
                                  bool AFileChanged) {
  TyaClientReport report;
  report.Client = FClientId;
  report.Plan = FPlan;
  report.Segment = FSegment;
  report.Kind = yrkError;
  report.Error = ErrorRecordOf(AError, FUrl, AKind);
  report.RetryAfter = FRetryAfter;
  report.RangeRefused = ARangeRefused;
  report.FileChanged = AFileChanged;
  DeliverClientReport(report);
}

void TyaClientThread::ReportRedirect(const QString &ALocation) {
  // Both the URL and the header record change before the report, because Report copies the record
  // and a later error report names FUrl.
  FUrl = ALocation;
  FResponseHeaderInfo->SetRemoteFile(ALocation);
  Report(yrkRedirect);
}

void TyaClientThread::DoTerminate() { Report(yrkEnded); }

// ---------------------------------------------------------------------------------------------

void TyaGetHeadThread::Execute() {
  try {
    CreateTCPClient();
    DoHead(*FTCPClient);
    FreeTCPClient();
    Report(yrkHeader);
  } catch (const std::exception &e) {
    // The kind is taken while the connection still exists; freeing it first would lose a failed
    // host lookup and leave the protocol's own type.
    const TyaObjectErrorType kind = FailureType(GetErrorType());
    FreeTCPClient();
    ReportError(e, kind);
  }
}

// ---------------------------------------------------------------------------------------------

TyaDownloadThread::TyaDownloadThread(const TyaThreadJob &AJob)
    : TyaClientThread(AJob), FPart(AJob.Part), FSegmented(AJob.Segmented), FIfRange(AJob.IfRange),
      FHeaderComesWithBody(AJob.HeaderComesWithBody) {
  yaAssert(AJob.Item != nullptr, cUnitName, "no segment");
  FThreadItem.Assign(*AJob.Item);
}

TyaDownloadThread::~TyaDownloadThread() = default;

void TyaDownloadThread::Execute() { Run(); }

void TyaDownloadThread::Run() {
  try {
    CreateTCPClient();
    FTCPClient->SetReadTimeOut(FReadTimeOut);
    SubscribeConnection(*FTCPClient);
    yaAssert(FPart != nullptr, cUnitName, "no part file");
    // A segment of unknown size (no byte count) has no end.
    TyaSliceDevice slice(*FPart, FThreadItem.StartPos, FThreadItem.ByteCount > 0 ? FThreadItem.EndPos : -1,
                         [this] { return BodyStarts(); });
    DoDownload(*FTCPClient, slice);
    // The slice's position counts from the start of the file: a segment starting at 1000 that
    // stops at 1500 has received 500 bytes.
    const qint64 received = slice.pos() - FThreadItem.StartPos;
    // A stopped thread skips the length check and the data report, since its body may be cut short
    // on purpose.
    if (!Stopped()) {
      CheckSegmentData(received);
      // The file and the connection are released before the data report, so this thread holds
      // neither while the client handles it.
      FPart.reset();
      FreeTCPClient();
      // An empty body brings its header only now.
      if (!FHeaderComesWithBody || FHeaderHandedOver || HandOverHeader())
        Report(yrkData);
    }
  } catch (const std::exception &e) {
    const TyaObjectErrorType kind = FailureType(GetErrorType());
    FPart.reset();
    FreeTCPClient();
    ReportError(e, kind, RangeRefused(), FileChanged());
  }
  // Covers the stopped path, where nothing was released yet; after the other paths both calls do
  // nothing.
  FPart.reset();
  FreeTCPClient();
}

// The header goes to the client before the range is checked: a resumed request answered with the
// whole file (it changed) lets the client start the file over.
bool TyaDownloadThread::BodyStarts() { return ReplySucceeded() && HandOverHeader() && BodyMayStart(); }

bool TyaDownloadThread::HandOverHeader() {
  if (!FHeaderComesWithBody || FHeaderHandedOver)
    return true;
  // Set before the report, so the header goes out at most once even when the client answers false.
  FHeaderHandedOver = true;
  TakeReplyHeader();
  return Report(yrkBodyHeader);
}

void TyaDownloadThread::CheckSegmentData(qint64 AReceived) const {
  // The segment's own length wins over the reply's content length. With ByteCount 500, 480
  // received bytes throw; with ByteCount 0 and a content length of -1, any amount passes.
  const qint64 expected = FThreadItem.ByteCount > 0 ? FThreadItem.ByteCount : FResponseHeaderInfo->ContentLength;
  if (expected >= 0 && AReceived != expected)
    throw std::runtime_error(
        GetLangStr(QStringLiteral("rsIncompleteData"), QStringLiteral("Received %1 bytes where %2 were expected"))
            .arg(AReceived)
            .arg(expected)
            .toStdString());
}

void TyaDownloadThread::SubscribeConnection(TyaNetClient &AClient) {
  // Runs on progress and again at the end of a transfer, so the final count is stored too. Relaxed
  // order is enough because the counter publishes no other data.
  const auto publish = [this](TyaNetClient *ASender, qint64 ACount) {
    if (Stopped()) {
      ASender->Abort();
      return;
    }
    FThreadItem.Received->store(ACount, std::memory_order_relaxed);
  };
  AClient.SetOnWork(publish);
  AClient.SetOnWorkEnd(publish);
}
