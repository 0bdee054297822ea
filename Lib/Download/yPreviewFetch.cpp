#include "Lib/Download/yPreviewFetch.h"

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yPreviewStore.h"
#include "Lib/platform/yHttpClient.h"
#include "Lib/platform/ySync.h"
#include "Lib/platform/yThread.h"

#include <QFile>

namespace {

// The whole size from "bytes 0-65535/123456" (or "bytes */0" of a 416); -1 when unknown.
qint64 TotalOfContentRange(const QString &AValue) {
  const int slash = AValue.lastIndexOf(QLatin1Char('/'));
  if (slash < 0)
    return -1;
  bool ok = false;
  const qint64 total = AValue.mid(slash + 1).trimmed().toLongLong(&ok);
  return ok && total >= 0 ? total : -1;
}

bool IsSuccess(int AStatus) { return AStatus >= 200 && AStatus < 300; }

// A body written straight into a file, up to a limit: a byte beyond it ends the transfer.
class TyaCappedFile : public QIODevice {
public:
  TyaCappedFile(QFile &AFile, TyaNetClient &AClient, qint64 ALimit) : FFile(AFile), FClient(AClient), FLimit(ALimit) {
    open(QIODevice::WriteOnly);
  }
  qint64 Written() const { return FWritten; }
  bool Full() const { return FFull; }
  bool Failed() const { return FFailed; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *AData, qint64 ALength) override {
    // Everything is taken, kept or not: a short write would fail the transfer as a write error.
    if (FFull || FFailed)
      return ALength;
    if (ALength > FLimit - FWritten) {
      FFull = true;
      FClient.Abort();
      return ALength;
    }
    if (FFile.write(AData, ALength) != ALength) {
      FFailed = true;
      FClient.Abort();
      return ALength;
    }
    FWritten += ALength;
    return ALength;
  }

private:
  QFile &FFile;
  TyaNetClient &FClient;
  qint64 FLimit;
  qint64 FWritten = 0;
  bool FFull = false;
  bool FFailed = false;
};

} // namespace

// One worker: takes jobs until the fetcher stops, with its own HTTP client.
class TyaPreviewWorker : public TyaBaseThread {
public:
  explicit TyaPreviewWorker(TyaPreviewFetcher &AFetcher) : FFetcher(AFetcher) {}
  // Any thread: ends the running request.
  void Abort() { FHttp.Abort(); }

protected:
  void Execute() override {
    TyaPreviewFetcher::TyaJob job;
    int readTimeOut = 0;
    while (FFetcher.Take(job, readTimeOut)) {
      FHttp.ClearAbort();
      FHttp.SetReadTimeOut(readTimeOut);
      // A server that trickles may not hold a worker for ever.
      FHttp.SetRequestTimeOut(readTimeOut > 0 ? readTimeOut * 4 : 0);
      FHttp.SetReferer(job.Referer);
      TyaPreviewResult result = job.MaxBytes > 0 ? FetchWhole(job) : Probe(job);
      if (Terminated())
        return;
      FFetcher.Deliver(result);
    }
  }

private:
  // Fills in what every reply tells; false (with Error set) when no usable reply came.
  bool TakeReply(TyaPreviewResult &AResult, bool ACompleted, bool ACut) {
    AResult.Status = FHttp.ResponseCode();
    AResult.FinalUrl = FHttp.Url();
    AResult.ContentType = FHttp.HeaderValue(QStringLiteral("Content-Type")).trimmed();
    if (!ACompleted && !ACut) {
      AResult.Error = FHttp.ErrorMessage();
      return false;
    }
    if (!IsSuccess(AResult.Status) && AResult.Status != 416) {
      AResult.Error = FHttp.ResponseText();
      return false;
    }
    return true;
  }

  TyaPreviewResult Probe(const TyaPreviewFetcher::TyaJob &AJob) {
    TyaPreviewResult result;
    result.Url = AJob.Url;
    FHttp.SetRange(0, cPreviewBytes - 1);
    TyaPageBuffer body(FHttp, cPreviewBytes);
    const bool completed = FHttp.Get(AJob.Url, &body);
    FHttp.ClearRange();
    if (!TakeReply(result, completed, body.Full()))
      return result;
    const qsizetype received = body.Data().size();
    if (result.Status == 206 || result.Status == 416) {
      result.Size = TotalOfContentRange(FHttp.HeaderValue(QStringLiteral("Content-Range")));
      result.Complete = result.Size == received;
    } else {
      // The range was not served: the reply is the whole file, of which at most the preview's
      // bytes were read.
      result.Size = FHttp.ContentLength();
      result.Complete = completed && !body.Full() && (result.Size < 0 || result.Size == received);
      if (result.Complete)
        result.Size = received;
    }
    result.Header = ReadImageHeader(body.Data());
    if (result.Complete)
      result.Complete = PreviewStore().Put(AJob.Url, {QString(), 0, result.ContentType, result.FinalUrl}, body.Data());
    return result;
  }

