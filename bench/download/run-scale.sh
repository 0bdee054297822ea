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
mkdir -p "$WORK/www" "$WORK/nginx"
head -c 2000 /dev/urandom >"$WORK/www/one.jpg"
cat >"$WORK/nginx/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 2;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
    location / { default_type image/jpeg; try_files /one.jpg =404; }
  }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX=$!
trap 'kill $NGINX 2>/dev/null' EXIT
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$PORT/x.jpg" && break; sleep 0.1; done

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
