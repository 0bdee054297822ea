#!/usr/bin/env bash
# The gallery of the shared benchmark rig over HTTPS (HTTP/2 offered; a throw-away CA added to
# the system's store, which every tool is told to use), over HTTPS behind delay-proxy.py (every
# chunk held 10 ms each way: 20 ms round trips) and over plain HTTP: kestrup-cli beside aria2c
# given the ready list and wget -r -l1.
# Rows of a scenario run interleaved, RUNS times each; every run is checked against the fixture's
# md5 list, and the connections it opened are counted from nginx's log.
#   bash bench/https/run.sh
# Env: CLI (kestrup-cli to measure; else a Release build in build-bench), RIG (the shared rig),
#   FIXTURE, RUNS=3, SYSTEM_CA (the store the CA is added to), DELAY_MS=10, QUIET_TRIES=4,
#   PORT=29180 (PORT http, PORT+1 https, PORT+2 delay proxy),
#   SCENARIOS="https https-rtt http big big-tls" (big: one 200 MiB file),
#   RESULTS (folder for raw.tsv and summary.md).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
rig=${RIG:-$(cd "$repo/.." && pwd)/shared/bench}
FIXTURE=${FIXTURE:-/tmp/bench-fixture}
RUNS=${RUNS:-3}
PORT=${PORT:-29180}
DELAY_MS=${DELAY_MS:-10}
SCENARIOS=${SCENARIOS:-https https-rtt http big big-tls}
RESULTS=${RESULTS:-/tmp/kestrup-https-bench-$(date +%Y%m%d-%H%M%S)}
P_HTTP=$PORT P_TLS=$((PORT + 1)) P_RTT=$((PORT + 2))

for tool in nginx openssl aria2c wget curl python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (aria2c: apt-get install aria2)" >&2; exit 1; }
done
if [ -z "${CLI:-}" ]; then
    build=${BUILD_DIR:-$repo/build-bench}
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUP_TESTS=OFF >/dev/null &&
        cmake --build "$build" --target kestrup-cli >/dev/null || exit 1
    CLI=$build/bin/kestrup-cli
fi
# Runs start in other folders: a relative path would name nothing there.
CLI=$(realpath "$CLI") || exit 1
"$rig/make-fixture.sh" "$FIXTURE" >/dev/null || exit 1
FIXTURE=$(cd "$FIXTURE" && pwd)
# shellcheck disable=SC1091
. "$FIXTURE/manifest/summary.env"

