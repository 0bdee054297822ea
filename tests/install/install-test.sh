#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks the layout of a desktop install:
# the program folder with its marker, the launchers, the desktop entry (desktop-file-validate),
# the icons, the AppStream file (appstreamcli validate --no-net) and the man pages.
set -euo pipefail
BUILD_DIR=$1
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null

fail=0
expect() { [ -e "$PREFIX/$1" ] || { echo "missing: $1"; fail=1; }; }
for f in lib/kestrup/kestrup-cli lib/kestrup/App.xml lib/kestrup/Installed lib/kestrup/Languages/Default.en \
         lib/kestrup/Plugins bin/kestrup-cli share/man/man1/kestrup-cli.1.gz share/doc/kestrup/copyright; do
  expect "$f"
done
if [ -e "$BUILD_DIR/bin/Updater" ]; then expect lib/kestrup/Updater; fi
if [ -e "$BUILD_DIR/bin/kestrup" ]; then
  for f in lib/kestrup/kestrup bin/kestrup share/applications/kestrup.desktop share/icons/hicolor/scalable/apps/kestrup.svg \
           share/icons/hicolor/48x48/apps/kestrup.png share/icons/hicolor/256x256/apps/kestrup.png \
           share/metainfo/example.morvale.Kestrup.metainfo.xml share/man/man1/kestrup.1.gz; do
    expect "$f"
  done
  desktop-file-validate "$PREFIX/share/applications/kestrup.desktop" || fail=1
  appstreamcli validate --no-net --pedantic "$PREFIX/share/metainfo/example.morvale.Kestrup.metainfo.xml" >/dev/null ||
    { appstreamcli validate --no-net "$PREFIX/share/metainfo/example.morvale.Kestrup.metainfo.xml"; fail=1; }
fi
# Nothing of the build tree's test and benchmark programs is installed.
if find "$PREFIX" -name '*bench*' -o -name 'test_*' | grep -q .; then echo "test or benchmark files installed"; fail=1; fi
# The launchers lead into the program folder (relative links survive a moved root).
[ "$(readlink "$PREFIX/bin/kestrup-cli")" = "../lib/kestrup/kestrup-cli" ] || { echo "bin/kestrup-cli is no relative link"; fail=1; }
# The installed grabber runs from its link and keeps its files in the user's folder.
home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME=$home/config "$PREFIX/bin/kestrup-cli" --version >/dev/null || { echo "kestrup-cli --version failed"; fail=1; }
HOME=$home XDG_CONFIG_HOME=$home/config "$PREFIX/bin/kestrup-cli" --list-only http://127.0.0.1:9/ >/dev/null 2>&1 || true
[ -d "$home/config/kestrup" ] || { echo "the installed grabber did not use ~/.config/kestrup"; fail=1; }
[ ! -e "$PREFIX/lib/kestrup/Settings.ini" ] || { echo "the installed grabber wrote into its program folder"; fail=1; }
# Without a display the main program still answers --help and --version, and ends.
if [ -e "$PREFIX/bin/kestrup" ]; then
  version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=$home XDG_CONFIG_HOME=$home/config \
    timeout 10 "$PREFIX/bin/kestrup" --version) && grep -q '^kestrup [0-9]' <<<"$version" ||
    { echo "kestrup --version did not print and end: $version"; fail=1; }
fi
# Both man pages name every long option their program's --help names.
for program in kestrup kestrup-cli; do
  [ -e "$PREFIX/bin/$program" ] || continue
  page=$(zcat "$PREFIX/share/man/man1/$program.1.gz")
  help=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME=$home XDG_CONFIG_HOME=$home/config timeout 10 "$PREFIX/bin/$program" --help) ||
    { echo "$program --help failed"; fail=1; }
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qF -- "${option//-/\\-}" <<<"$page" || { echo "$program.1 does not name $option"; fail=1; }
  done
done
rm -rf "$home"
[ $fail -eq 0 ] && echo "install layout ok"
exit $fail
