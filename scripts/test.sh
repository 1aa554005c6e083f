#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds once with
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets included, and runs every test
# there (the sign-in browser window aside), builds once with ThreadSanitizer and runs the tests
# labelled "threaded", builds with gcc as Debian does and builds and checks the Debian package
# from that, and runs every fuzz target for a bounded time.
# The trees after the first are built in the background at the lowest processor priority while
# the first one builds and the tests run (tests mostly wait on services, timers and other
# processes), so that those keep the processors they ask for; a stage that needs such a tree
# waits for it.
# Each stage prints its wall time; the summary of every stage run so far is printed at the end,
# also when a stage fails, then the total time against the goal of 15 minutes; its last line
# counts every stage: "N passed, N failed".
# Exits non-zero on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
# Tests spend much of their time waiting on a service, a timer or another process: two per core.
TEST_JOBS=$((JOBS * 2))
GOAL=900  # seconds: a new machine, the packages' installation included

SUMMARY=$(mktemp)  # one line per result: "<title>: <CTest-style result> (<seconds> s)"
SIDE=$(mktemp -d)  # the background stages' output, exit status and time
STARTED=$SECONDS

print_summary() {
  local rc=$?
  # Background stages still running when a stage stopped the run end with it.
  [ -z "${SIDE_PID:-}" ] || kill -- -"$SIDE_PID" 2>/dev/null || true
  echo
  echo "== summary"
  cat "$SUMMARY"
  local total=$((SECONDS - STARTED))
  if ((total <= GOAL)); then
    echo "total: $total s, within the goal of $GOAL s"
  else
    echo "total: $total s, over the goal of $GOAL s"
  fi
  local passed=0 failed=0 line
  while IFS= read -r line; do
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
      failed=$((failed + BASH_REMATCH[1]))
      passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
  done <"$SUMMARY"
  rm -rf "$SUMMARY" "$SIDE" "${REST_LOG:-}" "${REST_LOG:-}.out"
  echo "$passed passed, $failed failed"
  ((rc == 0 && failed == 0)) || exit 1
}
trap print_summary EXIT

# stage <title> <command...>: runs one stage in a subshell that stops at its first failing
# command, and prints its wall time. Test stages note their counted results (with their times)
# themselves; a stage that stops counts as one failed check. STAGE_RC tells the next stages whether it went through.
# (Called only as a plain command: in a condition bash would ignore the subshell's set -e.)
stage() {
  local title=$1
  shift
  echo "== $title"
  local start=$SECONDS lines
  lines=$(wc -l <"$SUMMARY")
  set +e
  (
    set -e
    "$@"
  )
  STAGE_RC=$?
  set -e
  local took=$((SECONDS - start))
  echo "== $title: ${took} s"
  if ((STAGE_RC != 0)); then
    echo "$title: stopped, 1 tests failed out of 1 (${took} s)" >>"$SUMMARY"
  elif (($(wc -l <"$SUMMARY") == lines)); then
    echo "$title: ${took} s" >>"$SUMMARY"  # a stage without counted results: its time
  fi
}

# side <name> <command...>: a stage run by the background chain (side_stages): as stage() does,
# but its output goes to $SIDE/<name>.log and its exit status and time to $SIDE/<name>.done.
side() {
  local name=$1 start=$SECONDS rc
  shift
  set +e
  (
    set -e
    "$@"
  ) >"$SIDE/$name.log" 2>&1
  rc=$?
  set -e
  echo "$rc $((SECONDS - start))" >"$SIDE/$name.done"
}

# await <name>: waits for a background stage and prints its output; AWAITED tells how long it
# took and how much of that the run waited for. Fails when the background stage failed.
await() {
  local name=$1 start=$SECONDS rc took
  while [ ! -e "$SIDE/$name.done" ]; do
    if ! kill -0 "$SIDE_PID" 2>/dev/null && [ ! -e "$SIDE/$name.done" ]; then
      cat "$SIDE/$name.log" 2>/dev/null || true
      echo "the background stages ended before this one"
      return 1
    fi
    sleep 1
  done
  cat "$SIDE/$name.log"
  read -r rc took <"$SIDE/$name.done"
  AWAITED="$took s in the background, $((SECONDS - start)) s waited for"
  return "$rc"
}
await_build() {  # await_build <name> <title>: a background build's time as a result of the summary
  await "$1"
  echo "$2: $AWAITED" >>"$SUMMARY"
}

# note <title> <log> <time>: the log's CTest-style result line as a result of the summary.
# "<failed> <total>" of a log's last CTest result line; nothing when it has none.
result_counts() {
  grep -oE '[0-9]+ tests? failed out of [0-9]+' "$1" | tail -n1 | grep -oE '[0-9]+' | paste -sd' ' ||
    true
}

note() {
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" | tail -n1 || true)
  echo "$1: ${line:-no result, 1 tests failed out of 1} ($3)" >>"$SUMMARY"
}

