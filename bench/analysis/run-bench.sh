#!/usr/bin/env bash
# run-bench.sh BUILD_DIR — one analysis of the benchmark gallery (bench/fixture, bench/servers;
# loopback only) as the main window runs it (depth 1, image group, ten threads), RUNS times,
# checked against the gallery's list of wanted images; then the same at depth 2.
# Env: FIXTURE=/tmp/kestrup-bench-fixture PORT=28280 RUNS=5
set -uo pipefail
BUILD=${1:?usage: run-bench.sh BUILD_DIR}
DRIVER=$(cd "$BUILD" && pwd)/bin/kanalysis-bench
REPO=$(cd "$(dirname "$0")/../.." && pwd)
FIXTURE=${FIXTURE:-/tmp/kestrup-bench-fixture}
PORT=${PORT:-28280}
RUNS=${RUNS:-5}
URL=http://127.0.0.1:$PORT/gallery/index.html

python3 "$REPO/bench/fixture/make-fixture.py" "$FIXTURE" >/dev/null || exit 1
bash "$REPO/bench/servers/serve.sh" start "$FIXTURE" "$PORT" >/dev/null || exit 1
trap 'bash "$REPO/bench/servers/serve.sh" stop "$FIXTURE" "$PORT" >/dev/null 2>&1' EXIT
want=$(python3 "$REPO/bench/lib/image-links.py" "$URL" | sort -u)
echo "wanted images (reference extractor): $(echo "$want" | wc -l)"
for depth in 1 2; do
  for i in $(seq "$RUNS"); do
    out=$("$DRIVER" -l "$URL" "$depth" 10 2>/dev/null)
    got=$(echo "$out" | grep -v '^pages' | sort -u)
    if [ "$depth" = 1 ]; then
      [ "$got" = "$want" ] && check=ok || check="DIFFERS ($(comm -3 <(echo "$want") <(echo "$got") | wc -l) lines)"
    else
      check=-
    fi
    echo "depth $depth run $i: $(echo "$out" | grep '^pages') check $check"
  done
done