mkdir -p "$RESULTS"
srv=$(mktemp -d /tmp/kestrup-https-srv.XXXXXX)
home=$(mktemp -d /tmp/kestrup-https-home.XXXXXX)
OUT=$srv/out
PROXY_PID=
cleanup() {
    [ -f "$srv/nginx.pid" ] && kill "$(cat "$srv/nginx.pid")" 2>/dev/null
    [ -n "$PROXY_PID" ] && kill "$PROXY_PID" 2>/dev/null
    sleep 0.3
    rm -rf "$srv" "$home"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The authority and the server certificate (localhost and 127.0.0.1).
(
    cd "$srv" &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
        -days 2 -subj "/CN=Kestrup Bench CA" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
        -subj /CN=localhost &&
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext
) >"$srv/openssl.log" 2>&1 || { cat "$srv/openssl.log"; exit 1; }
# The system's store with the authority added, as a local CA installed there: every tool loads
# the whole store, so the cost of loading it counts as on a real machine.
CA=$srv/trust.pem
cat "${SYSTEM_CA:-/etc/ssl/certs/ca-certificates.crt}" "$srv/ca.pem" >"$CA"
# kestrup-cli and curl (the page fetch of the aria2c row) read the trust store from these.
export SSL_CERT_FILE=$CA CURL_CA_BUNDLE=$CA

user=; [ "$(id -u)" = 0 ] && user="user root;"
sed -e "s|@USER@|$user|; s|@PREFIX@|$srv|g; s|@ROOT@|$FIXTURE|g; s|@PORT@|$P_HTTP|; s|@TLS_PORT@|$P_TLS|" \
    "$here/nginx.conf.in" >"$srv/nginx.conf"
nginx -p "$srv" -c "$srv/nginx.conf" -e "$srv/error.log" &
python3 "$here/delay-proxy.py" --listen "127.0.0.1:$P_RTT" --upstream "127.0.0.1:$P_TLS" --delay-ms "$DELAY_MS" \
    >"$srv/proxy.log" 2>&1 &
PROXY_PID=$!
for port in $P_HTTP $P_TLS $P_RTT; do
    for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null; [ $? != 7 ] && break; sleep 0.1; done
done
cat "$FIXTURE"/gallery/img/* "$FIXTURE"/gallery/thumbs/* "$FIXTURE"/big/file-200m.bin >/dev/null

MD5_200=$(awk -F'\t' '$1=="/big/file-200m.bin"{print $3}' "$FIXTURE/manifest/big.tsv")
verify() { # OUT KIND (gallery or big) -> "ok" or what is wrong
    local files want=$GALLERY_FILES
    [ "$2" = big ] && want=1
    files=$(find "$1" -type f | wc -l)
    if [ "$files" != "$want" ]; then echo "BAD:$files-files"; return; fi
    if [ "$2" = big ]; then
        [ "$(find "$1" -type f -print0 | xargs -0 md5sum | cut -c1-32)" = "$MD5_200" ] && echo ok || echo BAD:md5
        return
    fi
    find "$1" -type f -print0 | xargs -0 -r md5sum | cut -c1-32 | sort | cmp -s - "$FIXTURE/manifest/gallery.md5s" &&
        echo ok || echo BAD:md5
}
busy() { # share of all cores busy over 0.5 s
    local a b
    a=$(awk '/^cpu /{print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat); sleep 0.5
    b=$(awk '/^cpu /{print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat)
    awk -v d=$((b - a)) -v hz="$(getconf CLK_TCK)" -v n="$(nproc)" 'BEGIN{printf "%.2f", d / (0.5 * hz * n)}'
}
quiet() { # waits up to QUIET_TRIES x 2 s (default 8 s) for a machine less than a third busy
    local i b
    for i in $(seq "${QUIET_TRIES:-4}"); do b=$(busy); awk -v b="$b" 'BEGIN{exit !(b < 0.34)}' && break; sleep 1.5; done
    echo "$b"
}

cli="env KESTRUP_HOME=$home $CLI --quiet"
aria="$rig/lib/aria2-gallery.sh {url} {out} --ca-certificate=$CA -j10"
wget_r="wget -q -r -l1 -nH -e robots=off -A jpg,jpeg,png,bmp,jpe --ca-certificate=$CA -P {out} {url}"
ROWS=()
row() { ROWS+=("$1|$2"); }
RAW=$RESULTS/raw.tsv
printf 'scenario\trow\trun\trc\twall_s\tcpu_s\tconnections\trequests\tcheck\tbusy_before\n' >"$RAW"
for scen in $SCENARIOS; do
    case $scen in
    https) url="https://127.0.0.1:$P_TLS/gallery/index.html"
        row "kestrup-cli" "$cli -o {out} {url}"
        row "aria2c -j10 (list)" "$aria" ;;
    https-rtt) url="https://127.0.0.1:$P_RTT/gallery/index.html"
        row "kestrup-cli" "$cli -o {out} {url}"
        row "aria2c -j10 (list)" "$aria"
        row "kestrup-cli --connections 4" "$cli --connections 4 -o {out} {url}"
        row "aria2c -j10 -x4 -k1M (list)" "$aria -x4 -k1M"
        row "wget -r -l1" "$wget_r" ;;
    http) url="http://127.0.0.1:$P_HTTP/gallery/index.html"
        row "kestrup-cli" "$cli -o {out} {url}"
        row "wget -r -l1" "$wget_r"
        row "aria2c -j10 (list)" "$aria" ;;
    big | big-tls) # one 200 MiB file, full speed
        url="http://127.0.0.1:$P_HTTP/big/file-200m.bin"
        [ "$scen" = big-tls ] && url="https://127.0.0.1:$P_TLS/big/file-200m.bin"
        row "curl (1 conn)" "curl -sf -o {out}/file-200m.bin {url}"
        row "kestrup-cli --connections 10" "$cli --connections 10 -o {out} --input <(echo {url})" ;;
    *) echo "unknown scenario $scen" >&2; continue ;;
    esac
    echo "== $scen $url"
    for run in $(seq "$RUNS"); do
        for entry in "${ROWS[@]}"; do
            label=${entry%%|*} cmd=${entry#*|}
            cmd=${cmd//\{url\}/$url} cmd=${cmd//\{out\}/$OUT}
            rm -rf "$OUT" "$home"/*; mkdir -p "$OUT"
            b=$(quiet)
            : >"$srv/access.log"
            (cd "$OUT" && /usr/bin/time -f '%e %U %S' -o "$srv/time.txt" timeout -k 5 300 bash -c "$cmd") >"$srv/cmd.log" 2>&1
            rc=$?
            sleep 0.3
            read -r wall user sys < <(tail -n1 "$srv/time.txt")
            cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN{printf "%.2f", u + s}')
            conns=$(awk '{print $1}' "$srv/access.log" | sort -u | wc -l)
            reqs=$(wc -l <"$srv/access.log")
            check=$(verify "$OUT" "${scen%%-*}")
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$scen" "$label" "$run" "$rc" "$wall" "$cpu" "$conns" "$reqs" "$check" "$b" >>"$RAW"
            printf '  %-10s %-30s #%s rc=%s wall=%ss cpu=%ss conns=%s reqs=%s %s (busy %s)\n' \
                "$scen" "$label" "$run" "$rc" "$wall" "$cpu" "$conns" "$reqs" "$check" "$b"
            [ "$rc" = 0 ] || tail -n 3 "$srv/cmd.log" | sed 's/^/      | /'
        done
    done
    ROWS=()
done

python3 - "$RAW" >"$RESULTS/summary.md" <<'PY'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
print("| scenario | tool | wall s (median) | CPU s (median) | connections | requests | runs ok |")
print("|---|---|---|---|---|---|---|")
seen = []
for r in rows:
    if (r["scenario"], r["row"]) not in seen:
        seen.append((r["scenario"], r["row"]))
for scen, label in seen:
    runs = [r for r in rows if r["scenario"] == scen and r["row"] == label]
    med = lambda k: statistics.median(float(r[k]) for r in runs)
    ok = sum(r["check"] == "ok" and r["rc"] == "0" for r in runs)
    print("| %s | %s | %.2f | %.2f | %d | %d | %d/%d |" % (scen, label, med("wall_s"), med("cpu_s"),
          med("connections"), med("requests"), ok, len(runs)))
PY
cat "$RESULTS/summary.md"
echo "results: $RESULTS"
