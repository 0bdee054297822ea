#pragma once
// What crosses between a download client (main thread) and its head and segment threads.
// A thread is made from a job: copies of what it needs and its client's id, nothing that points
// back. It hands back typed reports by that id; the main thread looks the id up and delivers a
// report to the client only while that client lives (the client registers as a report receiver
// for its lifetime), so reports of a client that is gone are dropped. Stop and pause reach the
// threads through the transfer control their plan shares with the client.

#include "Lib/Download/yObject.h"
#include "Lib/Download/yPartFile.h"
#include "Lib/Download/yResponseHeader.h"
#include "Lib/Download/ySegmentPlan.h"
#include "Lib/platform/yRegistry.h"

#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class TyaNetClient;

using TyaClientId = TyaObjectId;

// The segment number of a head thread's reports.
constexpr int yHeadSegment = -1;

enum TyaReportKind : std::uint8_t {
  yrkHeader,     // the head thread's reply (Header)
  yrkRedirect,   // the request was redirected to Header's RemoteFile
  yrkBodyHeader, // the one segment of a download without header request has its reply's header
                 // (Header), before its first body byte; the answer says whether the body is wanted
  yrkData,       // the segment has written all of its bytes (Header: its reply)
  yrkError,      // the thread failed (Error, RetryAfter, RangeRefused)
  yrkEnded       // the thread has ended: its last report
};

// One report of a head or segment thread to its client.
struct TyaClientReport {
  TyaClientId Client = 0;
  // The segment plan the thread works for: a client that has replaced its plan takes only the
  // ends of the old plan's threads.
  int Plan = 0;
  int Segment = yHeadSegment;
  TyaReportKind Kind = yrkEnded;
  // A copy of the thread's header record, for the kinds that carry one.
  std::unique_ptr<TyaResponseHeaderInfo> Header;
  TyaErrorRecord Error;
  // Seconds the server asked to wait before the next attempt (Retry-After); -1 when it asked nothing.
  qint64 RetryAfter = -1;
  // The failure was a byte range the server did not serve as asked.
  bool RangeRefused = false;
};

// The receiving side of the reports: the download client.
class TyaClientReportReceiver {
public:
  virtual ~TyaClientReportReceiver() = default;
  // Main thread. False when the report was not taken (a yrkBodyHeader: the body is not wanted).
  virtual bool ReceiveReport(const TyaClientReport &AReport) = 0;
};

// Worker side: hands AReport to its client in the main thread and waits. False when the client
// is gone or did not take the report.
bool DeliverClientReport(const TyaClientReport &AReport);

// Stop and pause of the transfers of one segment plan, shared by the client and the plan's
// threads. Any thread.
class TyaTransferControl {
public:
  // Ends every attached transfer at once, and every later one.
  void Cancel();
  bool Cancelled() const { return FCancelled.load(); }
  // Holds or resumes the transfers (not the threads).
  void SetPaused(bool AValue);
  bool Paused() const { return FPaused.load(); }
  // True while paused and every attached transfer has put the pause into effect.
  bool Holding();
  // A thread's connection while it exists: stopped and paused with the others (at once, when
  // the plan is so already). Detach before freeing it.
  void Attach(TyaNetClient *AClient);
  void Detach(TyaNetClient *AClient);

private:
  std::mutex FLock;
  QList<TyaNetClient *> FClients;
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FPaused{false};
};

// What a head or segment thread is made with, in the main thread; the thread copies what it keeps.
struct TyaThreadJob {
  TyaClientId Client = 0;
  int Plan = 0;
  int Segment = yHeadSegment;
  // The URL of the download.
  QString Url;
  // The client's header record, copied by the thread.
  const TyaResponseHeaderInfo *Header = nullptr;
  // Segment threads: their segment (copied) and the part file they write into.
  const TyaThreadItem *Item = nullptr;
  std::shared_ptr<TyaPartFile> Part;
  std::shared_ptr<TyaTransferControl> Control;
  // The file is split over more than one segment.
  bool Segmented = false;
  // No header request was made: the one segment's reply brings the header.
  bool HeaderComesWithBody = false;
};
