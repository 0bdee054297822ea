#!/usr/bin/env bash
# run-bench.sh BUILD_DIR - Find and the review pane on loopback galleries of real pictures, made
# and served here (nginx, one worker, full speed):
#   find      the 400-file gallery in a 1000x700 pane: page read, first screen of thumbnails,
#             every cell's thumbnail (scrolled a screen at a time), peak memory, longest stall
#   compare   the same gallery: plain Download against Find + "Download selected" of all files
#   memory    a page of 5000 pictures (smaller ones): the same figures as "find"
# Env: RUNS=3 WORK=/tmp/kreview-bench PORT=28380 QT_QPA_PLATFORM (offscreen unless DISPLAY is set)
set -uo pipefail
BUILD=$(cd "${1:?usage: run-bench.sh BUILD_DIR}" && pwd)
DRIVER=$BUILD/bin/kreview-bench
RUNS=${RUNS:-3}
WORK=${WORK:-/tmp/kreview-bench}
PORT=${PORT:-28380}
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$WORK/site"
[ -f "$WORK/site/g400/gallery/index.html" ] || "$DRIVER" make-gallery "$WORK/site/g400" 400 2000 || exit 1
[ -f "$WORK/site/g5000/gallery/index.html" ] || "$DRIVER" make-gallery "$WORK/site/g5000" 5000 480 || exit 1

USER_LINE=
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
mkdir -p "$WORK/nginx"
cat > "$WORK/nginx/nginx.conf" <<CONF
$USER_LINE
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { text/html html; image/jpeg jpg; image/png png; }
  server { listen 127.0.0.1:$PORT; root $WORK/site; }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!
trap 'kill $NGINX_PID 2>/dev/null' EXIT
for _ in $(seq 50); do
  curl -sf "http://127.0.0.1:$PORT/g400/gallery/index.html" >/dev/null && break
  sleep 0.1
done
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
