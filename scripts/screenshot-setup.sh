# Sourced by the picture scripts (from the repository's root): the program built, a work folder
# removed at the end together with the nginx that serves it, and a program folder with the
# build's program files.
#   source scripts/screenshot-setup.sh
# Sets ROOT, BUILD_DIR, WORK, HOME_DIR (WORK/home, holding App.xml, Languages and Skins) and
# NGINX_PID (empty; start_static_nginx of scripts/static-nginx.sh fills it).
ROOT=$PWD
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$BUILD_DIR" --target kestrup kresources >/dev/null

WORK=$(mktemp -d)
NGINX_PID=
cleanup() {
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

HOME_DIR=$WORK/home
mkdir -p "$HOME_DIR"
cp -r "$BUILD_DIR/bin/App.xml" "$BUILD_DIR/bin/Languages" "$BUILD_DIR/bin/Skins" "$HOME_DIR/"
source scripts/static-nginx.sh
