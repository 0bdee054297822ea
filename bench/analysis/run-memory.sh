#!/usr/bin/env bash
# run-memory.sh BUILD_DIR — peak memory of `kestrup-cli --depth 1 --list-only` on pages that
# push the analysis to its limits, served on loopback by the tests' scripted server:
#   big      a plain page of BIG_MB MB (default 33: just over the 32 MiB page cap)
#   page8    a plain 8 MB page
#   gzip     a page sent with "Transfer-Encoding: gzip" that decodes to 1 GiB (cut at the cap)
#   trickle  a page arriving one byte every 100 ms (ended by its deadline: --timeout TRICKLE_MS,
#            ten read time-outs)
#   header   a reply whose header lines arrive one every 200 ms for ever (the same deadline)
# Prints per run the wall time, the peak RSS (/usr/bin/time) and the first error line.
# Env: BIG_MB=33 TRICKLE_MS=300 WORK=/tmp/kanalysis-memory
set -uo pipefail
BUILD=${1:?usage: run-memory.sh BUILD_DIR}
CLI=$(cd "$BUILD" && pwd)/bin/kestrup-cli
SERVER=$(cd "$(dirname "$0")/../../tests/data/servers" && pwd)/scripted_http_server.py
BIG_MB=${BIG_MB:-33}
TRICKLE_MS=${TRICKLE_MS:-300}
WORK=${WORK:-/tmp/kanalysis-memory}

mkdir -p "$WORK/home"
export KESTRUP_HOME=$WORK/home
coproc SERVED { exec /usr/bin/python3 "$SERVER"; }
trap 'kill "$SERVED_PID" 2>/dev/null' EXIT
read -r PORT <&"${SERVED[0]}" || exit 1
BASE=http://127.0.0.1:$PORT

# run LABEL URL [OPTIONS...]: one analysis, prints LABEL wall-s peak-MiB first-error
run() {
  local label=$1 url=$2 wall rss
  shift 2
  /usr/bin/time -f '%e %M' -o "$WORK/time.txt" "$CLI" --depth 1 --list-only -o "$WORK/out" "$@" "$url" \
    >"$WORK/$label.log" 2>&1
  read -r wall rss < <(tail -n 1 "$WORK/time.txt")
  printf '%-8s %7s s %6d MiB  %s\n' "$label" "$wall" "$((rss / 1024))" \
    "$(grep -m1 -iE 'error|larger|within' "$WORK/$label.log")"
}

printf '%-8s %9s %10s  %s\n' run wall "peak RSS" "first message"
run big "$BASE/page/$((BIG_MB * 1000 * 1000))"
run page8 "$BASE/page/8000000"
run gzip "$BASE/gzip-page/1073741824"
run trickle "$BASE/trickle-page/100000" --timeout "$TRICKLE_MS"
run header "$BASE/trickle-header/0" --timeout "$TRICKLE_MS"
