#!/usr/bin/env bash
# kestrup-cli's whole job (read the page, find the images, download them) beside wget, aria2c and
# a serial curl loop, on the project's own fixture and servers (loopback only):
#   gallery            the 400-image gallery at full speed
#   gallery-throttled  the same through the pacer (2 MiB/s per connection)
#   big-throttled      the 20 MiB file through the pacer
#   big-fast           the 200 MiB file at full speed
#   bash bench/cli/run.sh        (RUNS=3 SCENARIOS="..." and the knobs of bench/lib/setup.sh)
set -euo pipefail
. "$(dirname "$0")/../lib/setup.sh"
SCENARIOS=${SCENARIOS:-gallery gallery-throttled big-throttled big-fast}
ARIA="aria2c -q --file-allocation=none --summary-interval=0"
LINKS="python3 $REPO/bench/lib/image-links.py"
WGET="wget -q -r -l1 -nH -e robots=off -A jpg,jpeg,png,bmp,jpe"

for scen in $SCENARIOS; do
    case $scen in
    gallery | gallery-throttled)
        port=$PORT
        [ "$scen" = gallery-throttled ] && port=$((PORT + 1))
        url=http://127.0.0.1:$port/gallery/index.html
        row "$scen" "kestrup-cli" gallery "$CLI -o {out} $url"
        row "$scen" "kestrup-cli --connections 10" gallery "$CLI --connections 10 -o {out} $url"
        row "$scen" "wget -r -l1" gallery "$WGET -P {out} $url"
        row "$scen" "aria2c -j10 (list)" gallery "$LINKS --aria2 $url | $ARIA -j10 -d {out} -i -"
        row "$scen" "aria2c -j10 -x10 -k1M (list)" gallery "$LINKS --aria2 $url | $ARIA -j10 -x10 -s10 -k1M -d {out} -i -"
        [ "$scen" = gallery ] && row "$scen" "curl, one file after another" gallery \
            "$LINKS $url | while read -r u; do curl -sf --create-dirs -o \"{out}/\${u#*://*/}\" \"\$u\" || exit 1; done"
        ;;
    big-throttled | big-fast)
        file=$MID_FILE port=$((PORT + 1))
        [ "$scen" = big-fast ] && file=$BIG_FILE port=$PORT
        url=http://127.0.0.1:$port$file
        row "$scen" "kestrup-cli --connections 10" "$file" "$CLI --connections 10 -o {out} --input <(echo $url)"
        row "$scen" "curl (1 connection)" "$file" "curl -sf -O $url"
        row "$scen" "aria2c -x10 -s10 -k1M" "$file" "$ARIA -x10 -s10 -k1M -d {out} $url"
        ;;
    *) echo "unknown scenario $scen" >&2 ;;
    esac
done
measure_rows --ratio "gallery:kestrup-cli/wget -r -l1" --ratio "gallery:kestrup-cli/aria2c -j10 (list)" \
    --ratio "gallery-throttled:kestrup-cli/aria2c -j10 (list)" \
    --ratio "big-throttled:kestrup-cli --connections 10/aria2c -x10 -s10 -k1M" \
    --ratio "big-fast:kestrup-cli --connections 10/curl (1 connection)"
