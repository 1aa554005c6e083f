#!/usr/bin/env bash
# Installs every Debian package Quillory needs to build, test and run. Safe to run again.
#   install-deps.sh          everything
#   install-deps.sh build    only what building needs (the test command installs the rest while
#                            it builds)
set -euo pipefail

BUILD_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev lld ccache
  # client library
  libcurl4-openssl-dev libssl-dev libsimdjson-dev libsqlite3-dev libsecret-1-dev libsimpleini-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev zlib1g-dev libjpeg-dev
  # desktop shell and sign-in window
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libgl-dev libxkbcommon-dev
  # translations: gettext for the catalogues
  gettext
)
RUN_PACKAGES=(
  # tests: the OAuth reference, a proxy, a keyring, a wrong clock
  python3 python3-oauthlib tinyproxy gnome-keyring dbus dbus-x11 libsecret-tools faketime
  # logind and NetworkManager stand-ins on a private system bus
  python3-dbusmock
  # Qt's platform plugins and its own catalogues, the German locale for the tests
  qt6-qpa-plugins qt6-translations-l10n locales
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
PACKAGES=("${BUILD_PACKAGES[@]}")
[ "${1:-all}" = build ] || PACKAGES+=("${RUN_PACKAGES[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # Package lists fetched in the last half hour (by an earlier run) are recent enough.
  if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mmin -30 2>/dev/null | head -n1)" ]; then
    $SUDO apt-get update
  fi
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi

[ "${1:-all}" = build ] && exit 0

# The tests run the program under German; generate that locale when it is missing.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "install-deps: generating the locale de_DE.UTF-8"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen
  $SUDO locale-gen
fi
