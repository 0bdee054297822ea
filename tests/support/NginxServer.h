#pragma once
// nginx on 127.0.0.1 for the tests, configured from tests/data/nginx/*.conf.in. It serves the
// test's folder (SetRoot) with the fixture locations: static files, /redirect2/NAME (two hops to
// /NAME), /missing/ (404), /error503/ (503), /noranges/NAME (Accept-Ranges announced, Range
// ignored), /slow/NAME (256 KiB/s per connection), /trickle/NAME (1 KiB, then a byte a second).
// AddLocations inserts more location blocks; EnableHttps adds a TLS server (HTTP/2 offered) on a
// second port with the same locations (make the certificate with MakeTestTls). Each access log line
// ends with the request's Range and If-Range (LoggedRanges), the connection's serial number and
// its count of requests (LoggedRequests).
//
//   NginxServer nginx;
//   nginx.SetRoot(home.Path());
//   ASSERT_TRUE(nginx.Start()) << nginx.Log().toStdString();
//   QString url = nginx.Url(QStringLiteral("/redirect2/a.bin"));

#include "tests/support/ServerProcess.h"

// The byte range a logged request asked for ("Range: bytes=START-END", an END left out as -1) and
// its If-Range value; Start -1 for a request without Range.
struct NginxRangeRequest {
  qint64 Start = -1;
  qint64 End = -1;
  QByteArray IfRange;
};

// Requests of the access log and the distinct connections they came over.
struct NginxRequestCount {
  int Requests = 0;
  int Connections = 0;
};

class NginxServer : public ServerProcess {
public:
  void SetRoot(const QString &AFolder) { FRoot = AFolder; }
  void AddLocations(const QString &AText) { FLocations += AText + QLatin1Char('\n'); }
  void EnableHttps(const QString &ACertFile, const QString &AKeyFile);
  // Writes the configuration, starts nginx and waits until it answers.
  bool Start();

  int Port() const { return FPort; }
  int HttpsPort() const { return FHttpsPort; }
  // "http://127.0.0.1:PORT" + APath (APath begins with "/").
  QString Url(const QString &APath) const;
  // "https://AHost:PORT" + APath; the test certificate names localhost and 127.0.0.1.
  QString HttpsUrl(const QString &APath, const QString &AHost = QStringLiteral("localhost")) const;
  // The logged requests whose line contains AText (nginx logs a request after its reply).
  NginxRequestCount LoggedRequests(const QByteArray &AText) const;
  // The ranges and If-Range values of the logged requests whose line contains AText, in log order.
  QList<NginxRangeRequest> LoggedRanges(const QByteArray &AText) const;

private:
  bool WriteConfig();

  QString FRoot;
  QString FLocations;
  QString FCertFile;
  QString FKeyFile;
  int FPort = 0;
  int FHttpsPort = 0;
};
