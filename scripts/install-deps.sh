#!/usr/bin/env bash
# Installs the Debian packages Kestrup needs to build, run and test.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6svg6 qt6-image-formats-plugins libcurl4-openssl-dev libssl-dev ca-certificates
  libgtest-dev libgmock-dev
  nginx-light python3-pyftpdlib openssl
  xvfb xauth imagemagick x11-utils
  libatspi2.0-dev libxcb1-dev at-spi2-core dbus-daemon dbus-x11
  xdotool python3-gi gir1.2-gtk-3.0
  desktop-file-utils appstream
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
