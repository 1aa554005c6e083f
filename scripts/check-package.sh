#!/usr/bin/env bash
# Builds the Debian package from a finished build tree (default: build) and checks it: lists and
# unpacks it, runs the unpacked programs' --version, validates the desktop entry and the AppStream
# metadata, and runs lintian. The last line counts the checks as CTest does:
# "Debian package: N% tests passed, N tests failed out of N". Exits non-zero on a failed check.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build}")

passed=0
failed=0
check() {  # check <title> <command...>: one counted check of the package
  local title=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "   passed: $title"
  else
    failed=$((failed + 1))
    echo "   FAILED: $title"
  fi
}

APP_ID=org.quillory.Quillory
VERSION=$(sed -n 's/^project(Quillory VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
UNPACKED=$BUILD/package-root
DEB=""

build_package() {
  rm -f "$BUILD"/quillory_*.deb
  (cd "$BUILD" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD/cpack.log"; return 1; }
  DEB=$(ls "$BUILD"/quillory_*.deb)
  dpkg-deb --info "$DEB"
}
lists_every_file() {
  dpkg-deb -c "$DEB" | tee "$BUILD/package-contents.txt"
  local f missing=0
  for f in bin/larkspur bin/ttwitter bin/quillory-sandbox libexec/quillory/quillory-signin \
    share/applications/$APP_ID.desktop share/metainfo/$APP_ID.metainfo.xml \
    share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$APP_ID.png \
    share/quillory/icons/post.png share/quillory/icons/favorite_c.png \
    share/doc/quillory/copyright share/doc/quillory/changelog.gz \
    share/doc/quillory/examples/deployment.ini.example share/man/man1/larkspur.1.gz; do
    grep -q " \./usr/$f\$" "$BUILD/package-contents.txt" || { echo "missing: /usr/$f"; missing=1; }
  done
  return "$missing"
}
unpack() { rm -rf "$UNPACKED" && dpkg-deb -x "$DEB" "$UNPACKED"; }
says_version() {  # says_version <program>: the unpacked program, without a display
  local out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$UNPACKED/usr/bin/$1" --version) || return 1
  echo "   $out"
  [ "$out" = "$1 (Quillory) $VERSION" ]
}

check "cpack -G DEB" build_package
if [ -n "$DEB" ]; then
  check "dpkg-deb -c lists every installed file" lists_every_file
  check "dpkg-deb -x" unpack
  check "unpacked ttwitter --version" says_version ttwitter
  check "unpacked larkspur --version" says_version larkspur
  check "desktop-file-validate" \
    desktop-file-validate "$UNPACKED/usr/share/applications/$APP_ID.desktop"
  check "appstreamcli validate --no-net" \
    appstreamcli validate --no-net "$UNPACKED/usr/share/metainfo/$APP_ID.metainfo.xml"
  check "lintian reports no errors" lintian --fail-on error "$DEB"
fi
total=$((passed + failed))
echo "Debian package: $((total ? 100 * passed / total : 0))% tests passed, $failed tests failed out of $total"
((failed == 0))
