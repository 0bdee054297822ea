#!/bin/bash
# Link-finding throughput of the HTML reader + link extractor beside gumbo, over the HTML pages of
# the Python documentation package. Installs what it needs (as root), builds the driver in
# build-bench (override with BUILD_DIR) and runs it; CORPUS and ROUNDS may be set, PLAIN=1 runs
# the extractor without its extended search.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
corpus=${CORPUS:-/usr/share/doc/python3.11/html}

need=()
dpkg -s libgumbo-dev >/dev/null 2>&1 || need+=(libgumbo-dev)
[ -n "${CORPUS:-}" ] || dpkg -s python3.11-doc >/dev/null 2>&1 || need+=(python3.11-doc)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUP_GUI=OFF -DKESTRUP_TESTS=OFF >/dev/null
cmake --build "$build" --target html_bench -j2
"$build/bin/html_bench" "$corpus" "${ROUNDS:-5}" ${PLAIN:+plain}
