#!/usr/bin/env bash
# Installs every Debian package Quillory needs to build, test and run. Safe to run again.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev ccache
  # client library
  libcurl4-openssl-dev libssl-dev libsimdjson-dev libsqlite3-dev libsecret-1-dev libsimpleini-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev python3 python3-oauthlib
  libcpp-httplib-dev zlib1g-dev libjpeg-dev tinyproxy gnome-keyring dbus dbus-x11 libsecret-tools
  faketime
  # desktop shell and sign-in window
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libgl-dev qt6-qpa-plugins libxkbcommon-dev
  # translations: gettext for the catalogues, Qt's own catalogues, the German locale for the tests
  gettext qt6-translations-l10n locales
  # screen readers: the accessibility bus and a client that walks it
  at-spi2-core python3-pyatspi
  # headless desktop for the demo and the GUI tests
  xvfb xauth trayer x11-utils xdotool imagemagick fonts-dejavu-core fonts-dejavu-extra
  fonts-noto-color-emoji fonts-wqy-microhei
  # other desktops: a headless Wayland compositor with Qt's Wayland platform, a session bus,
  # a notification server
  weston qt6-wayland dbus-daemon dunst
  # the Debian package and its checks
  dpkg-dev file desktop-file-utils appstream lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

# The tests run the program under German; generate that locale when it is missing.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating the locale de_DE.UTF-8"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen
  $SUDO locale-gen
fi
