#!/usr/bin/env bash
# Installs every Debian package Flipquill needs to build, run and test.
# Idempotent: does nothing when all of them are present. Runs apt-get as root,
# or through sudo for a normal user.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # toolkit libraries
  libx11-dev libxrandr-dev libxext-dev libxtst-dev libcairo2-dev libpango1.0-dev libfontconfig-dev
  libcups2-dev libcurl4-openssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xdotool openbox x11-utils x11-apps x11-xkb-utils x11-xserver-utils xclip imagemagick
  # the window-manager matrix (make test-desktops)
  xfwm4 metacity i3-wm icewm dbus-daemon
  python3 python3-aiosmtpd poppler-utils
  # a locale of another charset made by a test (localedef's sources and charmaps)
  locales
  shared-mime-info xdg-utils desktop-file-utils libfile-mimeinfo-perl gtk-update-icon-cache
  cups cups-client printer-driver-cups-pdf
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
