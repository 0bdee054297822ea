#!/usr/bin/env bash
# Set up (Debian packages), build, and run kestrup-cli with the given arguments:
#   bash scripts/run.sh [options] URL
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --target kestrup-cli >/dev/null
exec "$BUILD_DIR/bin/kestrup-cli" "$@"
