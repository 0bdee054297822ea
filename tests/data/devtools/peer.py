# A stand-in for a browser's pipe debugging endpoint: reads NUL-ended JSON commands on
# descriptor 3 and answers on descriptor 4, each command the way its method names.
import json
import os
import subprocess
import sys
import time

OUT = 4


def open_fds():
    fds = []
    for fd in range(256):
        try:
            os.fstat(fd)
            fds.append(fd)
        except OSError:
            pass
    return fds


# The descriptors the peer was started with, before it opens any of its own.
STARTED_WITH = open_fds()


def send_raw(data):
    os.write(OUT, data)


def send(message):
    send_raw(json.dumps(message).encode() + b"\0")


def handle(message):
    method, ident = message["method"], message["id"]
    if method == "Echo":
        # An event first, then the reply cut in two writes with the next event glued behind it.
        send({"method": "Test.event", "params": {"n": 1}})
        reply = json.dumps({"id": ident, "result": message.get("params", {})}).encode() + b"\0"
        send_raw(reply[:5])
        time.sleep(0.05)
        send_raw(reply[5:] + json.dumps({"method": "Test.event", "params": {"n": 2}}).encode() + b"\0")
    elif method == "Fail":
        send({"id": ident, "error": {"code": -32000, "message": "no such thing"}})
    elif method == "Big":
        send_raw(b'{"id": %d, "result": {"x": "' % ident + b"x" * 300000)
    elif method == "Exit":
        sys.exit(0)
    elif method == "Spawn":
        child = subprocess.Popen(["sleep", "300"])
        send({"id": ident, "result": {"pid": child.pid, "fds": STARTED_WITH}})
    # "Silent": no answer.


def main():
    pending = b""
    while True:
        chunk = os.read(3, 65536)
        if not chunk:
            return
        pending += chunk
        while b"\0" in pending:
            raw, pending = pending.split(b"\0", 1)
            handle(json.loads(raw))


main()
