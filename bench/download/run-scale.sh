#!/usr/bin/env bash
# run-scale.sh BUILD_DIR — does the work per file of the download list engine stay flat as the
# list grows? Runs kdownload-bench on a loopback nginx that serves one small file under any name:
#   distinct  N files with distinct names (2,000 as the base line, then 200,000)
#   same      20,000 files that all have the same name (saved as img.jpg, img(1).jpg, ...)
# and prints the time per file of each with its ratio to the base line (goal: at most 1.5).
# Env: PORT=28280 WORK=/tmp/kdl-scale FILES=10 (files at a time) BIG=200000 SAME=20000 BASE=2000
set -uo pipefail
BUILD=${1:?usage: run-scale.sh BUILD_DIR}
DRIVER=$(cd "$BUILD" && pwd)/bin/kdownload-bench
PORT=${PORT:-28280}
WORK=${WORK:-/tmp/kdl-scale}
FILES=${FILES:-10}
BASE=${BASE:-2000}
BIG=${BIG:-200000}
SAME=${SAME:-20000}

rm -rf "$WORK"
mkdir -p "$WORK/www"
head -c 2000 /dev/urandom >"$WORK/www/one.jpg"
# shellcheck source=../../scripts/static-nginx.sh
. "$(dirname "$0")/../../scripts/static-nginx.sh"
start_static_nginx "$WORK" "$WORK/www" "$PORT" 'location / { default_type image/jpeg; try_files /one.jpg =404; }' || exit 1
trap 'kill $NGINX_PID 2>/dev/null' EXIT

# run LABEL COUNT PATTERN (PATTERN gets the number for %d)
declare -A PER
run() {
  local out=$WORK/out-$1
  rm -rf "$out"; mkdir -p "$out"
  seq 1 "$2" | awk -v p="http://127.0.0.1:$PORT/$3" '{ printf p "\n", $1 }' >"$WORK/$1.list"
  local line
  line=$("$DRIVER" --out "$out" --files "$FILES" --connections 1 --timeout 10000 --list "$WORK/$1.list")
  local saved
  saved=$(find "$out" -type f | wc -l)
  local seconds=${line##* in }
  seconds=${seconds% s}
  PER[$1]=$(awk -v s="$seconds" -v n="$2" 'BEGIN { printf "%.4f", s * 1000 / n }')
  printf '%-9s %7d files  %8.2f s  %s ms/file  saved %d\n' "$1" "$2" "$seconds" "${PER[$1]}" "$saved"
  rm -rf "$out"
}
run base "$BASE" "d%d.jpg"
run distinct "$BIG" "d%d.jpg"
run same "$SAME" "s%d/img.jpg"
for k in distinct same; do
  awk -v a="${PER[$k]}" -v b="${PER[base]}" -v k="$k" 'BEGIN { printf "%s / base: %.2f\n", k, a / b }'
done