  TyaPreviewResult FetchWhole(const TyaPreviewFetcher::TyaJob &AJob) {
    TyaPreviewResult result;
    result.Url = AJob.Url;
    result.Whole = true;
    std::unique_ptr<QFile> file = PreviewStore().NewFile();
    if (!file) {
      result.Error = QStringLiteral("No room for a temporary file");
      return result;
    }
    TyaCappedFile body(*file, FHttp, AJob.MaxBytes);
    const bool completed = FHttp.Get(AJob.Url, &body);
    file->close();
    const bool kept = TakeReply(result, completed && !body.Failed(), false) && !body.Full();
    result.Size = body.Full() ? FHttp.ContentLength() : body.Written();
    if (kept) {
      QByteArray head;
      if (file->open(QIODevice::ReadOnly))
        head = file->read(cPreviewBytes);
      file->close();
      result.Header = ReadImageHeader(head);
      result.Complete =
          PreviewStore().Adopt(AJob.Url, {file->fileName(), body.Written(), result.ContentType, result.FinalUrl});
    } else {
      file->remove();
    }
    FHttp.ClearAbort();
    return result;
  }

  TyaPreviewFetcher &FFetcher;
  TyaHttpClient FHttp;
};

// ---------------------------------------------------------------------------------------------

TyaPreviewFetcher::TyaPreviewFetcher(int AThreadCount) {
  for (int i = 0; i < qMax(1, AThreadCount); ++i) {
    FWorkers.push_back(std::make_unique<TyaPreviewWorker>(*this));
    FWorkers.back()->Start();
  }
}

TyaPreviewFetcher::~TyaPreviewFetcher() {
  // Results already posted are dropped.
  FAlive.reset();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
    FJobs.clear();
  }
  FWake.notify_all();
  for (const auto &worker : FWorkers) {
    worker->Terminate();
    worker->Abort();
  }
  // The workers only post to the main thread: joining them runs no event meanwhile, so the
  // window that owns this fetcher is not called back while it is being taken down.
  for (const auto &worker : FWorkers)
    worker->Join();
  FWorkers.clear();
}

void TyaPreviewFetcher::SetReadTimeOut(int AValue) {
  std::lock_guard<std::mutex> lock(FLock);
  FReadTimeOut = AValue;
}

void TyaPreviewFetcher::Probe(const QString &AUrl, const QString &AReferer) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FJobs.push_back({AUrl, AReferer, 0});
  }
  FWake.notify_one();
}

void TyaPreviewFetcher::FetchWhole(const QString &AUrl, const QString &AReferer, qint64 AMaxBytes) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FJobs.push_front({AUrl, AReferer, qMax<qint64>(1, AMaxBytes)});
  }
  FWake.notify_one();
}

void TyaPreviewFetcher::Hurry(const QString &AUrl) {
  std::lock_guard<std::mutex> lock(FLock);
  for (auto job = FJobs.begin(); job != FJobs.end(); ++job) {
    if (job->MaxBytes == 0 && job->Url == AUrl) {
      TyaJob hurried = *job;
      FJobs.erase(job);
      // Behind the whole fetches, which are wanted on screen as well.
      auto place = FJobs.begin();
      while (place != FJobs.end() && place->MaxBytes > 0)
        ++place;
      FJobs.insert(place, hurried);
      return;
    }
  }
}

void TyaPreviewFetcher::Cancel() {
  std::lock_guard<std::mutex> lock(FLock);
  FJobs.clear();
}

int TyaPreviewFetcher::Pending() const {
  std::lock_guard<std::mutex> lock(FLock);
  return int(FJobs.size()) + FRunning;
}

bool TyaPreviewFetcher::Take(TyaJob &AJob, int &AReadTimeOut) {
  std::unique_lock<std::mutex> lock(FLock);
  FWake.wait(lock, [this] { return FStopping || !FJobs.empty(); });
  if (FStopping)
    return false;
  AJob = FJobs.front();
  FJobs.pop_front();
  AReadTimeOut = FReadTimeOut;
  ++FRunning;
  return true;
}

void TyaPreviewFetcher::Deliver(const TyaPreviewResult &AResult) {
  PostToMainThread([this, alive = FAliveLink, AResult] {
    if (alive.expired())
      return;
    {
      std::lock_guard<std::mutex> lock(FLock);
      --FRunning;
    }
    if (FOnResult)
      FOnResult(AResult);
  });
}
