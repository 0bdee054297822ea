#!/usr/bin/env bash
# Set up (Debian packages), build and start the main window:
#   bash scripts/run.sh [URL]
# A URL fills the start URL box. Without a display the command-line grabber does the same job:
#   build/bin/kestrup-cli [options] URL
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
# The first build takes some minutes: Ninja shows how far it is.
echo "Building the programs in $BUILD_DIR ..."
cmake --build "$BUILD_DIR" --target kestrup kestrup-cli kresources
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display for the Kestrup window; use the command-line grabber: $BUILD_DIR/bin/kestrup-cli [options] URL" >&2
  exit 1
fi
exec "$BUILD_DIR/bin/kestrup" "$@"
