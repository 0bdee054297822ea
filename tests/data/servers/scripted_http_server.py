"""HTTP server of the tests that misbehaves on purpose, byte by byte.

The path names the behaviour and the size of the resource: /MODE/SIZE. The body is the
pattern byte i = (i * 7 + 3) % 256 (ScriptedServer::Pattern builds the same bytes).
HEAD answers with the honest headers (Content-Length SIZE, Accept-Ranges bytes), except in
the modes head-stall, head-close, no-length and hostile-status.

MODE for GET:
  ok            honest: 200, or 206 with the asked range
  ignore-range  200 with the whole body even when a range was asked
  lying-range   206 whose Content-Range starts one byte after the asked start
  long-range    206 with the asked Content-Range but one byte more than asked
  short         the announced length, half of the body, then the connection is closed
  stall         the announced length, half of the body, then nothing until the client leaves
  stall-head    reads the request and sends nothing
  close         reads the request and closes the connection
  no-length     200 with the whole body, no Content-Length, ended by closing the connection
                (HEAD without Content-Length as well)
  head-stall    HEAD gets no reply at all; GET as ok
  head-close    HEAD is closed without a reply; GET as ok
  wrong-range   every Range gets 206 with the Content-Range and body of another range of the
                same length (half the file further on); GET without Range as ok
  ranges-none   HEAD announces "Accept-Ranges: none"; GET ignores Range and sends 200 whole
  hostile-status  HEAD and GET get a 404 whose status text holds terminal escape sequences
  busy-once     the first request for each path (HEAD or GET) gets 503 with "Retry-After: 2";
                later ones as ok
  busy-get-once HEAD as ok; the first GET for each path gets 503 with "Retry-After: 2"
  slow          as ok, each reply held back 0.15 s (so that connections overlap)
  page          an HTML page of SIZE bytes: a link to /first.jpg, spaces, a link to /last.jpg
  gzip-page     the same page sent with "Transfer-Encoding: gzip, chunked" (a few KiB on the
                wire for many MiB decoded)
  trickle-page  the same page, one byte every 100 ms
  trickle-header  a status line, then a header line every 200 ms for ever (HEAD as well)
  redirect-chain  /redirect-chain/N answers after 0.2 s with a 302 to /redirect-chain/N-1;
                /redirect-chain/0 as ok with an empty body

GET /stats answers with JSON of what the server saw: "max_open", the most connections it held
at once (a connection counts from its accept until its reply starts), and "requests", per
request [received, replied, method, path, status] with the times in monotonic seconds (replied
and status 0 when no reply was sent). /stats itself is left out of "requests".

Binds a free port on 127.0.0.1 and prints it on the first line of stdout.
"""
import itertools
import json
import re
import socket
import socketserver
import sys
import threading
import time
import zlib

lock = threading.Lock()
seen_paths = set()
seen_gets = set()
requests = []
open_now = 0
max_open = 0


def pattern(start, end):
    return bytes((i * 7 + 3) % 256 for i in range(start, end))


PAGE_HEAD = b'<html><body><a href="/first.jpg">first</a>'
PAGE_TAIL = b'<a href="/last.jpg">last</a></body></html>'


