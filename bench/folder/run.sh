#!/usr/bin/env bash
# run.sh BUILD_DIR — does the cost per file stay flat with the save folder and the list?
# kestrup-cli downloads tiny files from a loopback nginx that serves one 2 KB file under any name:
#   empty    2,000 files into an empty folder (the base line)
#   crowded  2,000 files into a folder that already holds 100,000 files
#   long     20,000 files into an empty folder
# and prints the time per file of each with its ratio to the base line (goal: at most 1.5).
# Env: PORT=28480 WORK=/tmp/kfolder-bench BASE=2000 CROWD=100000 LONG=20000 RUNS=3
set -uo pipefail
BUILD=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
PORT=${PORT:-28480}
WORK=${WORK:-/tmp/kfolder-bench}
BASE=${BASE:-2000}
CROWD=${CROWD:-100000}
LONG=${LONG:-20000}
RUNS=${RUNS:-3}

cmake --build "$BUILD" --target kestrup-cli >/dev/null || exit 1
rm -rf "$WORK"
mkdir -p "$WORK/www" "$WORK/home"
head -c 2000 /dev/urandom >"$WORK/www/one.jpg"
# shellcheck source=../../scripts/static-nginx.sh
. "$(dirname "$0")/../../scripts/static-nginx.sh"
start_static_nginx "$WORK" "$WORK/www" "$PORT" 'location / { default_type image/jpeg; try_files /one.jpg =404; }' || exit 1
trap 'kill $NGINX_PID 2>/dev/null' EXIT
printf '[Default]\nOpenFolderAfterDownload=0\n' >"$WORK/home/Settings.ini"

# The crowd: files that are no part files and no names of the run.
python3 - "$WORK/crowd" "$CROWD" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
for i in range(n):
    os.close(os.open(os.path.join(folder, "old%06d.jpg" % i), os.O_CREAT | os.O_WRONLY, 0o644))
PY

declare -A PER
# run LABEL COUNT FOLDER
run() {
  seq 1 "$2" | awk -v p="http://127.0.0.1:$PORT/d%d.jpg" '{ printf p "\n", $1 }' >"$WORK/$1.list"
  local times=()
  for _ in $(seq "$RUNS"); do
    find "$3" -name 'd*.jpg' -delete 2>/dev/null
    mkdir -p "$3"
    local start end
    start=$(date +%s.%N)
    KESTRUP_HOME=$WORK/home "$BUILD/bin/kestrup-cli" --quiet --files 10 --input "$WORK/$1.list" -o "$3" >/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  PER[$1]=$(awk -v s="$median" -v n="$2" 'BEGIN { printf "%.4f", s * 1000 / n }')
  printf '%-8s %7d files  median %7.2f s  %s ms/file  (runs: %s)\n' "$1" "$2" "$median" "${PER[$1]}" "${times[*]}"
}
run empty "$BASE" "$WORK/empty"
run crowded "$BASE" "$WORK/crowd"
run long "$LONG" "$WORK/long"
for k in crowded long; do
  awk -v a="${PER[$k]}" -v b="${PER[empty]}" -v k="$k" 'BEGIN { printf "%s / empty: %.2f\n", k, a / b }'
done
