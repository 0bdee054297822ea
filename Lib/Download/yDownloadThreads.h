#pragma once
// The worker threads of a download: the base thread with its own network connection (also used
// by the analysis's page-fetch threads), the head thread that asks for a download's header and
// the segment thread that fetches one byte range. Protocols (yHTTP, yFTP) subclass the head and
// segment threads. See yTCPClient.h for how threads and client share their work.

#include "Lib/Download/yTCPClient.h"
#include "Lib/platform/yNetClient.h"

#include <QIODevice>
#include <atomic>
#include <mutex>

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
  // Asks the thread to end and ends a request under way at once; any thread may call it.
  void Cancel();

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
  // Guards FTCPClient against being made or freed while Cancel (or Pause) reaches it.
  std::mutex FTCPClientLock;
};

template <class T>
TyaNetClient *NewNetClient() {
  return new T;
}

// Turns a failed request of AClient into an exception with the connection's message.
void CheckNetResult(bool AOk, const TyaNetClient &AClient);

// Asks for the header of a download and hands it to its client. Frees itself when it ends.
class TyaGetHeadThread : public TyaThread {
public:
  explicit TyaGetHeadThread(TyaTCPClient *AClient);
  ~TyaGetHeadThread() override;
  TyaResponseHeaderInfo &ResponseHeaderInfo() const { return *FResponseHeaderInfo; }
  // Main thread: the client is going away; later reports reach nobody.
  void DetachClient() { FClient = nullptr; }

protected:
  void Execute() override;
  virtual void DoHead(TyaNetClient &AClient) { (void)AClient; }
  virtual TyaObjectErrorType GetErrorType() const { return yetNormal; }

  QString FErrMsg;
  TyaTCPClient *FClient;
  std::unique_ptr<TyaResponseHeaderInfo> FResponseHeaderInfo;
};

// Fetches one segment into its byte range of the client's part file (size unknown: from the
// start, as long as it comes) and reports its end to the client. Frees itself when it ends.
// Pause holds the transfer (not the thread) until it is resumed or the thread is terminated.
class TyaDownloadThread : public TyaThread {
public:
  TyaDownloadThread(TyaDownloadClient *AClient, int AIndex);
  ~TyaDownloadThread() override;
  TyaResponseHeaderInfo &ResponseHeaderInfo() const { return *FResponseHeaderInfo; }
  const TyaThreadItem &ThreadItem() const { return *FThreadItem; }
  // Toggles between transferring and held; any thread may call it.
  void Pause();
  bool Paused() const { return FPaused.load(); }
  // Main thread: the client is going away; later reports reach nobody.
  void DetachClient() { FClient = nullptr; }

protected:
  void Execute() override;
  virtual void SyncClientState();
  virtual void DeliverData();
  virtual TyaObjectErrorType GetErrorType() const { return yetNormal; }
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
  void CreateTCPClient() override;
  // True when the client split its file over more than one segment.
  bool Segmented() const { return FSegmented; }

  qint64 FWorkCountMax = 0;
  TyaClientState FState = ycsCreate;
  QString FErrMsg;
  // The client's part file (kept alive while this thread may write).
  std::shared_ptr<TyaPartFile> FPart;
  // Bytes of the body written to the part file.
  qint64 FReceived = 0;
  std::unique_ptr<TyaThreadItem> FThreadItem;
  TyaDownloadClient *FClient;
  std::unique_ptr<TyaResponseHeaderInfo> FResponseHeaderInfo;

private:
  // Connection notifications (in this thread). Byte counts are only published (the client
  // samples them); the connection, the start and end of the body and a stop are reported.
  void SubscribeConnection(TyaNetClient &AClient);
  void Report();
  // Before the first body byte: a reply that is to be taken hands its header to the client,
  // once; false when the client wants the body no more.
  bool BodyStarts();
  bool HandOverHeader();

  bool FSegmented = false;
  bool FHeaderComesWithBody = false;
  bool FHeaderHandedOver = false;
  std::atomic<bool> FPaused{false};
};

template <class T>
TyaGetHeadThread *NewGetHeadThread(TyaTCPClient *AClient) {
  return new T(AClient);
}
template <class T>
TyaDownloadThread *NewDownloadThread(TyaDownloadClient *AClient, int AIndex) {
  return new T(AClient, AIndex);
}