# run_ctest <build-dir> <title> [ctest args...]: the tests of the tree the arguments select. Their
# failures are counted in the result noted, not by stopping the stage.
run_ctest() {
  local dir=$1 title=$2 start=$SECONDS
  shift 2
  local log="$ROOT/$dir/ctest-output.log"
  ctest --test-dir "$dir" --output-on-failure -j"$TEST_JOBS" "$@" 2>&1 | tee "$log" || true
  note "$title" "$log" "$((SECONDS - start)) s"
}

# The tests' trees are built by clang, which compiles the tests about three times as fast as gcc
# (its precompiled headers load far cheaper); gcc builds the tree that the package is made from,
# so that its own warnings stop CI as well. Warnings are errors in every tree, and lld links them
# (several times faster than the default linker). Trees other than the main one leave the sign-in
# browser window out; their tests do not need it.
COMMON=(-G Ninja -DQUILLORY_WERROR=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
  -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
CLANG=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${COMMON[@]}")
SIDE_TREE=(-DQUILLORY_SIGNIN_WINDOW=OFF "${CLANG[@]}")

# What building needs is installed first; the packages only the tests need are installed while
# the main tree builds (install_rest in the background, then wait_rest as a stage of its own).
install_build_deps() { bash scripts/install-deps.sh build; }
REST_LOG=$(mktemp)
install_rest() {
  local rc=0
  bash scripts/install-deps.sh >"$REST_LOG.out" 2>&1 || rc=$?
  echo "$rc" >"$REST_LOG"
}
wait_rest() {
  while [ ! -s "$REST_LOG" ]; do sleep 1; done
  cat "$REST_LOG.out"
  return "$(cat "$REST_LOG")"
}

# The main tree carries line tables only: enough for a backtrace, and much cheaper to build. No
# benchmark is built here: the package tree builds them with the optimizer they are meant for.
build_main() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DQUILLORY_BENCH=OFF "${CLANG[@]}"
  cmake --build build -j"$JOBS"
}

# The README's first command on the main tree, without a display: sandbox, sign-in window,
# popup, screenshots. It breaks when a script or fixture it shares changes under it.
run_demo() {
  env -u DISPLAY -u WAYLAND_DISPLAY QUILLORY_BUILD_DIR="$ROOT/build" bash scripts/demo.sh
}

# One tree for AddressSanitizer and UndefinedBehaviorSanitizer: every test and the fuzz targets.
build_asan() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DQUILLORY_SANITIZE=ON -DQUILLORY_FUZZ=ON -DQUILLORY_BENCH=OFF "${SIDE_TREE[@]}"
  cmake --build build-asan -j"$JOBS"
}
# ASan's allocator reads the clock, to return memory to the system now and then, while it holds
# its lock; under faketime (the tests of a computer whose clock is off) that read starts
# libfaketime, which allocates: a deadlock. Memory is not returned to the system here.
asan_env() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_release_to_os_interval_ms=-1 \
    LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 "$@"
}
# LeakSanitizer's own tracer (clang 14) can crash while it stops a test's process at its end
# ("Tracer caught signal 11", a thread ending under it), after the test itself has passed. When
# every failure of the run is such a crash, those tests run once more and count as they end then;
# a leak, a sanitizer's report or a test's failure is never run again.
test_asan() {
  local start=$SECONDS log="$ROOT/build-asan/ctest-output.log" failed=0 total=0 crashed
  asan_env ctest --test-dir build-asan --output-on-failure -j"$TEST_JOBS" 2>&1 | tee "$log" || true
  read -r failed total < <(result_counts "$log") || true
  crashed=$(grep -c 'LeakSanitizer has encountered a fatal error' "$log" || true)
  if ((failed > 0 && failed == crashed)) && ! grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
    echo "== the sanitizer's tracer crashed at the end of $failed passing tests: once more"
    asan_env ctest --test-dir build-asan --output-on-failure --rerun-failed 2>&1 |
      tee "$log.again" || true
    failed=""
    read -r failed _ < <(result_counts "$log.again") || true
    failed=${failed:-1}  # no result: the run again failed as a whole
    echo "address and undefined-behaviour sanitizers: $failed tests failed out of $total," \
      "$crashed run again after the tracer's crash ($((SECONDS - start)) s)" >>"$SUMMARY"
    return
  fi
  note "address and undefined-behaviour sanitizers" "$log" "$((SECONDS - start)) s"
}

# Only the tests labelled "threaded" (target tests_threaded), against the main build's
# uninstrumented sandbox service. The tree runs its tests with Qt's own event dispatcher
# (QT_NO_GLIB, see tests/tsan.supp).
build_tsan() {
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DQUILLORY_TSAN=ON \
    "${SIDE_TREE[@]}" -DQUILLORY_TEST_SANDBOX="$ROOT/build/sandbox/quillory-sandbox"
  cmake --build build-tsan -j"$JOBS" --target tests_threaded
}
test_tsan() {
  TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp second_deadlock_stack=1 halt_on_error=1" \
    run_ctest build-tsan "thread sanitizer" -L threaded
}