def page_parts(size):
    """The page of the page modes in pieces of at most 1 MiB, so that huge pages stream."""
    yield PAGE_HEAD
    filler = max(0, size - len(PAGE_HEAD) - len(PAGE_TAIL))
    while filler > 0:
        step = min(filler, 1 << 20)
        yield b" " * step
        filler -= step
    yield PAGE_TAIL


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        global open_now, max_open
        self.counted = True
        self.entry = None
        with lock:
            open_now += 1
            max_open = max(max_open, open_now)

    def uncount(self):
        global open_now
        with lock:
            if self.counted:
                self.counted = False
                open_now -= 1

    def finish(self):
        self.uncount()

    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
        lines = data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        method, path = lines[0].split(" ")[:2]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return method, path, headers

    def send(self, status, headers, body=b""):
        head = "HTTP/1.1 %s\r\n" % status
        for name, value in headers:
            head += "%s: %s\r\n" % (name, value)
        head += "Connection: close\r\n\r\n"
        # The client may open its next connection as soon as it has the reply.
        self.uncount()
        if self.entry is not None:
            self.entry[1] = time.monotonic()
            self.entry[4] = int(status.split(" ")[0])
        self.request.sendall(head.encode("latin-1") + body)

    def hold(self):
        # Keep the connection open without sending until the client gives up.
        self.request.settimeout(120)
        try:
            while self.request.recv(4096):
                pass
        except (socket.timeout, OSError):
            pass

    def send_page(self, mode, size):
        headers = [("Content-Type", "text/html")]
        if mode == "gzip-page":
            self.send("200 OK", headers + [("Transfer-Encoding", "gzip, chunked")])
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)
            for part in page_parts(size):
                self.send_chunk(packer.compress(part))
            self.send_chunk(packer.flush())
            self.request.sendall(b"0\r\n\r\n")
            return
        self.send("200 OK", headers + [("Content-Length", size)])
        for part in page_parts(size):
            if mode == "trickle-page":
                for i in range(len(part)):
                    self.request.sendall(part[i:i + 1])
                    time.sleep(0.1)
            else:
                self.request.sendall(part)

    def trickle_header(self):
        self.uncount()
        try:
            self.request.sendall(b"HTTP/1.1 200 OK\r\n")
            for i in itertools.count():
                time.sleep(0.2)
                self.request.sendall(b"X-Wait: %d\r\n" % i)
        except OSError:
            pass  # the client gave up

    def send_chunk(self, data):
        if data:
            self.request.sendall(b"%x\r\n%s\r\n" % (len(data), data))

    def handle(self):
        request = self.read_request()
        if request is None:
            return
        method, path, headers = request
        if path == "/stats":
            with lock:
                stats = json.dumps({"max_open": max_open, "requests": requests}).encode()
            self.send("200 OK", [("Content-Type", "application/json"), ("Content-Length", len(stats))], stats)
            return
        self.entry = [time.monotonic(), 0, method, path, 0]
        with lock:
            requests.append(self.entry)
            first = path not in seen_paths
            seen_paths.add(path)
            first_get = method == "GET" and path not in seen_gets
            if method == "GET":
                seen_gets.add(path)
        match = re.match(r"^/([a-z-]+)/(\d+)", path)
        if not match:
            self.send("404 Not Found", [("Content-Length", "0")])
            return
        mode, size = match.group(1), int(match.group(2))
        if mode == "redirect-chain":
            time.sleep(0.2)
            if size > 0:
                self.send("302 Found", [("Location", "/redirect-chain/%d" % (size - 1)), ("Content-Length", "0")])
            else:
                self.send("200 OK", [("Content-Length", "0")])
            return
        if mode == "trickle-header":
            self.trickle_header()
            return
        if mode == "hostile-status":
            self.send("404 Gone\x1b]0;TITLE\x07\x1b[2J", [("Content-Length", "0")])
            return
        if mode in ("page", "gzip-page", "trickle-page"):
            if method == "HEAD":
                self.send("200 OK", [("Content-Type", "text/html")])
            else:
                try:
                    self.send_page(mode, size)
                except OSError:
                    pass  # the client left early, as it should at its size limit
            return
        if (mode == "busy-once" and first) or (mode == "busy-get-once" and first_get):
            self.send("503 Service Unavailable", [("Retry-After", "2"), ("Content-Length", "0")])
            return
        if mode == "slow":
            time.sleep(0.15)
        if method == "HEAD":
            if mode == "head-stall":
                self.hold()
                return
            if mode == "head-close":
                return
            if mode == "no-length":
                self.send("200 OK", [("Content-Type", "application/octet-stream")])
                return
            ranges = "none" if mode == "ranges-none" else "bytes"
            self.send("200 OK", [("Content-Length", size), ("Accept-Ranges", ranges),
                                 ("Content-Type", "application/octet-stream")])
            return
        if mode == "close":
            return
        if mode == "stall-head":
            self.hold()
            return
        if mode == "no-length":
            self.send("200 OK", [("Content-Type", "application/octet-stream")], pattern(0, size))
            return
        start, end = 0, size - 1
        ranged = False
        asked = re.match(r"bytes=(\d+)-(\d*)", headers.get("range", ""))
        if asked and mode not in ("ignore-range", "ranges-none"):
            ranged = True
            start = int(asked.group(1))
            if asked.group(2):
                end = min(int(asked.group(2)), size - 1)
        if ranged and mode == "wrong-range":
            length = end - start + 1
            start = (start + size // 2) % max(1, size - length + 1)
            end = start + length - 1
        body = pattern(start, end + 1)
        status = "206 Partial Content" if ranged else "200 OK"
        reply = [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes")]
        if ranged:
            shown = start + 1 if mode == "lying-range" else start
            reply.append(("Content-Range", "bytes %d-%d/%d" % (shown, end, size)))
        if mode == "long-range":
            body = pattern(start, end + 2)
        reply.append(("Content-Length", len(body)))
        if mode in ("short", "stall"):
            self.send(status, reply, body[: len(body) // 2])
            if mode == "stall":
                self.hold()
            return
        self.send(status, reply, body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
