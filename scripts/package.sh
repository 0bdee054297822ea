#!/usr/bin/env bash
# Builds the Debian package (build-deb/kestrup_VERSION_amd64.deb), runs lintian on it, and
# installs it into a throw-away Debian 12 root (debootstrap + chroot, as root) where the machine
# allows: apt install, kestrup-cli --help, kestrup starting, removal leaving nothing behind.
# Elsewhere it checks the package's contents with dpkg-deb. Not part of CI (it needs minutes and
# Debian's mirror).
#   CHROOT_DIR=/var/tmp/kestrup-root  reuse a root between runs
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for tool in dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "Installing dpkg-dev and lintian"; apt-get install -y -qq --no-install-recommends dpkg-dev lintian >/dev/null; }
done

BUILD_DIR=${BUILD_DIR:-build-deb}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUP_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR"
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
DEB=$(ls "$BUILD_DIR"/kestrup_*_amd64.deb)
echo "Package: $DEB"
dpkg-deb --info "$DEB" | sed -n '/Package:/,$p'

echo "== lintian"
lintian --no-tag-display-limit "$DEB" || true

echo "== contents"
contents=$(dpkg-deb --contents "$DEB" | awk '{print $6}')
for path in ./usr/lib/kestrup/kestrup ./usr/lib/kestrup/kestrup-cli ./usr/lib/kestrup/Updater \
            ./usr/lib/kestrup/App.xml ./usr/lib/kestrup/Installed ./usr/lib/kestrup/Languages/Default.en \
            ./usr/bin/kestrup ./usr/bin/kestrup-cli ./usr/share/applications/kestrup.desktop \
            ./usr/share/icons/hicolor/scalable/apps/kestrup.svg ./usr/share/icons/hicolor/48x48/apps/kestrup.png \
            ./usr/share/icons/hicolor/256x256/apps/kestrup.png ./usr/share/metainfo/example.morvale.Kestrup.metainfo.xml \
            ./usr/share/man/man1/kestrup.1.gz ./usr/share/man/man1/kestrup-cli.1.gz ./usr/share/doc/kestrup/copyright; do
  grep -qxF "$path" <<<"$contents" || { echo "missing from the package: $path"; exit 1; }
done
echo "every expected file is in the package"
dpkg-deb --field "$DEB" Suggests | grep -qw chromium || { echo "the package does not suggest chromium"; exit 1; }

if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null && ! apt-get install -y -qq debootstrap >/dev/null 2>&1; then
  echo "No throw-away root here (needs root and debootstrap): contents checked only."
  exit 0
fi

ROOT=${CHROOT_DIR:-/var/tmp/kestrup-root}
if [ ! -x "$ROOT/usr/bin/apt-get" ]; then
  echo "== debootstrap bookworm into $ROOT"
  debootstrap --variant=minbase bookworm "$ROOT" >/dev/null
fi
mounted=()
cleanup() { for m in "${mounted[@]}"; do umount -l "$m" || true; done; }
trap cleanup EXIT
for fs in proc sys dev; do mount --bind "/$fs" "$ROOT/$fs"; mounted+=("$ROOT/$fs"); done
cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
cp "$DEB" "$ROOT/tmp/"
in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

echo "== apt install"
in_root apt-get update -qq
in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$DEB")" >/dev/null
in_root kestrup-cli --help | head -3
in_root sh -c 'QT_QPA_PLATFORM=offscreen timeout 5 kestrup; test $? -eq 124' && echo "kestrup started (and kept running until stopped)"
in_root sh -c 'useradd -m tester 2>/dev/null || true'
in_root su tester -c 'kestrup-cli --list-only http://127.0.0.1:9/ >/dev/null 2>&1; test -d ~/.config/kestrup' \
  && echo "a user's first run keeps its files in ~/.config/kestrup"

echo "== removal"
in_root apt-get purge -y -qq kestrup >/dev/null
left=$(in_root sh -c 'ls -d /usr/lib/kestrup /usr/bin/kestrup /usr/bin/kestrup-cli /usr/share/applications/kestrup.desktop 2>/dev/null || true')
[ -z "$left" ] && echo "removal left nothing of the package behind" || { echo "left behind: $left"; exit 1; }
