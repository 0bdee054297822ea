#!/usr/bin/env bash
# Runs the shared benchmark rig with kestrup-cli beside wget, aria2c and curl.
#   bash bench/cli/run.sh            (the rig's knobs pass through: N=100 RUNS=5 SCENARIOS=...)
# The candidate rows: the whole job with the default settings (10 files at a time, one
# connection each) and with --connections 10. kestrup-cli's program folder (settings, tasks) is
# a temporary folder, so only the wanted files land in the output folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
rig=${RIG:-$repo/../shared/bench}
build=${BUILD_DIR:-$repo/build-bench}

bash "$repo/scripts/install-deps.sh"
command -v aria2c >/dev/null && [ -x /usr/bin/time ] || apt-get install -y -qq --no-install-recommends aria2 time >/dev/null
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUP_TESTS=OFF >/dev/null
cmake --build "$build" --target kestrup-cli >/dev/null

home=$(mktemp -d /tmp/kestrup-bench-home.XXXXXX)
trap 'rm -rf "$home"' EXIT
cli="env KESTRUP_HOME=$home $build/bin/kestrup-cli --quiet"

run() { # name, gallery command, big command
  CANDIDATE_NAME=$1 CANDIDATE_GALLERY=$2 CANDIDATE_BIG=$3 bash "$rig/run.sh"
}
run kestrup-cli "$cli -o {out} {url}" "$cli --input <(echo {url}) --connections 10 -o {out}"
SCENARIOS=${SCENARIOS_X10:-gallery-throttled} run kestrup-cli-x10 "$cli --connections 10 -o {out} {url}" ""
