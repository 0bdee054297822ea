#!/usr/bin/env bash
# run.sh BUILD_DIR — the main window's whole job beside kestrup-cli on the same page, on loopback.
# Builds kwindow-bench and kestrup-cli in BUILD_DIR, writes its own galleries (make-gallery.py)
# and serves them with nginx. Per scenario, RUNS runs of each, interleaved, into fresh folders:
#   g400        400 images of 20-500 KiB (a few of 2-5 MiB), 10 files at a time
#   g5000-tiny  5,000 images of 2-20 KiB
# Prints per run the times and peak memory, then the medians and the window / command-line
# ratios (goal: at most 1.3), and the window's longest event-loop stall.
# Env: RUNS=5 PORT=28380 WORK=/tmp/kwindow-bench SCENARIOS="g400 g5000-tiny"
set -uo pipefail
BUILD=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-5}
PORT=${PORT:-28380}
WORK=${WORK:-/tmp/kwindow-bench}
SCENARIOS=${SCENARIOS:-g400 g5000-tiny}

cmake --build "$BUILD" --target kwindow-bench kestrup-cli >/dev/null || exit 1
mkdir -p "$WORK/site"
for s in $SCENARIOS; do
  n=${s#g}; n=${n%-tiny}
  python3 "$HERE/make-gallery.py" "$WORK/site" "$n" $([ "${s%-tiny}" != "$s" ] && echo tiny) >/dev/null || exit 1
done
# shellcheck source=../../scripts/static-nginx.sh
. "$HERE/../../scripts/static-nginx.sh"
start_static_nginx "$WORK" "$WORK/site" "$PORT" || exit 1
trap 'kill $NGINX_PID 2>/dev/null' EXIT
cat "$WORK"/site/*/img/* >/dev/null

# A program folder of its own per program: settings and task start empty each run.
home() {
  rm -rf "$WORK/home-$1"; mkdir -p "$WORK/home-$1"
  printf '[Default]\nOpenFolderAfterDownload=0\nUseSiteAsDir=0\n' >"$WORK/home-$1/Settings.ini"
  echo "$WORK/home-$1"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for s in $SCENARIOS; do
  url="http://127.0.0.1:$PORT/$s/index.html"
  : >"$WORK/$s.cli"; : >"$WORK/$s.window"
  for r in $(seq "$RUNS"); do
    out=$WORK/out; rm -rf "$out"
    line=$( { KESTRUP_HOME=$(home cli) /usr/bin/time -f '%e %M' "$BUILD/bin/kestrup-cli" --quiet -o "$out" "$url" >/dev/null; } 2>&1 | tail -1)
    saved=$(find "$out" -type f | wc -l)
    echo "$line $saved" >>"$WORK/$s.cli"
    printf '%-11s run %d  kestrup-cli  %6s s  %7s KiB  saved %d\n' "$s" "$r" ${line% *} ${line#* } "$saved"
    rm -rf "$out"
    line=$(QT_QPA_PLATFORM=offscreen KESTRUP_HOME=$(home window) "$BUILD/bin/kwindow-bench" --url "$url" --out "$out" 2>/dev/null)
    saved=$(find "$out" -type f | wc -l)
    # files N analysed A s done D s stall S ms rss R KiB main-cpu C s
    set -- $line
    echo "$7 ${13} ${10} $saved" >>"$WORK/$s.window"
    printf '%-11s run %d  window       %6s s  %7s KiB  saved %d  (analysed %s s, main thread %s s, longest stall %s ms)\n' \
      "$s" "$r" "$7" "${13}" "$saved" "$4" "${16}" "${10}"
  done
  cw=$(cut -d' ' -f1 "$WORK/$s.cli" | median); cm=$(cut -d' ' -f2 "$WORK/$s.cli" | median)
  ww=$(cut -d' ' -f1 "$WORK/$s.window" | median); wm=$(cut -d' ' -f2 "$WORK/$s.window" | median)
  stall=$(cut -d' ' -f3 "$WORK/$s.window" | sort -n | tail -1)
  awk -v s="$s" -v cw="$cw" -v cm="$cm" -v ww="$ww" -v wm="$wm" -v st="$stall" 'BEGIN {
    printf "%-11s median  kestrup-cli %.2f s %d KiB | window %.2f s %d KiB | time x%.2f memory x%.2f | longest stall %d ms\n",
           s, cw, cm, ww, wm, ww / cw, wm / cm, st }'
done
