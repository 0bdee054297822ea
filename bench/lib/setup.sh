# Sourced by the benchmark drivers: checks the tools, builds a Release kestrup-cli (unless CLI
# names one), makes the fixture and starts the servers, which stop when the driver exits.
# Sets REPO, FIXTURE, PORT, SRV (the servers' runtime folder: access.log, trust.pem), CLI (the
# command that runs kestrup-cli with a throw-away program folder) and RESULTS; a driver adds its
# rows with row SCENARIO LABEL CHECK COMMAND and runs them with measure_rows [--ratio ...].
# Env: FIXTURE=/tmp/kestrup-bench-fixture, IMAGES=400, PORT=29180, CLI, BUILD_DIR, RESULTS.
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
FIXTURE=${FIXTURE:-/tmp/kestrup-bench-fixture}
PORT=${PORT:-29180}
RESULTS=${RESULTS:-/tmp/kestrup-bench-results/$(basename "$0" .sh)-$(date +%Y%m%d-%H%M%S)}

for tool in nginx openssl aria2c wget curl python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install nginx-light aria2 wget curl time)" >&2; exit 1; }
done
if [ -z "${CLI:-}" ]; then
    build=${BUILD_DIR:-$REPO/build-bench}
    cmake -S "$REPO" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUP_TESTS=OFF >/dev/null &&
        cmake --build "$build" --target kestrup-cli >/dev/null || exit 1
    CLI=$build/bin/kestrup-cli
fi
CLI_BIN=$(realpath "$CLI") || exit 1
python3 "$REPO/bench/fixture/make-fixture.py" "$FIXTURE" --images "${IMAGES:-400}" >/dev/null || exit 1
FIXTURE=$(cd "$FIXTURE" && pwd)
# shellcheck disable=SC1091
. "$FIXTURE/manifest/summary.env"
SRV=$(bash "$REPO/bench/servers/serve.sh" start "$FIXTURE" "$PORT") || exit 1
CLI_HOME=$(mktemp -d /tmp/kestrup-bench-home.XXXXXX)
# Settings, tasks and logs of kestrup-cli stay out of the output folder.
CLI="env KESTRUP_HOME=$CLI_HOME $CLI_BIN --quiet"
ROWS_FILE=$(mktemp /tmp/kestrup-bench-rows.XXXXXX)
trap 'bash "$REPO/bench/servers/serve.sh" stop "$FIXTURE" "$PORT"; rm -rf "$CLI_HOME" "$ROWS_FILE"' EXIT
trap 'exit 130' INT TERM
# Read once, so that every run is served from the page cache.
cat "$FIXTURE"/gallery/img/* "$FIXTURE"/gallery/thumbs/* "$FIXTURE"/big/* >/dev/null

row() { printf '%s\t%s\t%s\t%s\n' "$@" >>"$ROWS_FILE"; }
measure_rows() {
    python3 "$REPO/bench/lib/measure.py" "$ROWS_FILE" --fixture "$FIXTURE" --results "$RESULTS" \
        --runs "${RUNS:-3}" --access-log "$SRV/access.log" "$@"
}
