#!/usr/bin/env bash
# run-resume.sh BUILD_DIR — resuming a killed download, loopback only, from a clone alone.
# A 200 MiB file is served by nginx paced to RATE per connection; kestrup-cli fetches it over four
# connections and is killed with SIGKILL half way (when it has written half the file's bytes into
# its part file, by /proc/PID/io); then the same command runs again. From nginx's log: the bytes
# the second run transferred, as a share of the file (goal: at most 55%), and its time; the result
# must be byte-identical (md5). "kept by map" is what the killed run's map named.
# Env: PORT=28380 RATE=2m (per connection) SIZE_MB=200 RUNS=3 WORK=/tmp/kdl-resume
set -uo pipefail
BUILD=${1:?usage: run-resume.sh BUILD_DIR}
CLI=$(cd "$BUILD" && pwd)/bin/kestrup-cli
PORT=${PORT:-28380}
RATE=${RATE:-2m}
SIZE_MB=${SIZE_MB:-200}
RUNS=${RUNS:-3}
WORK=${WORK:-/tmp/kdl-resume}
CONNECTIONS=4

mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/home"
FILE=$WORK/www/file.bin
SIZE=$((SIZE_MB * 1024 * 1024))
[ "$(stat -c %s "$FILE" 2>/dev/null)" = "$SIZE" ] || head -c "$SIZE" /dev/urandom >"$FILE"
MD5=$(md5sum <"$FILE" | cut -c1-32)

user=""
[ "$(id -u)" = 0 ] && user="user root;"
cat >"$WORK/nginx/nginx.conf" <<EOF
$user
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 256; }
http {
  log_format resume '\$request \$status \$body_bytes_sent "\$http_range" "\$http_if_range"';
  access_log $WORK/nginx/access.log resume;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
    limit_rate $RATE;
  }
}
EOF
: >"$WORK/nginx/access.log"
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX=$!
trap 'kill "$NGINX" 2>/dev/null; wait "$NGINX" 2>/dev/null' EXIT
for _ in $(seq 50); do curl -sfI "http://127.0.0.1:$PORT/file.bin" >/dev/null && break; sleep 0.1; done
URL=http://127.0.0.1:$PORT/file.bin
export KESTRUP_HOME=$WORK/home

# Bytes nginx sent for GETs of the file after log line $1.
sent_after() { tail -n "+$(($1 + 1))" "$WORK/nginx/access.log" | awk '$1 == "GET" { s += $5 } END { print s + 0 }'; }

# Bytes process $1 has written (the part file: the body bytes that arrived).
read_bytes() { awk '$1 == "wchar:" { n = $2 } END { print n + 0 }' "/proc/$1/io" 2>/dev/null; }

printf 'run\tkilled at s\tkept by map\tsecond run s\tsecond run sent\tshare\tmd5\n'
for run in $(seq "$RUNS"); do
  out=$WORK/out
  rm -rf "$out"
  began=$(date +%s%N)
  echo "$URL" | "$CLI" -q --connections "$CONNECTIONS" -o "$out" --input - &
  pid=$!
  while [ "$(read_bytes "$pid")" -lt $((SIZE / 2)) ] && kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  killed=$(( ($(date +%s%N) - began) / 1000000 ))
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  kept=$(awk 'NF == 2 && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ { s += $2 - $1 + 1 } END { print s + 0 }' "$out"/.download.*.map 2>/dev/null)
  sleep 1 # nginx logs the killed connections as it notices them
  mark=$(wc -l <"$WORK/nginx/access.log")
  start=$(date +%s%N)
  echo "$URL" | "$CLI" -q --connections "$CONNECTIONS" -o "$out" --input -
  wall=$(( ($(date +%s%N) - start) / 1000000 ))
  sent=$(sent_after "$mark")
  check=$(md5sum <"$out/file.bin" 2>/dev/null | cut -c1-32)
  [ "$check" = "$MD5" ] && check=ok || check=BAD
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$run" "$(awk -v ms="$killed" 'BEGIN { printf "%.2f", ms / 1000 }')" "$(awk -v k="$kept" -v s="$SIZE" 'BEGIN { printf "%.1f%%", 100 * k / s }')" \
    "$(awk -v ms="$wall" 'BEGIN { printf "%.2f", ms / 1000 }')" "$sent" \
    "$(awk -v t="$sent" -v s="$SIZE" 'BEGIN { printf "%.1f%%", 100 * t / s }')" "$check"
done
rm -rf "$WORK/out"
