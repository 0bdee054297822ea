# Sourced by benchmark scripts: start_loopback_nginx WORK PORT ROOT [LOCATION] starts nginx on
# 127.0.0.1:PORT serving ROOT (its files under WORK/nginx), with LOCATION as the "location /"
# block's body when given (for instance 'try_files /one.jpg =404;' serves one file under any
# name). It waits until nginx answers and stops it when the script exits.
start_loopback_nginx() {
  local work=$1 port=$2 root=$3 location=${4:-}
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 100000;
  types { text/html html; image/jpeg jpg jpeg; image/png png; image/bmp bmp; text/plain txt; text/css css; }
  server {
    listen 127.0.0.1:$port;
    root $root;
    location / { $location }
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  LOOPBACK_NGINX=$!
  trap 'kill $LOOPBACK_NGINX 2>/dev/null' EXIT
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  echo "nginx did not answer on port $port" >&2
  return 1
}
