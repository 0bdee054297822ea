#!/usr/bin/env bash
# run-bench.sh BUILD_DIR - Find and the review pane on loopback galleries of real pictures, made
# and served here (nginx, one worker, full speed):
#   find      the 400-file gallery in a 1000x700 pane: page read, first screen of thumbnails,
#             every cell's thumbnail (scrolled a screen at a time), peak memory, longest stall
#   compare   the same gallery: plain Download against Find + "Download selected" of all files
#   memory    a page of 5000 pictures (smaller ones): the same figures as "find"
# Env: RUNS=3 WORK=/tmp/kreview-bench PORT (a free one unless set) QT_QPA_PLATFORM (offscreen unless DISPLAY is set)
set -uo pipefail
BUILD=$(cd "${1:?usage: run-bench.sh BUILD_DIR}" && pwd)
DRIVER=$BUILD/bin/kreview-bench
RUNS=${RUNS:-3}
WORK=${WORK:-/tmp/kreview-bench}
PORT=${PORT:-}
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$WORK/site"
[ -f "$WORK/site/g400/gallery/index.html" ] || "$DRIVER" make-gallery "$WORK/site/g400" 400 2000 || exit 1
[ -f "$WORK/site/g5000/gallery/index.html" ] || "$DRIVER" make-gallery "$WORK/site/g5000" 5000 480 || exit 1

source "$(dirname "$0")/../../scripts/static-nginx.sh"
start_static_nginx "$WORK" "$WORK/site" ${PORT:+"$PORT"} || exit 1
trap 'kill $NGINX_PID 2>/dev/null' EXIT
cat "$WORK"/site/*/gallery/*/* >/dev/null

# A fresh program folder for every run: no task, no history.
run() {
  local home
  home=$(mktemp -d)
  printf '[Default]\r\nOpenFolderAfterDownload=0\r\n' >"$home/Settings.ini"
  KESTRUP_HOME=$home "$DRIVER" "$@"
  rm -rf "$home"
}
for i in $(seq "$RUNS"); do
  echo "find    #$i: $(run find "http://127.0.0.1:$PORT/g400/gallery/index.html")"
  echo "compare #$i: $(run compare "http://127.0.0.1:$PORT/g400/gallery/index.html" "$WORK/out")"
done
echo "memory    : $(run find "http://127.0.0.1:$PORT/g5000/gallery/index.html")"
