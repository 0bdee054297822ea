#pragma once
// HTTP (and HTTPS) side of the download client: the header record with the reply's status, the
// head thread (HEAD request, redirects reported to the client), the segment thread (ranged GET)
// and the protocol helper. The threads run their requests on their own TyaHttpClient.

#include "Lib/Download/yDownloadThreads.h"
#include "Lib/Download/yTCPClient.h"

class TyaHttpClient;

class TyaHTTPResponseHeaderInfo : public TyaResponseHeaderInfo {
public:
  TyaResponseHeaderInfo *Clone() const override { return new TyaHTTPResponseHeaderInfo; }
  void Assign(const TyaResponseHeaderInfo &ASource) override;
  // Copies the final reply of AClient: entity headers, then status and the reply's own headers.
  void AssignReply(const TyaHttpClient &AClient);
  void Clear() override;

  const QString &Location() const { return FLocation; }
  const QString &ResponseVersion() const { return FResponseVersion; }
  int ResponseCode() const { return FResponseCode; }
  const QString &ResponseText() const { return FResponseText; }
  const QString &Server() const { return FServer; }

private:
  QString FLocation;
  QString FResponseVersion;
  int FResponseCode = 0;
  QString FResponseText;
  QString FServer;
};

class TyaHTTPGetHeadThread : public TyaGetHeadThread {
public:
  using TyaGetHeadThread::TyaGetHeadThread;
  TyaHTTPResponseHeaderInfo &ResponseHeaderInfo() const;

protected:
  TyaTCPClientClass GetTCPClientClass() const override;
  void DoHead(TyaNetClient &AClient) override;
  // A missing file is final, as for a segment.
  TyaObjectErrorType GetErrorType() const override;
};

class TyaHTTPDownloadThread : public TyaDownloadThread {
public:
  using TyaDownloadThread::TyaDownloadThread;
  TyaHTTPResponseHeaderInfo &ResponseHeaderInfo() const;

protected:
  TyaTCPClientClass GetTCPClientClass() const override;
  void DoDownload(TyaNetClient &AClient, QIODevice &ADest) override;
  TyaObjectErrorType GetErrorType() const override;
  // A segment of a split file must come as 206 with the asked range; anything else would put
  // foreign bytes into the file. Checked before the first body byte is taken, and again at the
  // end.
  void CheckSegmentData(qint64 AReceived) const override;
  bool BodyMayStart() const override;
  bool RangeRefused() const override { return FRangeRefused; }
  void TakeReplyHeader() override;

private:
  void CheckRangeReply() const;
  bool RangeServed(int AResponseCode, const QStringList &ARawHeaders) const;
  // Only the segments of a split file ask for a range; a single one asks for the whole file.
  bool RangeRequested() const { return Segmented(); }

  mutable bool FRangeRefused = false;
};

class TyaHTTPClientHelper : public TyaClientHelper {
public:
  bool AcceptRanges(const QStringList &ARawHeaders) const override;
  bool CheckGetData(const TyaResponseHeaderInfo &AHeaderInfo) const override;
};

// The shared helper instance that stands for the class.
const TyaClientHelper *HTTPClientHelper();

// Seconds a "Retry-After" value asks to wait: delay seconds, or an HTTP date read against ANow
// (seconds since the epoch; a date gone by asks for 0). -1 for anything else; a number too large
// to hold is the largest wait.
qint64 ParseRetryAfter(const QString &AValue, qint64 ANow);
// True for a status that completes a request successfully (2xx).
bool IsHttpSuccess(int AResponseCode);
// Parses a Content-Range value "bytes START-END/TOTAL"; false when it is not of that form.
bool ParseContentRange(const QString &AValue, qint64 &AStart, qint64 &AEnd);
