# Sourced by the picture and benchmark scripts: nginx on 127.0.0.1 serving a folder.
#   source scripts/static-nginx.sh
#   start_static_nginx WORK_DIR ROOT_DIR [PORT] [SERVER_LINES]
# Writes WORK_DIR/nginx/nginx.conf (two workers, no access log, keep-alive, the common picture and
# page types; SERVER_LINES are added to the server block, for instance
# 'location / { try_files /one.jpg =404; }' to serve one file under any name), starts nginx in the
# foreground as a child of the calling shell, waits until it answers and sets NGINX_PID and PORT
# (a free port unless given). The caller stops it: kill "$NGINX_PID".
start_static_nginx() {
  local work=$1 root=$2
  PORT=${3:-$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
daemon off;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; text/css css; text/plain txt; image/jpeg jpg jpeg; image/png png; image/gif gif; image/webp webp; image/bmp bmp; application/pdf pdf; }
  server {
    listen 127.0.0.1:$PORT;
    root $root;
    ${4:-}
  }
}
CONF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  NGINX_PID=$!
  local _
  for _ in $(seq 50); do
    /usr/bin/python3 -c "import urllib.request, urllib.error
try: urllib.request.urlopen('http://127.0.0.1:$PORT/')
except urllib.error.HTTPError: pass" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nginx did not answer on port $PORT" >&2
  return 1
}
