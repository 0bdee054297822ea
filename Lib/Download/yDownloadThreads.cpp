#include "Lib/Download/yDownloadThreads.h"

#include "Lib/Download/yPartFile.h"
#include "Lib/platform/yAssert.h"
#include "Lib/platform/yLangStr.h"

#include <stdexcept>

namespace {

const char *const UnitName = "Lib/Download/yDownloadThreads";

} // namespace

TyaThread::TyaThread() = default;

TyaThread::~TyaThread() { TyaThread::FreeTCPClient(); }

void TyaThread::Cancel() {
  Terminate();
  std::lock_guard<std::mutex> lock(FTCPClientLock);
  if (FTCPClient)
    FTCPClient->Abort();
}

void TyaThread::CreateTCPClient() {
  std::lock_guard<std::mutex> lock(FTCPClientLock);
  if (FTCPClient)
    return;
  const TyaTCPClientClass clientClass = GetTCPClientClass();
  yaAssert(clientClass != nullptr, UnitName, "no connection class");
  FTCPClient = clientClass();
  if (Terminated())
    FTCPClient->Abort();
}

TyaObjectErrorType TyaThread::FailureType(TyaObjectErrorType AType) const {
  return FTCPClient && FTCPClient->ErrorKind() == yneHostNotFound ? yetFinal : AType;
}

void TyaThread::FreeTCPClient() {
  std::lock_guard<std::mutex> lock(FTCPClientLock);
  delete FTCPClient;
  FTCPClient = nullptr;
}

void CheckNetResult(bool AOk, const TyaNetClient &AClient) {
  if (!AOk)
    throw std::runtime_error(AClient.ErrorMessage().toStdString());
}

// ---------------------------------------------------------------------------------------------

TyaGetHeadThread::TyaGetHeadThread(TyaTCPClient *AClient) : FClient(AClient) {
  SetFreeOnTerminate(true);
  const TyaResponseHeaderInfo &source = AClient->GetResponseHeaderInfo();
  FResponseHeaderInfo.reset(source.Clone());
  FResponseHeaderInfo->Assign(source);
}

TyaGetHeadThread::~TyaGetHeadThread() = default;

void TyaGetHeadThread::Execute() {
  bool failed = false;
  TyaObjectErrorType errorType = yetNormal;
  try {
    CreateTCPClient();
    yaAssert(FTCPClient != nullptr, UnitName, "no connection");
    DoHead(*FTCPClient);
    Synchronize([this] {
      if (!FClient)
        return;
      FClient->GetResponseHeaderInfo().Assign(*FResponseHeaderInfo);
      FClient->ReceiveHeader();
    });
  } catch (const std::exception &e) {
    FErrMsg = QString::fromUtf8(e.what());
    errorType = FailureType(GetErrorType());
    failed = true;
  }
  FreeTCPClient();
  if (failed)
    Synchronize([this, errorType] {
      if (FClient)
        FClient->DoError(FErrMsg, errorType);
    });
}

// ---------------------------------------------------------------------------------------------

TyaDownloadThread::TyaDownloadThread(TyaDownloadClient *AClient, int AIndex) : FClient(AClient) {
  SetFreeOnTerminate(true);
  FThreadItem = std::make_unique<TyaThreadItem>();
  FThreadItem->Assign(*AClient->ThreadItems(AIndex));
  const TyaResponseHeaderInfo &source = AClient->GetResponseHeaderInfo();
  FResponseHeaderInfo.reset(source.Clone());
  FResponseHeaderInfo->Assign(source);
  FSegmented = AClient->ThreadTotalCount() > 1;
  FHeaderComesWithBody = AClient->HeaderComesWithBody();
  FPart = AClient->PartFile();
}

TyaDownloadThread::~TyaDownloadThread() = default;

void TyaDownloadThread::Pause() {
  std::lock_guard<std::mutex> lock(FTCPClientLock);
  FPaused = !FPaused;
  if (FTCPClient)
    FTCPClient->SetPaused(FPaused);
}

void TyaDownloadThread::CreateTCPClient() {
  TyaThread::CreateTCPClient();
  std::lock_guard<std::mutex> lock(FTCPClientLock);
  FTCPClient->SetPaused(FPaused);
}

void TyaDownloadThread::Execute() { Run(); }

