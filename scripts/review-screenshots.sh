#!/usr/bin/env bash
# Pictures of the review pane for the README, taken from the real program under Xvfb: Find (Ctrl+F5)
# on a local nginx gallery of pictures, the thumbnail grid (docs/screenshots/review-grid.png), the
# details list (review-details.png) and a picture opened large (review-picture.png), in the Light
# skin; with SKIN=Black (or Blue) the files are named review-grid-black.png and so on.
#   bash scripts/review-screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/screenshot-setup.sh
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

start_static_nginx "$WORK" "$WORK/site"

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
