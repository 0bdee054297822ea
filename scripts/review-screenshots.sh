#!/usr/bin/env bash
# Pictures of the review pane for the README, taken from the real program under Xvfb: Find (Ctrl+F5)
# on a local nginx gallery of pictures, the thumbnail grid (docs/screenshots/review-grid.png), the
# details list (review-details.png) and a picture opened large (review-picture.png), in the Light
# skin; with SKIN=Black (or Blue) the files are named review-grid-black.png and so on.
#   bash scripts/review-screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --target kestrup kresources >/dev/null

WORK=$(mktemp -d)
NGINX_PID=
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR"
cp -r "$BUILD_DIR/bin/App.xml" "$BUILD_DIR/bin/Languages" "$BUILD_DIR/bin/Skins" "$HOME_DIR/"
printf '[Default]\r\nOpenFolderAfterDownload=0\r\nSkinName=%s\r\n' "${SKIN:-Light}" > "$HOME_DIR/Settings.ini"

# The gallery: pictures of several sizes (some behind thumbnails), a web picture, an icon, a
# picture no program can decode and a document.
SITE=$WORK/site/harbour
mkdir -p "$SITE/big" "$SITE/thumbs"
colours=(navy-orange darkgreen-khaki purple-pink teal-lightyellow firebrick-gold steelblue-white
         darkslategray-lightblue sienna-wheat indigo-plum olive-beige maroon-salmon midnightblue-skyblue)
{
  echo '<html><head><title>Harbour pictures</title></head><body>'
  i=0
  for c in "${colours[@]}"; do
    i=$((i + 1))
    w=$((800 + (i * 173) % 1400)); h=$((w * 3 / 4)); [ $((i % 4)) -eq 0 ] && { t=$w; w=$h; h=$t; }
    convert -size ${w}x${h} -seed $i plasma:$c -blur 0x2 -quality 85 "$SITE/big/photo-$i.jpg"
    if [ $((i % 3)) -eq 0 ]; then
      convert "$SITE/big/photo-$i.jpg" -resize 160x160 "$SITE/thumbs/photo-$i.jpg"
      echo "<a href=\"big/photo-$i.jpg\" title=\"Photo $i\"><img src=\"thumbs/photo-$i.jpg\"></a>"
    else
      echo "<a href=\"big/photo-$i.jpg\" title=\"Photo $i\">photo $i</a>"
    fi
  done
  convert -size 640x480 -seed 99 plasma:orchid-lavender -quality 70 "$SITE/lanterns.webp"
  convert -size 48x48 xc:tomato "$SITE/icon.gif"
  head -c 3000 /dev/urandom | { printf '\xff\xd8\xff\xe0'; cat; } > "$SITE/broken.jpg"
  { printf '%%PDF-1.4\n'; head -c 20000 /dev/urandom; } > "$SITE/notes.pdf"
  echo '<img src="lanterns.webp"><img src="icon.gif"><img src="broken.jpg"><a href="notes.pdf">notes</a>'
  echo '</body></html>'
} > "$SITE/index.html"

PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
USER_LINE=
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
mkdir -p "$WORK/nginx"
cat > "$WORK/nginx/nginx.conf" <<CONF
$USER_LINE
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { text/html html; image/jpeg jpg; image/webp webp; image/gif gif; application/pdf pdf; }
  server { listen 127.0.0.1:$PORT; root $WORK/site; }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 50); do
  /usr/bin/python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$PORT/harbour/index.html')" 2>/dev/null && break
  sleep 0.1
done

mkdir -p "$ROOT/docs/screenshots"
OUT=$ROOT/docs/screenshots
SUFFIX=
[ -n "${SKIN:-}" ] && [ "$SKIN" != Light ] && SUFFIX=-$(echo "$SKIN" | tr 'A-Z' 'a-z')
cat > "$WORK/session.sh" <<SESSION
set -euo pipefail
export KESTRUP_HOME=$HOME_DIR XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p -m 0700 \$XDG_RUNTIME_DIR
"$ROOT/$BUILD_DIR/bin/kestrup" "http://127.0.0.1:$PORT/harbour/index.html" &
APP=\$!
MAIN=\$(xdotool search --sync --onlyvisible --name '^Kestrup\$' | head -1)
sleep 2
xdotool windowfocus --sync "\$MAIN"
xdotool key ctrl+F5
REVIEW=\$(xdotool search --sync --onlyvisible --name '^Review found files\$' | head -1)
xdotool windowsize --sync "\$REVIEW" 1000 640
xdotool windowmove --sync "\$REVIEW" 10 10
sleep 4
import -window "\$REVIEW" "$OUT/review-grid$SUFFIX.png"
# A click on a thumbnail (the last cell of the first row) opens the picture.
xdotool mousemove --window "\$REVIEW" 803 110 click 1
PICTURE=\$(xdotool search --sync --onlyvisible --name '^photo-' | head -1)
sleep 2
import -window "\$PICTURE" "$OUT/review-picture$SUFFIX.png"
xdotool key --window "\$PICTURE" Escape || true
xdotool windowfocus --sync "\$REVIEW"
xdotool key Escape
# The details list.
xdotool mousemove --window "\$REVIEW" 130 16 click 1
sleep 1
import -window "\$REVIEW" "$OUT/review-details$SUFFIX.png"
kill "\$APP"
wait "\$APP" || true
SESSION
xvfb-run -a -s "-screen 0 1280x800x24" bash "$WORK/session.sh"
echo "Saved docs/screenshots/review-grid$SUFFIX.png, review-picture$SUFFIX.png and review-details$SUFFIX.png"
