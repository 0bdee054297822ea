#pragma once
// A loopback HTTP server that misbehaves on purpose (tests/data/servers/scripted_http_server.py):
// the URL path names the behaviour and the resource size, Url(MODE, SIZE) = /MODE/SIZE.
// Modes: "ok", "ignore-range" (200 whole body to a Range request), "lying-range" (Content-Range
// one byte off), "long-range" (one byte more than asked), "short" (half the announced body, then
// closed), "stall" (half the body, then silence), "stall-head" (no reply at all), "close"
// (closed without a reply), "no-length" (200 without Content-Length, ended by closing; HEAD gives
// no length either), "head-stall" / "head-close" (HEAD gets silence / a closed connection, GET as
// "ok"), "wrong-range" (every Range answered with 206 and another range of the same length),
// "ranges-none" (HEAD says "Accept-Ranges: none", GET ignores Range) and "hostile-status" (a 404
// whose status text holds terminal escapes). HEAD answers honestly in the other modes. Bodies are
// Pattern(SIZE), except in the page modes: "page" (an HTML page of SIZE bytes: a link to
// /first.jpg, spaces, a link to /last.jpg), "gzip-page" (the same sent with "Transfer-Encoding:
// gzip, chunked", a few KiB on the wire) and "trickle-page" (the same, one byte every 100 ms).
//
//   ScriptedServer server;
//   ASSERT_TRUE(server.Start()) << server.Log().toStdString();
//   QString url = server.Url(QStringLiteral("stall"), 100000);

#include "tests/support/ServerProcess.h"

#include <QByteArray>

class ScriptedServer : public ServerProcess {
public:
  bool Start();
  int Port() const { return FPort; }
  QString Url(const QString &AMode, qint64 ASize) const;
  // Bytes AStart .. AStart+ACount-1 of every resource the server sends.
  static QByteArray Pattern(qint64 ACount, qint64 AStart = 0);

private:
  int FPort = 0;
};
