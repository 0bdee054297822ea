#pragma once
// HTTP and HTTPS client: HEAD, and GET into a QIODevice, with Referer, User-Agent and Range,
// redirects followed hop by hop (OnRedirect is told every new location before it is followed),
// and the final reply's status line, header lines, content type and length.
// A reply with an error status (404, 500, ...) is a completed request: check ResponseCode.
// HTTPS verifies the server against the system's trust store (SSL_CERT_FILE when set) plus the
// process-wide extra CA file (SetExtraCaFile), and speaks HTTP/2 where the server offers it.
// Same threading rules as TyaNetClient: one thread at a time.
//
//   TyaHttpClient http;
//   http.SetReadTimeOut(6000);
//   QBuffer body; body.open(QIODevice::WriteOnly);
//   if (!http.Get(url, &body)) ... http.ErrorKind(), http.ErrorMessage() ...
//   else if (http.ResponseCode() == 200) ...

#include "Lib/platform/yNetClient.h"

#include <QByteArray>
#include <QStringList>

class QIODevice;

// The user agent of every request of this program.
extern const char *const cDefaultUserAgent;

class TyaHttpClient : public TyaNetClient {
public:
  // ALocation is the absolute URL of the next hop. Clear AFollow to stop there: the request then
  // completes with the redirect reply (3xx status, Location header).
  using TyaRedirectEvent = std::function<void(TyaHttpClient *ASender, const QString &ALocation, bool &AFollow)>;

  TyaHttpClient();
  ~TyaHttpClient() override;

  // Request settings, kept for every following request.
  const QString &Referer() const { return FReferer; }
  void SetReferer(const QString &AValue) { FReferer = AValue; }
  const QString &UserAgent() const { return FUserAgent; } // cDefaultUserAgent unless set
  void SetUserAgent(const QString &AValue) { FUserAgent = AValue; }
  // Sends "Range: bytes=AStart-AEnd"; AEnd below 0 asks for the rest from AStart.
  void SetRange(qint64 AStart, qint64 AEnd);
  void ClearRange() { FRange.clear(); }
  const QByteArray &Range() const { return FRange; }
  // Sent as "If-Range" with a range (empty: none): the server sends the range only while the file
  // has this validator (an entity tag or a date), the whole file otherwise.
  void SetIfRange(const QString &AValue) { FIfRange = AValue.toLatin1(); }
  bool HandleRedirects() const { return FHandleRedirects; } // true unless set
  void SetHandleRedirects(bool AValue) { FHandleRedirects = AValue; }
  int RedirectMaximum() const { return FRedirectMaximum; } // hops; 15 unless set
  void SetRedirectMaximum(int AValue) { FRedirectMaximum = AValue; }
  // Raised in the calling thread before each hop is followed.
  void SetOnRedirect(TyaRedirectEvent AValue) { FOnRedirect = std::move(AValue); }

  // Requests; true when a reply was received completely (any status).
  bool Head(const QString &AUrl);
  // The body of the final reply (an error page too) is written to ADest (open for writing) at its
  // position; the bodies of followed redirects are dropped.
  bool Get(const QString &AUrl, QIODevice *ADest);

  // The final reply of the last request (empty / 0 / -1 before one).
  // Status, header lines, content type and length are known once the reply's header is complete
  // (before its first body byte), so a request that failed while its body arrived still tells them.
  int ResponseCode() const { return FResponseCode; }
  // Whole status line; an HTTP/2 one gets the standard reason phrase ("HTTP/2 404 Not Found").
  const QString &ResponseText() const { return FResponseText; }
  const QString &ResponseVersion() const { return FResponseVersion; } // "1.1", "1.0", "2"
  const QStringList &RawHeaders() const { return FRawHeaders; }       // "Name: value" lines
  // Value of the first header line called AName (any case); empty when none.
  QString HeaderValue(const QString &AName) const;
  const QString &ContentType() const { return FContentType; }
  qint64 ContentLength() const { return FContentLength; } // -1 when unknown
  QString Location() const { return HeaderValue(QStringLiteral("Location")); }
  QString Server() const { return HeaderValue(QStringLiteral("Server")); }
  // URL of the final hop.
  const QString &Url() const { return FUrl; }

  // Process-wide: a PEM file whose certificates are trusted in addition to the system's store
  // (empty: system store only). False when the file cannot be read; the setting is then unchanged.
  static bool SetExtraCaFile(const QString &AFileName);
  static QString ExtraCaFile();

protected:
  bool ReceiveBody(const char *AData, qint64 ACount) override;
  void ReceiveHeaderLine(const QByteArray &ALine) override;
  bool WantsBody() const override { return FDest && !FDiscardBody; }

private:
  bool Request(const QString &AUrl, QIODevice *ADest);
  void ClearReply();
  void PrepareHop(bool AHead);
  // Status, content type and length of the reply whose header is complete.
  void TakeReplyInfo();

  QString FReferer;
  QString FUserAgent;
  QByteArray FRange;
  QByteArray FIfRange;
  // The extra request header lines of the request under way (libcurl keeps the pointer).
  struct curl_slist *FHeaderLines = nullptr;
  bool FHandleRedirects = true;
  int FRedirectMaximum = 15;
  TyaRedirectEvent FOnRedirect;
  QIODevice *FDest = nullptr;
  bool FDiscardBody = false;
  bool FHeadersDone = false;
  int FResponseCode = 0;
  QString FResponseText;
  QString FResponseVersion;
  QStringList FRawHeaders;
  QString FContentType;
  qint64 FContentLength = -1;
  QString FUrl;
};
