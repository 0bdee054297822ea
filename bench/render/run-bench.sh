#!/usr/bin/env bash
# run-bench.sh BUILD_DIR — what the rendering pass costs: one analysis (depth 1, image group) of a
# loopback gallery of N pictures, RUNS times each way:
#   plain     the gallery's page as sent (RenderPages 0)
#   rendered  the same page rendered as well (RenderPages 2): the pass's whole cost, the
#             browser's start included
#   scripted  the gallery whose pictures a script adds from a JSON list (RenderPages 2)
# Prints per run the pictures found, the wall time of the analysis and Kestrup's own peak RSS
# (the browser's memory is its own), then the medians. Needs chromium; as root it sets
# KESTRUP_RENDER_NO_SANDBOX=1 (Chromium's sandbox does not work for root).
# Env: N=400 RUNS=5 PORT=(a free one) WORK=/tmp/kestrup-render-bench
set -uo pipefail
BUILD=${1:?usage: run-bench.sh BUILD_DIR}
DRIVER=$(cd "$BUILD" && pwd)/bin/kanalysis-bench
N=${N:-400}
RUNS=${RUNS:-5}
PORT=${PORT:-$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
WORK=${WORK:-/tmp/kestrup-render-bench}
command -v chromium >/dev/null || { echo "chromium is not installed"; exit 1; }
[ "$(id -u)" -eq 0 ] && export KESTRUP_RENDER_NO_SANDBOX=1

rm -rf "$WORK" && mkdir -p "$WORK/site/gallery/img"
{
  echo '<!DOCTYPE html><html><head><title>Gallery</title></head><body>'
  for i in $(seq "$N"); do echo "<a href=\"img/p$i.jpg\"><img src=\"img/p$i.jpg\" width=\"200\" height=\"150\"></a>"; done
  echo '</body></html>'
} >"$WORK/site/gallery/index.html"
{
  printf '['
  for i in $(seq "$N"); do [ "$i" -gt 1 ] && printf ','; printf '"img/p%d.jpg"' "$i"; done
  printf ']\n'
} >"$WORK/site/gallery/list.json"
cat >"$WORK/site/gallery/scripted.html" <<'HTML'
<!DOCTYPE html><html><head><title>Scripted gallery</title></head><body><div id="g"></div>
<script>
fetch('list.json').then(r => r.json()).then(list => {
  for (const name of list) {
    const img = document.createElement('img');
    img.src = name; img.width = 200; img.height = 150;
    document.getElementById('g').appendChild(img);
  }
});
</script></body></html>
HTML
for i in $(seq "$N"); do head -c 2048 /dev/urandom >"$WORK/site/gallery/img/p$i.jpg"; done

/usr/bin/python3 -m http.server "$PORT" --bind 127.0.0.1 --directory "$WORK/site" >/dev/null 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null' EXIT
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$PORT/gallery/list.json" >/dev/null && break; sleep 0.1; done
kill -0 $SERVER 2>/dev/null || { echo "the gallery server did not start on port $PORT"; exit 1; }
BASE=http://127.0.0.1:$PORT/gallery

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
for way in plain rendered scripted; do
  case $way in
    plain) args=(-r 0 "$BASE/index.html") ;;
    rendered) args=(-r 2 "$BASE/index.html") ;;
    scripted) args=(-r 2 "$BASE/scripted.html") ;;
  esac
  : >"$WORK/$way.tsv"
  for i in $(seq "$RUNS"); do
    line=$("$DRIVER" "${args[@]}" 2>>"$WORK/$way.err" | grep '^pages')
    files=$(cut -f4 <<<"$line"); ms=$(cut -f8 <<<"$line"); kib=$(cut -f10 <<<"$line")
    echo "$way run $i: files $files, ${ms} ms, peak $((kib / 1024)) MiB"
    echo -e "$ms\t$kib" >>"$WORK/$way.tsv"
  done
  echo "$way median: $(cut -f1 "$WORK/$way.tsv" | median) ms, peak $(cut -f2 "$WORK/$way.tsv" | median | awk '{printf "%.1f", $1 / 1024}') MiB"
done