# The tree the package is made from, built as Debian builds its packages: by gcc, with the flags
# of dpkg-buildflags (-O2, the stack protector, fortified sources, read-only relocations; the
# debug information left out, as the package strips it), without the tests: the programs, the
# sign-in window and the benchmarks that need no test support.
build_package() {
  local cxxflags
  cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DQUILLORY_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=g++ "${COMMON[@]}" \
    -DCMAKE_CXX_FLAGS="${cxxflags//-g /}" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -fuse-ld=lld"
  cmake --build build-package -j"$JOBS"
}
package() {
  bash scripts/check-package.sh build-package >build-package/package-checks.log 2>&1 || true
}
await_package() {
  await package
  cat build-package/package-checks.log
  note "Debian package" build-package/package-checks.log "$AWAITED"
}

# Each target runs a bounded time: the parser longest, the smaller readers less;
# QUILLORY_FUZZ_SECONDS sets one time for all of them. As many run at once as there are cores,
# each on a core of its own, so a target gets the same time as when they ran one by one.
fuzz_one() {  # fuzz_one <target>: one bounded run; its output and exit status beside it
  local target=$1 name seconds corpus rc=0
  name=$(basename "$target")
  seconds=${QUILLORY_FUZZ_SECONDS:-30}
  [ "$name" = fuzz_parser ] && seconds=${QUILLORY_FUZZ_SECONDS:-60}
  corpus="build-asan/fuzz/corpus-$name"
  mkdir -p "$corpus"
  if [ -d "fuzz/seeds/$name" ]; then cp fuzz/seeds/"$name"/* "$corpus"/; fi
  if [ "$name" = fuzz_parser ]; then cp tests/fixtures/*.json tests/fixtures/*/*.json "$corpus"/; fi
  echo "   $name: ${seconds} s"
  "$target" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 "$corpus" \
    >"build-asan/fuzz/$name.log" 2>&1 || rc=$?
  echo "$seconds $rc" >"build-asan/fuzz/$name.result"
}
fuzz() {
  rm -f build-asan/fuzz/*.result
  local target names=()
  # The longest first, so that the others share the remaining cores meanwhile.
  for target in build-asan/fuzz/fuzz_parser build-asan/fuzz/fuzz_*; do
    [ -x "$target" ] && [[ ! " ${names[*]} " =~ " $(basename "$target") " ]] || continue
    while (($(jobs -rp | wc -l) >= JOBS)); do wait -n || true; done
    fuzz_one "$target" &
    names+=("$(basename "$target")")
  done
  wait
  local name seconds rc
  for name in "${names[@]}"; do
    read -r seconds rc <"build-asan/fuzz/$name.result" || rc=1
    if ((rc == 0)); then
      tail -n 12 "build-asan/fuzz/$name.log"
      echo "fuzz $name: ${seconds} s, no finding" >>"$SUMMARY"
    else
      tail -n 60 "build-asan/fuzz/$name.log"
      echo "fuzz $name: a finding (exit $rc), 1 tests failed out of 1" >>"$SUMMARY"
    fi
  done
}

# The trees after the main one and the package, one after another in the order the stages need
# them, at the lowest processor priority, from the start of the main tree's build: they take what
# processor time the main build and the tests leave.
side_stages() {
  renice -n 19 -p "$BASHPID" >/dev/null
  side asan build_asan
  side tsan build_tsan
  side gcc build_package
  if [ "$(cut -d' ' -f1 "$SIDE/gcc.done")" = 0 ]; then side package package; fi
}

stage "install what building needs" install_build_deps
((STAGE_RC == 0)) || exit 1
install_rest &
# Its own process group, so that a stopped run ends the builds with it.
set -m
side_stages &
SIDE_PID=$!
set +m
stage "build (${JOBS} jobs)" build_main
((STAGE_RC == 0)) || exit 1
stage "install what the tests need" wait_rest
((STAGE_RC == 0)) || exit 1
stage "tests" run_ctest build "all tests"
stage "the demo" run_demo
stage "build with address and undefined-behaviour sanitizers" \
  await_build asan "build with address and undefined-behaviour sanitizers"
ASAN_RC=$STAGE_RC
if ((ASAN_RC == 0)); then
  stage "tests with address and undefined-behaviour sanitizers" test_asan
fi
stage "build with ThreadSanitizer" await_build tsan "build with ThreadSanitizer"
if ((STAGE_RC == 0)); then
  stage "threaded tests with ThreadSanitizer" test_tsan
fi
stage "build with gcc for the package" await_build gcc "build with gcc for the package"
if ((STAGE_RC == 0)); then
  stage "Debian package" await_package
fi
# Last: the fuzz targets take every core for their time.
if ((ASAN_RC == 0)); then
  stage "fuzzing" fuzz
fi
