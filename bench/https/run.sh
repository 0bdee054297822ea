#!/usr/bin/env bash
# The gallery over HTTPS (HTTP/2 offered; a throw-away authority added to the system's store,
# which every tool is told to use), over HTTPS with 20 ms round trips (10 ms each way through the
# shaping proxy) and over plain HTTP: kestrup-cli beside aria2c given the ready list and
# wget -r -l1; then one 200 MiB file over HTTP and HTTPS beside curl and aria2c -x4. Every run
# is checked against the fixture, and its connections and requests are counted from nginx's log.
#   bash bench/https/run.sh      (RUNS=3 SCENARIOS="https https-rtt http big big-tls", and the
#                                 knobs of bench/lib/setup.sh; TLS_DELAY_MS=10)
set -euo pipefail
. "$(dirname "$0")/../lib/setup.sh"
SCENARIOS=${SCENARIOS:-https https-rtt http big big-tls}
CA=$SRV/trust.pem
# kestrup-cli and curl read the trust store from these.
export SSL_CERT_FILE=$CA CURL_CA_BUNDLE=$CA
ARIA="aria2c -q --file-allocation=none --summary-interval=0 --ca-certificate=$CA"
LINKS="python3 $REPO/bench/lib/image-links.py --cacert $CA"
WGET="wget -q -r -l1 -nH -e robots=off -A jpg,jpeg,png,bmp,jpe --ca-certificate=$CA"

for scen in $SCENARIOS; do
    case $scen in
    https | https-rtt | http)
        url=https://127.0.0.1:$((PORT + 2))/gallery/index.html
        [ "$scen" = https-rtt ] && url=https://127.0.0.1:$((PORT + 3))/gallery/index.html
        [ "$scen" = http ] && url=http://127.0.0.1:$PORT/gallery/index.html
        row "$scen" "kestrup-cli" gallery "$CLI -o {out} $url"
        row "$scen" "aria2c -j10 (list)" gallery "$LINKS --aria2 $url | $ARIA -j10 -d {out} -i -"
        if [ "$scen" != http ]; then
            row "$scen" "kestrup-cli --connections 4" gallery "$CLI --connections 4 -o {out} $url"
            row "$scen" "aria2c -j10 -x4 -k1M (list)" gallery "$LINKS --aria2 $url | $ARIA -j10 -x4 -k1M -d {out} -i -"
        fi
        row "$scen" "wget -r -l1" gallery "$WGET -P {out} $url"
        ;;
    big | big-tls)
        url=http://127.0.0.1:$PORT$BIG_FILE
        [ "$scen" = big-tls ] && url=https://127.0.0.1:$((PORT + 2))$BIG_FILE
        row "$scen" "curl (1 connection)" "$BIG_FILE" "curl -sf -O $url"
        row "$scen" "kestrup-cli --connections 10" "$BIG_FILE" "$CLI --connections 10 -o {out} --input <(echo $url)"
        row "$scen" "kestrup-cli --connections 4" "$BIG_FILE" "$CLI --connections 4 -o {out} --input <(echo $url)"
        row "$scen" "aria2c -x4 -k1M" "$BIG_FILE" "$ARIA -x4 -s4 -k1M -d {out} $url"
        ;;
    *) echo "unknown scenario $scen" >&2 ;;
    esac
done
measure_rows --ratio "https:kestrup-cli/aria2c -j10 (list)" --ratio "https-rtt:kestrup-cli/aria2c -j10 (list)" \
    --ratio "https:kestrup-cli --connections 4/aria2c -j10 -x4 -k1M (list)" \
    --ratio "https-rtt:kestrup-cli --connections 4/aria2c -j10 -x4 -k1M (list)" \
    --ratio "big-tls:kestrup-cli --connections 4/aria2c -x4 -k1M" \
    --ratio "http:kestrup-cli/wget -r -l1" --ratio "big:kestrup-cli --connections 10/curl (1 connection)" \
    --ratio "big-tls:kestrup-cli --connections 10/curl (1 connection)"
