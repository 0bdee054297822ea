#pragma once
// Sizes and pixel sizes of found files without downloading them. One request per file through the
// shared connection pool: a ranged GET of the first cPreviewBytes, whose Content-Range also gives
// the total size. The picture header in those bytes gives the pixel size (yImageHeader). A file
// that fits in that first request is complete: it is kept in the preview store, from which its
// download later saves it. A server that ignores the range sends the whole file: at most
// cPreviewBytes are read and the connection is closed.
// A whole fetch (FetchWhole) brings a file whole into the preview store, for showing it; it goes
// before the waiting previews.
//
// Requests run on a few worker threads of the fetcher, each with its own HTTP client; results are
// handed to the main thread (OnResult). The fetcher itself is used from the main thread only.

#include "Lib/Download/yImageHeader.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Bytes a preview asks for.
constexpr qint64 cPreviewBytes = 64 * 1024;

struct TyaPreviewResult {
  QString Url;
  // After redirects.
  QString FinalUrl;
  // The reply's status; 0 when none came.
  int Status = 0;
  QString ContentType;
  // Bytes of the whole file; -1 when the server did not tell.
  qint64 Size = -1;
  TyaImageHeader Header;
  // The whole file came and is kept in the preview store.
  bool Complete = false;
  // The result of a whole fetch rather than a preview.
  bool Whole = false;
  // Why no usable reply came (connection failure, error status); empty otherwise.
  QString Error;
};

class TyaPreviewWorker;

class TyaPreviewFetcher {
public:
  using TyaResultEvent = std::function<void(const TyaPreviewResult &AResult)>;

  explicit TyaPreviewFetcher(int AThreadCount = 8);
  // Ends the running requests and waits for the workers; no result is raised any more.
  ~TyaPreviewFetcher();
  TyaPreviewFetcher(const TyaPreviewFetcher &) = delete;
  TyaPreviewFetcher &operator=(const TyaPreviewFetcher &) = delete;

  // Milliseconds without data after which a request fails; applies to requests not yet started.
  void SetReadTimeOut(int AValue);
  // Queues a preview of AUrl, asked with the page that links it as referer.
  void Probe(const QString &AUrl, const QString &AReferer);
  // Queues a whole fetch of AUrl before every waiting preview. A file larger than AMaxBytes is
  // not kept (its result tells the size when the server did).
  void FetchWhole(const QString &AUrl, const QString &AReferer, qint64 AMaxBytes);
  // Moves AUrl's waiting preview to the front: it is wanted on screen now.
  void Hurry(const QString &AUrl);
  // Drops every waiting request; running ones still report.
  void Cancel();
  // Requests queued or running whose result has not been raised yet.
  int Pending() const;

  // Raised in the main thread for every request that ran.
  void SetOnResult(TyaResultEvent AValue) { FOnResult = std::move(AValue); }

private:
  friend class TyaPreviewWorker;
  struct TyaJob {
    QString Url;
    QString Referer;
    qint64 MaxBytes = 0; // > 0: a whole fetch
  };

  // Worker side: the next job, or false when the fetcher stops.
  bool Take(TyaJob &AJob, int &AReadTimeOut);
  void Deliver(const TyaPreviewResult &AResult);

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<TyaJob> FJobs;
  int FRunning = 0; // taken, result not yet raised
  int FReadTimeOut = 15000;
  bool FStopping = false;
  std::vector<std::unique_ptr<TyaPreviewWorker>> FWorkers;
  TyaResultEvent FOnResult;
  // Results posted after the fetcher is gone find it expired and are dropped.
  std::shared_ptr<char> FAlive = std::make_shared<char>();
  // Copied by the workers; never changed, so they may read it while FAlive is reset.
  const std::weak_ptr<char> FAliveLink = FAlive;
};
