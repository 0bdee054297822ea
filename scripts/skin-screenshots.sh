#!/usr/bin/env bash
# Pictures of the main window, the options dialog (both pages), the download list and the About box
# in every skin, taken under Xvfb, into docs/screenshots/ (<skin>-main.png, <skin>-options-general.png,
# <skin>-options-hotkeys.png, <skin>-about.png, <skin>-list.png, and options-general-deutsch.png with
# the German texts); SHOTS_DIR names another output folder.
#   bash scripts/skin-screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --target kestrup-skinshots kresources >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The program folder: the build's App.xml, languages and skins, default settings.
mkdir -p "$WORK/home" "$WORK/runtime"
chmod 700 "$WORK/runtime"
cp -r "$BUILD_DIR/bin/App.xml" "$BUILD_DIR/bin/Languages" "$BUILD_DIR/bin/Skins" "$WORK/home/"

mkdir -p docs/screenshots
KESTRUP_HOME=$WORK/home XDG_RUNTIME_DIR=$WORK/runtime \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/tools/kestrup-skinshots" ${SHOTS_DIR:-docs/screenshots}
ls docs/screenshots
