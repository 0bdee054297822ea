#!/usr/bin/env bash
# The benchmark servers on loopback, over a fixture made by bench/fixture/make-fixture.py.
#   bash bench/servers/serve.sh start DIR PORT     (prints the runtime folder)
#   bash bench/servers/serve.sh stop DIR PORT
# Ports:
#   PORT     nginx, plain HTTP, full speed (sendfile, one worker)
#   PORT+1   shape-proxy in front of PORT: each connection paced to RATE (2 MiB/s) after a 32 KiB
#            burst, DELAY_MS (0) added each way
#   PORT+2   nginx, HTTPS with HTTP/2 offered; certificate of a throw-away authority
#   PORT+3   shape-proxy in front of PORT+2: TLS_DELAY_MS (10) each way, 2 x that per round trip
# The runtime folder /tmp/kestrup-bench-serve-PORT holds nginx's files, access.log (connection
# serial first), ca.pem and trust.pem (the system's store with that authority added: give it to
# every tool, so that each pays for loading a whole store as on a real machine). Servers and
# proxies end by themselves after LIFETIME seconds (7200) if never stopped; stop signals only the
# recorded process ids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:?usage: serve.sh start|stop DIR PORT}
dir=$(cd "${2:?fixture folder}" && pwd)
port=${3:?port}
run=/tmp/kestrup-bench-serve-$port
RATE=${RATE:-2097152}
DELAY_MS=${DELAY_MS:-0}
TLS_DELAY_MS=${TLS_DELAY_MS:-10}
LIFETIME=${LIFETIME:-7200}

stop() {
    for name in nginx paced delayed; do
        local pidfile=$run/$name.run.pid
        [ -f "$pidfile" ] || continue
        local pid
        pid=$(cat "$pidfile")
        # Only a process that is still ours: nginx or the proxy started from this folder.
        if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -e "$run" -e "shape-proxy"; then
            kill "$pid" 2>/dev/null || true
        fi
        rm -f "$pidfile"
    done
}

answers() { # URL [curl options] -> true once the server answers
    local i
    for i in $(seq 100); do
        curl -s -o /dev/null --max-time 2 "$@" && return 0
        sleep 0.1
    done
    return 1
}

case $cmd in
stop)
    stop
    exit 0
    ;;
start) ;;
*)
    echo "usage: serve.sh start|stop DIR PORT" >&2
    exit 2
    ;;
esac

stop
mkdir -p "$run"
(
    cd "$run"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
        -days 2 -subj "/CN=Kestrup Bench CA" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
        -subj /CN=localhost
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext
) >"$run/openssl.log" 2>&1 || { cat "$run/openssl.log" >&2; exit 1; }
cat "${SYSTEM_CA:-/etc/ssl/certs/ca-certificates.crt}" "$run/ca.pem" >"$run/trust.pem"

user=
[ "$(id -u)" = 0 ] && user="user root;"
sed -e "s|@USER@|$user|; s|@PREFIX@|$run|g; s|@ROOT@|$dir|g; s|@PORT@|$port|; s|@TLS_PORT@|$((port + 2))|" \
    "$here/nginx.conf.in" >"$run/nginx.conf"
: >"$run/access.log"
timeout "$LIFETIME" nginx -p "$run" -c "$run/nginx.conf" -e "$run/error.log" >"$run/nginx.log" 2>&1 &
echo $! >"$run/nginx.run.pid"
python3 "$here/shape-proxy.py" --listen "127.0.0.1:$((port + 1))" --upstream "127.0.0.1:$port" \
    --rate "$RATE" --delay-ms "$DELAY_MS" --lifetime "$LIFETIME" >"$run/paced.log" 2>&1 &
echo $! >"$run/paced.run.pid"
python3 "$here/shape-proxy.py" --listen "127.0.0.1:$((port + 3))" --upstream "127.0.0.1:$((port + 2))" \
    --delay-ms "$TLS_DELAY_MS" --lifetime "$LIFETIME" >"$run/delayed.log" 2>&1 &
echo $! >"$run/delayed.run.pid"

ok=1
answers "http://127.0.0.1:$port/gallery/index.html" || ok=0
answers "http://127.0.0.1:$((port + 1))/gallery/index.html" || ok=0
answers --cacert "$run/ca.pem" "https://127.0.0.1:$((port + 2))/gallery/index.html" || ok=0
answers --cacert "$run/ca.pem" "https://127.0.0.1:$((port + 3))/gallery/index.html" || ok=0
# Ranges are served, and absolute links name the port that was asked.
[ "$(curl -s -r 100-199 "http://127.0.0.1:$port/big/$(ls "$dir/big" | head -n1)" | wc -c)" = 100 ] || ok=0
page=$(curl -s "http://127.0.0.1:$((port + 1))/gallery/index.html")
[[ $page == *"http://127.0.0.1:$((port + 1))/"* ]] || ok=0
if [ "$ok" != 1 ]; then
    echo "serve.sh: the servers did not come up as expected; see $run" >&2
    stop
    exit 1
fi
echo "$run"
