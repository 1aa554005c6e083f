#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test; then builds the library's tests
# and the desktop shell's tests again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them, runs the transport's bounds and cancel tests and the threaded shell tests under
# ThreadSanitizer, runs every fuzz target for a bounded time, then builds the Debian package and
# checks it. Exits non-zero on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

bash scripts/install-deps.sh

summary=()
run_ctest() {  # run_ctest <build-dir> <title> [ctest args...]
  local dir=$1 title=$2
  shift 2
  local log="$ROOT/$dir/ctest-output.log"
  set +e
  ctest --test-dir "$dir" --output-on-failure -j"$JOBS" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n1 || true)
  summary+=("$title: ${line:-no summary}")
  return "$rc"
}

echo "== build (${JOBS} jobs)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$JOBS"
run_ctest build "all tests"

echo "== library tests with address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLORY_SANITIZE=ON \
  -DQUILLORY_GUI=OFF -DQUILLORY_BENCH=OFF
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan "sanitizer tests" -L 'unit|integration'

echo "== desktop shell tests with address and undefined-behaviour sanitizers"
# Only the shell's targets (and the sandbox its tests talk to); the sign-in browser window's own
# tests stay out.
cmake -S . -B build-asan-shell -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLORY_SANITIZE=ON \
  -DQUILLORY_GUI=ON -DQUILLORY_BENCH=OFF
cmake --build build-asan-shell -j"$JOBS" --target shell_widgets_test shell_popup_test \
  shell_tray_test shell_poll_test shell_screens_test shell_desktop_test shell_threads_test larkspur \
  quillory-sandbox
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan-shell "shell sanitizer tests" -L gui -E 'transport_window|_NOT_BUILT'

echo "== the transport's bounds and cancel from another thread, with ThreadSanitizer"
cmake -S . -B build-tsan-transport -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_GUI=OFF \
  -DQUILLORY_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan-transport -j"$JOBS" --target transport_bounds_test
# Against the uninstrumented sandbox of the main build, started where the tests look for it.
sandbox/sandbox-fixture.sh start "$ROOT/build/sandbox/quillory-sandbox" \
  "$ROOT/build-tsan-transport/sandbox-run"
tsan_rc=0
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan-transport "transport thread sanitizer tests" \
  -R '^TBoundsTest\.' -FA '.*' || tsan_rc=$?
sandbox/sandbox-fixture.sh stop "$ROOT/build-tsan-transport/sandbox-run"
[ "$tsan_rc" -eq 0 ] || exit "$tsan_rc"

echo "== threaded shell tests with ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_TSAN=ON \
  -DQUILLORY_BENCH=OFF
cmake --build build-tsan -j"$JOBS" --target shell_threads_test shell_poll_test quillory-sandbox
TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp second_deadlock_stack=1" \
  run_ctest build-tsan "shell thread sanitizer tests" -R '^(StalledPollTest|PollTest)\.'

if [ -f fuzz/CMakeLists.txt ]; then
  # Each target runs a bounded time: the parser longest, the smaller readers less.
  # QUILLORY_FUZZ_SECONDS sets one time for all of them.
  echo "== fuzzing"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUILLORY_FUZZ=ON -DQUILLORY_GUI=OFF -DQUILLORY_TESTS=OFF
  fuzz_targets=(fuzz_parser fuzz_oauth fuzz_decoders fuzz_ini)
  if grep -q '^build fuzz_links: phony' build-fuzz/build.ninja; then
    fuzz_targets+=(fuzz_links)
  fi
  cmake --build build-fuzz -j"$JOBS" --target "${fuzz_targets[@]}"
  for name in "${fuzz_targets[@]}"; do
    seconds=${QUILLORY_FUZZ_SECONDS:-30}
    [ "$name" = fuzz_parser ] && seconds=${QUILLORY_FUZZ_SECONDS:-60}
    corpus="build-fuzz/corpus-$name"
    mkdir -p "$corpus"
    if [ -d "fuzz/seeds/$name" ]; then cp fuzz/seeds/"$name"/* "$corpus"/; fi
    [ "$name" = fuzz_parser ] && cp tests/fixtures/*.json "$corpus"/ 2>/dev/null || true
    "build-fuzz/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 \
      "$corpus"
    summary+=("fuzz $name: ${seconds}s, no finding")
  done
fi

if [ -f cmake/Packaging.cmake ]; then
  echo "== Debian package: build, list, unpack, run, validate"
  pkg_passed=0
  pkg_failed=0
  pkg_check() {  # pkg_check <title> <command...>: one counted check of the package
    local title=$1
    shift
    if "$@"; then
      pkg_passed=$((pkg_passed + 1))
      echo "   passed: $title"
    else
      pkg_failed=$((pkg_failed + 1))
      echo "   FAILED: $title"
    fi
  }
  APP_ID=org.quillory.Quillory
  VERSION=$(sed -n 's/^project(Quillory VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  UNPACKED=$ROOT/build/package-root
  build_package() {
    rm -f build/quillory_*.deb
    (cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log; return 1; }
    DEB=$(ls build/quillory_*.deb)
    dpkg-deb --info "$DEB"
  }
  lists_every_file() {
    dpkg-deb -c "$DEB" | tee build/package-contents.txt
    local f missing=0
    for f in bin/larkspur bin/ttwitter bin/quillory-sandbox libexec/quillory/quillory-signin \
      share/applications/$APP_ID.desktop share/metainfo/$APP_ID.metainfo.xml \
      share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$APP_ID.png \
      share/quillory/icons/post.png share/quillory/icons/favorite_c.png \
      share/doc/quillory/copyright share/doc/quillory/changelog.gz \
      share/doc/quillory/examples/deployment.ini.example share/man/man1/larkspur.1.gz; do
      grep -q " \./usr/$f\$" build/package-contents.txt || { echo "missing: /usr/$f"; missing=1; }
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
  DEB=""
  pkg_check "cpack -G DEB" build_package
  if [ -n "$DEB" ]; then
    pkg_check "dpkg-deb -c lists every installed file" lists_every_file
    pkg_check "dpkg-deb -x" unpack
    pkg_check "unpacked ttwitter --version" says_version ttwitter
    pkg_check "unpacked larkspur --version" says_version larkspur
    pkg_check "desktop-file-validate" \
      desktop-file-validate "$UNPACKED/usr/share/applications/$APP_ID.desktop"
    pkg_check "appstreamcli validate --no-net" \
      appstreamcli validate --no-net "$UNPACKED/usr/share/metainfo/$APP_ID.metainfo.xml"
    pkg_check "lintian reports no errors" lintian --fail-on error "$DEB"
  fi
  total=$((pkg_passed + pkg_failed))
  summary+=("Debian package: $((total ? 100 * pkg_passed / total : 0))% tests passed, $pkg_failed tests failed out of $total")
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
passed=0
failed=0
for s in "${summary[@]}"; do
  if [[ $s =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
