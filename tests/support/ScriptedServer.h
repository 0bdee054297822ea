#pragma once
// A loopback HTTP server that misbehaves on purpose (tests/data/servers/scripted_http_server.py):
// the URL path names the behaviour and the resource size, Url(MODE, SIZE) = /MODE/SIZE.
// Modes: "ok", "ignore-range" (200 whole body to a Range request), "lying-range" (Content-Range
// one byte off), "long-range" (one byte more than asked), "short" (half the announced body, then
// closed), "stall" (half the body, then silence), "stall-head" (no reply at all), "close"
// (closed without a reply), "no-length" (200 without Content-Length, ended by closing; HEAD gives
// no length either), "head-stall" / "head-close" (HEAD gets silence / a closed connection, GET as
// "ok"), "wrong-range" (every Range answered with 206 and another range of the same length),
// "ranges-none" (HEAD says "Accept-Ranges: none", GET ignores Range), "hostile-status" (a 404
// whose status text holds terminal escapes), "busy-once" (the first request for each path gets
// 503 with "Retry-After: 2", later ones as "ok"), "busy-get-once" (the same for the first GET
// only) and "slow" (as "ok", each reply held back
// 0.15 s). HEAD answers honestly in the other modes. Bodies are Pattern(SIZE); a path may go on
// after SIZE ("/ok/10/a.bin"), except in the page modes: "page" (an HTML page of SIZE bytes: a
// link to /first.jpg, spaces, a link to /last.jpg), "gzip-page" (the same sent with
// "Transfer-Encoding: gzip, chunked", a few KiB on the wire) and "trickle-page" (the same, one
// byte every 100 ms); "trickle-header" sends a status line, then a header line every 200 ms for
// ever; "redirect-chain" redirects /redirect-chain/N to N-1 after 0.2 s each, 0 is an empty
// 200. Stats tells what the server saw.
//
//   ScriptedServer server;
//   ASSERT_TRUE(server.Start()) << server.Log().toStdString();
//   QString url = server.Url(QStringLiteral("stall"), 100000);

#include "tests/support/ServerProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One request as the server saw it: monotonic seconds of its arrival and of its reply (0 when it
// got none), its method, path and the status answered.
struct ScriptedRequest {
  double Received = 0;
  double Replied = 0;
  QString Method;
  QString Path;
  int Status = 0;
};

struct ScriptedStats {
  // The most connections held at once; a connection counts from its accept until its reply
  // starts. -1 when the server could not be asked.
  int MaxOpen = -1;
  QList<ScriptedRequest> Requests;
};

class ScriptedServer : public ServerProcess {
public:
  bool Start();
  int Port() const { return FPort; }
  QString Url(const QString &AMode, qint64 ASize) const;
  ScriptedStats Stats() const;
  // Bytes AStart .. AStart+ACount-1 of every resource the server sends.
  static QByteArray Pattern(qint64 ACount, qint64 AStart = 0);

private:
  int FPort = 0;
};
