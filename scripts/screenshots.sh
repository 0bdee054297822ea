#!/usr/bin/env bash
# Pictures of the real main window for the README, taken under Xvfb against a local nginx that
# serves a throttled gallery: docs/screenshots/main-downloading.png (progress visible) and
# docs/screenshots/main-finished.png.
#   bash scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/screenshot-setup.sh
printf '[Default]\r\nOpenFolderAfterDownload=0\r\nDownloadCount=3\r\nPerThreadCount=1\r\n' > "$HOME_DIR/Settings.ini"

# The gallery: twelve pictures of 600 KiB behind a page, served at 200 KiB/s per connection.
SITE=$WORK/site/gallery
mkdir -p "$SITE"
{
  echo '<html><head><title>Holiday pictures</title></head><body>'
  for i in $(seq -w 1 12); do
    head -c 614400 /dev/urandom > "$SITE/photo-$i.jpg"
    echo "<a href=\"photo-$i.jpg\"><img src=\"photo-$i.jpg\" alt=\"Photo $i\"></a>"
  done
  echo '</body></html>'
} > "$SITE/index.html"
start_static_nginx "$WORK" "$WORK/site" "" "limit_rate 200k;"

mkdir -p "$ROOT/docs/screenshots"
cat > "$WORK/session.sh" <<SESSION
set -euo pipefail
export KESTRUP_HOME=$HOME_DIR XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p -m 0700 \$XDG_RUNTIME_DIR
"$ROOT/$BUILD_DIR/bin/kestrup" "http://127.0.0.1:$PORT/gallery/index.html" &
APP=\$!
WIN=\$(xdotool search --sync --onlyvisible --name '^Kestrup\$' | head -1)
sleep 2
xdotool windowfocus --sync "\$WIN"
xdotool key F5
# Downloading: the first three pictures are in, the next three half way (3 s each at 200 KiB/s).
for _ in \$(seq 200); do
  n=\$(find "$HOME_DIR/Downloads" -name 'photo-*.jpg' 2>/dev/null | wc -l)
  [ "\$n" -ge 3 ] && break
  sleep 0.1
done
sleep 1.5
import -window "\$WIN" "$ROOT/docs/screenshots/main-downloading.png"
for _ in \$(seq 600); do
  n=\$(find "$HOME_DIR/Downloads" -name 'photo-*.jpg' 2>/dev/null | wc -l)
  [ "\$n" -ge 12 ] && break
  sleep 0.1
done
sleep 2
import -window "\$WIN" "$ROOT/docs/screenshots/main-finished.png"
kill "\$APP"
wait "\$APP" || true
SESSION
xvfb-run -a -s "-screen 0 1024x768x24" bash "$WORK/session.sh"
echo "Saved docs/screenshots/main-downloading.png and docs/screenshots/main-finished.png"