void TyaDownloadThread::Run() {
  bool failed = false;
  TyaObjectErrorType errorType = yetNormal;
  try {
    CreateTCPClient();
    yaAssert(FTCPClient != nullptr, UnitName, "no connection");
    FTCPClient->SetReadTimeOut(FReadTimeOut);
    SubscribeConnection(*FTCPClient);
    yaAssert(FPart != nullptr, UnitName, "no part file");
    // A segment of unknown size (no byte count) has no end.
    TyaSliceDevice slice(*FPart, FThreadItem->StartPos, FThreadItem->ByteCount > 0 ? FThreadItem->EndPos : -1,
                         [this] { return BodyStarts(); });
    DoDownload(*FTCPClient, slice);
    FReceived = slice.pos() - FThreadItem->StartPos;
    if (!Terminated()) {
      CheckSegmentData(FReceived);
      Synchronize([this] {
        if (!FClient || !FClient->Running())
          return;
        FClient->GetResponseHeaderInfo().Assign(*FResponseHeaderInfo);
        // An empty body brings its header only now.
        if (FHeaderComesWithBody && !FHeaderHandedOver && !FClient->ReceiveBodyHeader())
          return;
        DeliverData();
      });
    }
  } catch (const std::exception &e) {
    FErrMsg = QString::fromUtf8(e.what());
    errorType = FailureType(GetErrorType());
    failed = true;
  }
  FPart.reset();
  FreeTCPClient();
  if (failed)
    Synchronize([this, errorType] {
      if (!FClient)
        return;
      if (RangeRefused())
        FClient->DownloadInfo().SetNoRanges(true);
      FClient->DoError(FErrMsg, errorType);
    });
}

bool TyaDownloadThread::BodyStarts() { return BodyMayStart() && HandOverHeader(); }

bool TyaDownloadThread::HandOverHeader() {
  if (!FHeaderComesWithBody || FHeaderHandedOver)
    return true;
  FHeaderHandedOver = true;
  TakeReplyHeader();
  bool wanted = false;
  Synchronize([this, &wanted] {
    if (!FClient || !FClient->Running())
      return;
    FClient->GetResponseHeaderInfo().Assign(*FResponseHeaderInfo);
    wanted = FClient->ReceiveBodyHeader();
  });
  return wanted;
}

void TyaDownloadThread::CheckSegmentData(qint64 AReceived) const {
  const qint64 expected = FThreadItem->ByteCount > 0 ? FThreadItem->ByteCount : FResponseHeaderInfo->ContentLength;
  if (expected >= 0 && AReceived != expected)
    throw std::runtime_error(GetLangStr(QStringLiteral("rsIncompleteData"),
                                        QStringLiteral("Received %1 bytes where %2 were expected"))
                                 .arg(AReceived)
                                 .arg(expected)
                                 .toStdString());
}

void TyaDownloadThread::SubscribeConnection(TyaNetClient &AClient) {
  AClient.SetOnConnected([this](TyaNetClient *) {
    FState = ycsConnected;
    Report();
  });
  AClient.SetOnDisconnected([this](TyaNetClient *) { FState = ycsDisConnected; });
  AClient.SetOnWorkBegin([this](TyaNetClient *, qint64 ACount) {
    FState = ycsWorkBegin;
    FWorkCountMax = ACount;
    Report();
  });
  AClient.SetOnWork([this](TyaNetClient *ASender, qint64 ACount) {
    if (Terminated()) {
      FState = ycsTerminated;
      ASender->Abort();
      Report();
      return;
    }
    FState = ycsWork;
    FThreadItem->Received->store(ACount, std::memory_order_relaxed);
  });
  AClient.SetOnWorkEnd([this](TyaNetClient *, qint64 ACount) {
    if (FState == ycsTerminated)
      return;
    FThreadItem->Received->store(ACount, std::memory_order_relaxed);
    FState = ycsWorkEnd;
    Report();
  });
}

void TyaDownloadThread::Report() { Synchronize([this] { SyncClientState(); }); }

void TyaDownloadThread::SyncClientState() {
  if (!FClient || !FClient->Running())
    return;
  // The counts up to this report, so that the end of the body comes with all its bytes.
  FClient->SampleProgress();
  FClient->SetClientState(FState);
}

void TyaDownloadThread::DeliverData() { FClient->ReceiveData(FThreadItem->ItemIndex); }
