#!/usr/bin/env python3
"""TCP proxy that holds every chunk a fixed time in each direction.

Listens on --listen and opens one upstream connection per client connection.
Every chunk read from either side is forwarded --delay-ms later (order kept,
no bandwidth limit), so a request/reply round trip costs about twice the
delay, like a distant server; TLS passes through untouched. The TCP handshake
with the proxy itself is not delayed. Ends on SIGTERM or SIGINT.
Only standard-library code.
"""
import argparse
import asyncio
import signal
import sys

CHUNK = 64 * 1024


def hostport(text):
    host, _, port = text.rpartition(":")
    return host or "127.0.0.1", int(port)


async def pump(reader, writer, delay):
    """forwards reader to writer, each chunk delay seconds after it arrived; an
    end of stream is passed on (half-close) after the same delay"""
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
            writer.write(data)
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
    await asyncio.gather(pump(client_r, up_w, delay), pump(up_r, client_w, delay))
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
    print("delay-proxy: %s:%d -> %s:%d, %g ms each way" % (args.listen + args.upstream + (args.delay_ms,)), flush=True)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--listen", type=hostport, required=True, help="HOST:PORT")
    ap.add_argument("--upstream", type=hostport, required=True, help="HOST:PORT")
    ap.add_argument("--delay-ms", type=float, default=10.0)
    a = ap.parse_args()
    if a.listen[0] not in ("127.0.0.1", "localhost", "::1"):
        sys.exit("delay-proxy: listen on loopback only")
    asyncio.run(main(a))
