#!/usr/bin/env bash
# run-memory.sh BUILD_DIR — peak memory and throughput of kestrup-cli on big files (loopback only,
# the project's benchmark fixture and servers). Each run goes into a fresh
# folder and is checked by md5; /usr/bin/time gives the peak RSS.
#   1g      one 1 GiB file, 10 connections                        (goal: peak RSS <= 64 MiB)
#   five    five 200 MiB files at once, 10 connections each        (goal: <= 96 MiB)
#   200m    one 200 MiB file, 10 connections, against curl         (goal: throughput >= 0.85 x curl)
#   endless an endless chunked body into a 64 MiB tmpfs (root only) (goal: a clear error, <= 64 MiB)
# Env: FIXTURE=/tmp/kestrup-bench-fixture PORT=28280 RUNS=3 WORK=/tmp/kdl-memory
set -uo pipefail
BUILD=${1:?usage: run-memory.sh BUILD_DIR}
CLI=$(cd "$BUILD" && pwd)/bin/kestrup-cli
REPO=$(cd "$(dirname "$0")/../.." && pwd)
FIXTURE=${FIXTURE:-/tmp/kestrup-bench-fixture}
PORT=${PORT:-28280}
RUNS=${RUNS:-3}
WORK=${WORK:-/tmp/kdl-memory}
FAST=http://127.0.0.1:$PORT

python3 "$REPO/bench/fixture/make-fixture.py" "$FIXTURE" >/dev/null || exit 1
BIG=$FIXTURE/big
[ -s "$BIG/file-1g.bin" ] || head -c 1073741824 /dev/urandom >"$BIG/file-1g.bin"
for i in 2 3 4 5; do ln -f "$BIG/file-200m.bin" "$BIG/file-200m-$i.bin"; done
bash "$REPO/bench/servers/serve.sh" start "$FIXTURE" "$PORT" >/dev/null || exit 1
trap 'bash "$REPO/bench/servers/serve.sh" stop "$FIXTURE" "$PORT" >/dev/null 2>&1; [ -n "${ENDLESS:-}" ] && kill "$ENDLESS" 2>/dev/null; mountpoint -q "$WORK/disk" && umount "$WORK/disk"' EXIT
mkdir -p "$WORK/home"
export KESTRUP_HOME=$WORK/home
MD5_1G=$(md5sum <"$BIG/file-1g.bin" | cut -c1-32)
MD5_200=$(md5sum <"$BIG/file-200m.bin" | cut -c1-32)

# run LABEL WANT_MD5 COUNT CMD... : one timed run into $WORK/out, prints LABEL wall rss check
run() {
  local label=$1 md5=$2 count=$3 out=$WORK/out wall rss check
  shift 3
  rm -rf "$out"; mkdir -p "$out"
  /usr/bin/time -f '%e %M' -o "$WORK/time.txt" "$@" >"$WORK/last.log" 2>&1
  read -r wall rss < <(tail -n 1 "$WORK/time.txt")
  check=$(find "$out" -type f -print0 | xargs -0 -r md5sum | cut -c1-32 | sort | uniq -c | awk '{print $1, $2}')
  [ "$check" = "$count $md5" ] && check=ok || check=BAD
  printf '%s\t%s\t%s\t%s\n' "$label" "$wall" "$rss" "$check"
  rm -rf "$out"
}

: >"$WORK/raw.tsv"
for r in $(seq "$RUNS"); do
  echo "$FAST/big/file-1g.bin" | run 1g "$MD5_1G" 1 "$CLI" -q --connections 10 -o "$WORK/out" --input - >>"$WORK/raw.tsv"
  printf '%s\n' "$FAST/big/file-200m.bin" "$FAST"/big/file-200m-{2,3,4,5}.bin >"$WORK/five.txt"
  run five "$MD5_200" 5 "$CLI" -q --connections 10 --files 5 -o "$WORK/out" --input "$WORK/five.txt" >>"$WORK/raw.tsv"
  echo "$FAST/big/file-200m.bin" | run 200m "$MD5_200" 1 "$CLI" -q --connections 10 -o "$WORK/out" --input - >>"$WORK/raw.tsv"
  run curl "$MD5_200" 1 curl -sf -o "$WORK/out/file-200m.bin" "$FAST/big/file-200m.bin" >>"$WORK/raw.tsv"
done

python3 - "$WORK/raw.tsv" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    label, wall, rss, ok = line.rstrip("\n").split("\t")
    rows.setdefault(label, []).append((float(wall), int(rss) / 1024, ok))
print("| run | runs | median wall s | max peak RSS MiB | checks |")
print("|---|---|---|---|---|")
for label, runs in rows.items():
    print(f"| {label} | {len(runs)} | {statistics.median(r[0] for r in runs):.2f} | "
          f"{max(r[1] for r in runs):.1f} | {','.join(r[2] for r in runs)} |")
k = statistics.median(r[0] for r in rows["200m"]); c = statistics.median(r[0] for r in rows["curl"])
print(f"\n200 MiB throughput: {200/k:.0f} MiB/s vs curl {200/c:.0f} MiB/s = {c/k:.2f} x curl (goal >= 0.85)")
PY

# An endless chunked body (a file URL, not a page) into a small tmpfs: the download must end with
# "Not enough disk space" and memory must stay bounded.
if [ "$(id -u)" = 0 ] && mkdir -p "$WORK/disk" && mount -t tmpfs -o size=64m tmpfs "$WORK/disk"; then
  python3 - "$((PORT + 10))" <<'PY' &
import socket, sys, threading
def serve(conn):
    try:
        conn.recv(65536)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n")
        chunk = b"%x\r\n" % 65536 + b"x" * 65536 + b"\r\n"
        while True:
            conn.sendall(chunk)
    except OSError:
        pass
    finally:
        conn.close()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8)
while True:
    c, _ = s.accept(); threading.Thread(target=serve, args=(c,), daemon=True).start()
PY
  ENDLESS=$!
  for i in $(seq 50); do ss -Hltn "sport = :$((PORT + 10))" | grep -q . && break; sleep 0.1; done
  echo "http://127.0.0.1:$((PORT + 10))/endless.bin" |
    /usr/bin/time -f '%e %M' -o "$WORK/time.txt" "$CLI" --connections 10 --retries 0 -o "$WORK/disk" --input - >"$WORK/endless.log" 2>&1
  read -r wall rss < <(tail -n 1 "$WORK/time.txt")
  echo
  echo "endless chunked body into a 64 MiB tmpfs: ${wall} s, peak RSS $((rss / 1024)) MiB, left in the folder: $(ls -A "$WORK/disk" | wc -l) files"
  grep -i "disk space" "$WORK/endless.log" | head -1
fi
