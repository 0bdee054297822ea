#pragma once
// The worker threads of a download: the base thread with its own network connection (also used
// by the analysis's page-fetch threads), the head thread that asks for a download's header and
// the segment thread that fetches one byte range. Protocols (yHTTP, yFTP) subclass the head and
// segment threads. A thread knows its client only by id: it is made from a job and reports back
// through yClientReport.

#include "Lib/Download/yClientReport.h"
#include "Lib/platform/yNetClient.h"
#include "Lib/platform/yThread.h"

#include <QIODevice>
#include <memory>

// Worker thread with a read time-out and its own network connection, made by CreateTCPClient
// from GetTCPClientClass and freed by FreeTCPClient. Base of the head and segment threads and of
// the analysis's page-fetch threads.
class TyaThread : public TyaBaseThread {
public:
  using TyaTCPClientClass = TyaNetClient *(*)();

  TyaThread();
  ~TyaThread() override;
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }

protected:
  virtual TyaTCPClientClass GetTCPClientClass() const { return nullptr; }
  virtual void CreateTCPClient();
  virtual void FreeTCPClient();
  // The error type of a failure whose protocol would give AType: final when the connection's
  // host name did not resolve, since trying again meets the same answer. Call before
  // FreeTCPClient.
  TyaObjectErrorType FailureType(TyaObjectErrorType AType) const;

  int FReadTimeOut = 6000;
  TyaNetClient *FTCPClient = nullptr;
};

template <class T>
TyaNetClient *NewNetClient() {
  return new T;
}

// Turns a failed request of AClient into an exception with the connection's message.
void CheckNetResult(bool AOk, const TyaNetClient &AClient);

// A thread that works for one download client (see the unit comment): it keeps the client's id,
// its own copy of the header record and the URL, and the plan's transfer control, which its
// connection is attached to. Its end is its last report. Frees itself when it ends.
class TyaClientThread : public TyaThread {
public:
  explicit TyaClientThread(const TyaThreadJob &AJob);
  ~TyaClientThread() override;
  TyaResponseHeaderInfo &ResponseHeaderInfo() const { return *FResponseHeaderInfo; }

protected:
  // True once the thread was asked to end, by itself or by its client's stop.
  bool Stopped() const { return Terminated() || FControl->Cancelled(); }
  void CreateTCPClient() override;
  void FreeTCPClient() override;
  // Hands a report of AKind to the client and waits (see DeliverClientReport).
  bool Report(TyaReportKind AKind);
  // Reports AError, caught at the thread's edge, as this thread's failure.
  void ReportError(const std::exception &AError, TyaObjectErrorType AKind, bool ARangeRefused = false);
  // The request was redirected to ALocation: the download goes on there.
  void ReportRedirect(const QString &ALocation);
  // The ended report.
  void DoTerminate() override;
  virtual TyaObjectErrorType GetErrorType() const { return yetNormal; }

  const TyaClientId FClientId;
  const int FPlan;
  const int FSegment;
  // The download's URL, followed through redirects.
  QString FUrl;
  std::unique_ptr<TyaResponseHeaderInfo> FResponseHeaderInfo;
  std::shared_ptr<TyaTransferControl> FControl;
  // Seconds the server asked to wait (Retry-After of a 429 or 503 reply); -1 when it asked none.
  qint64 FRetryAfter = -1;
};

// Asks for the header of a download and hands it to its client.
class TyaGetHeadThread : public TyaClientThread {
public:
  explicit TyaGetHeadThread(const TyaThreadJob &AJob) : TyaClientThread(AJob) {}

protected:
  void Execute() override;
  virtual void DoHead(TyaNetClient &AClient) { (void)AClient; }
};

// Fetches one segment into its byte range of the client's part file (size unknown: from the
// start, as long as it comes) and reports its end to the client.
class TyaDownloadThread : public TyaClientThread {
public:
  explicit TyaDownloadThread(const TyaThreadJob &AJob);
  ~TyaDownloadThread() override;
  const TyaThreadItem &ThreadItem() const { return FThreadItem; }

protected:
  void Execute() override;
  // Receives the segment's body into ADest, positioned at the segment's start.
  virtual void DoDownload(TyaNetClient &AClient, QIODevice &ADest) {
    (void)AClient;
    (void)ADest;
  }
  virtual void Run();
  // Refuses data that would corrupt the file: a body of AReceived bytes that differs from the
  // segment's length.
  virtual void CheckSegmentData(qint64 AReceived) const;
  // Asked before the first body byte is written: false refuses the whole body (the reply is not
  // the asked range), so nothing of it reaches the file.
  virtual bool BodyMayStart() const { return true; }
  // True when the failure was a range the server did not serve as asked.
  virtual bool RangeRefused() const { return false; }
  // Copies the header of the reply under way into the thread's header record.
  virtual void TakeReplyHeader() {}
  // True when this segment's reply brings the download's header (no header request was made).
  bool HeaderComesWithBody() const { return FHeaderComesWithBody; }
  // True when the client split its file over more than one segment.
  bool Segmented() const { return FSegmented; }

  // The client's part file (kept alive while this thread may write).
  std::shared_ptr<TyaPartFile> FPart;
  TyaThreadItem FThreadItem;

private:
  // Byte counts are published into the segment's shared counter as they arrive (the client
  // samples them); a stopped thread ends its transfer.
  void SubscribeConnection(TyaNetClient &AClient);
  // Before the first body byte: a reply that is to be taken hands its header to the client,
  // once; false when the client wants the body no more.
  bool BodyStarts();
  bool HandOverHeader();

  const bool FSegmented;
  const bool FHeaderComesWithBody;
  bool FHeaderHandedOver = false;
};

// Make the head and segment threads of one protocol.
using TyaGetHeadThreadClass = TyaGetHeadThread *(*)(const TyaThreadJob &AJob);
using TyaDownloadThreadClass = TyaDownloadThread *(*)(const TyaThreadJob &AJob);

template <class T>
TyaGetHeadThread *NewGetHeadThread(const TyaThreadJob &AJob) {
  return new T(AJob);
}
template <class T>
TyaDownloadThread *NewDownloadThread(const TyaThreadJob &AJob) {
  return new T(AJob);
}
