#!/usr/bin/env python3
"""TCP proxy that shapes each connection like a distant or slow server.

Listens on --listen and opens one upstream connection per client connection.
Every chunk read from either side is forwarded --delay-ms later (order kept),
so a request/reply round trip costs about twice the delay; with --rate, what
the upstream sends to the client is also paced to that many bytes a second per
connection (after a --burst of bytes that go at once). TLS passes through
untouched. The TCP handshake with the proxy itself is not delayed. Ends on
SIGTERM or SIGINT, or after --lifetime seconds. Only standard-library code.
"""
import argparse
import asyncio
import signal
import sys

CHUNK = 64 * 1024
# Paced bytes go out in pieces of this size, so a slow connection trickles evenly.
PACE_STEP = 16 * 1024


def hostport(text):
    host, _, port = text.rpartition(":")
    return host or "127.0.0.1", int(port)


class Pacer:
    """a token bucket: RATE bytes a second, BURST bytes at most saved up"""

    def __init__(self, rate, burst):
        self.rate = rate
        self.burst = burst
        self.tokens = burst
        self.last = None

    async def take(self, count):
        loop = asyncio.get_running_loop()
        now = loop.time()
        if self.last is not None:
            self.tokens = min(self.burst, self.tokens + (now - self.last) * self.rate)
        self.last = now
        self.tokens -= count
        # Sleeping longer than asked is made up by the next refill.
        if self.tokens < 0:
            await asyncio.sleep(-self.tokens / self.rate)


async def pump(reader, writer, delay, pacer=None):
    """forwards reader to writer, each chunk delay seconds after it arrived (and
    no faster than the pacer lets it); an end of stream is passed on (half-close)
    after the same delay"""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def feed():
        try:
            while True:
                data = await reader.read(CHUNK)
                await queue.put((loop.time() + delay, data))
                if not data:
                    return
        except (ConnectionError, OSError):
            await queue.put((loop.time(), b""))

    feeder = asyncio.ensure_future(feed())
    try:
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            for start in range(0, len(data), PACE_STEP if pacer else len(data)):
                piece = data[start:start + PACE_STEP] if pacer else data
                if pacer:
                    await pacer.take(len(piece))
                writer.write(piece)
                await writer.drain()
    except (ConnectionError, OSError, RuntimeError):
        pass
    finally:
        feeder.cancel()


async def handle(client_r, client_w, args):
    try:
        up_r, up_w = await asyncio.open_connection(*args.upstream)
    except OSError:
        client_w.close()
        return
    delay = args.delay_ms / 1000.0
    pacer = Pacer(args.rate, args.burst) if args.rate > 0 else None
    await asyncio.gather(pump(client_r, up_w, delay), pump(up_r, client_w, delay, pacer))
    for w in (client_w, up_w):
        try:
            w.close()
        except Exception:
            pass


async def main(args):
    server = await asyncio.start_server(lambda r, w: handle(r, w, args), args.listen[0], args.listen[1],
                                        reuse_address=True, backlog=512)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.lifetime > 0:
        loop.call_later(args.lifetime, stop.set)
    print("shape-proxy: %s:%d -> %s:%d, %g ms each way, %s" % (args.listen + args.upstream + (
        args.delay_ms, "%d bytes/s per connection" % args.rate if args.rate > 0 else "no rate limit")), flush=True)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--listen", type=hostport, required=True, help="HOST:PORT")
    ap.add_argument("--upstream", type=hostport, required=True, help="HOST:PORT")
    ap.add_argument("--delay-ms", type=float, default=0.0)
    ap.add_argument("--rate", type=int, default=0, help="bytes a second to the client per connection; 0: no limit")
    ap.add_argument("--burst", type=int, default=32 * 1024, help="bytes that may go at once before pacing")
    ap.add_argument("--lifetime", type=float, default=7200, help="seconds until the proxy ends by itself; 0: never")
    a = ap.parse_args()
    if a.listen[0] not in ("127.0.0.1", "localhost", "::1"):
        sys.exit("shape-proxy: listen on loopback only")
    asyncio.run(main(a))
