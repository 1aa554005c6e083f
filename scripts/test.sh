#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds once with
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets included, and runs every test
# there (the sign-in browser window aside), builds once with ThreadSanitizer and runs the tests
# labelled "threaded", runs every fuzz target for a bounded time, and builds and checks the Debian
# package.
# Each stage prints its wall time; the summary of every stage run so far is printed at the end,
# also when a stage fails, and its last line counts every stage: "N passed, N failed".
# Exits non-zero on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
# Tests spend much of their time waiting on a service, a timer or another process: two per core.
TEST_JOBS=$((JOBS * 2))

SUMMARY=$(mktemp)  # one line per result: "<title>: <CTest-style result> (<seconds> s)"
STARTED=$SECONDS

print_summary() {
  local rc=$?
  echo
  echo "== summary"
  cat "$SUMMARY"
  echo "total: $((SECONDS - STARTED)) s"
  local passed=0 failed=0 line
  while IFS= read -r line; do
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
      failed=$((failed + BASH_REMATCH[1]))
      passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
    fi
  done <"$SUMMARY"
  rm -f "$SUMMARY" "${REST_LOG:-}" "${REST_LOG:-}.out"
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

# note <title> <log> <start>: the log's CTest-style result line as a result of the summary.
note() {
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$2" | tail -n1 || true)
  echo "$1: ${line:-no result, 1 tests failed out of 1} ($((SECONDS - $3)) s)" >>"$SUMMARY"
}

# run_ctest <build-dir> <title> [ctest args...]: the tests of the tree the arguments select. Their
# failures are counted in the result noted, not by stopping the stage.
run_ctest() {
  local dir=$1 title=$2 start=$SECONDS
  shift 2
  local log="$ROOT/$dir/ctest-output.log"
  ctest --test-dir "$dir" --output-on-failure -j"$TEST_JOBS" "$@" 2>&1 | tee "$log" || true
  note "$title" "$log" "$start"
}

# Every tree is built by clang, which compiles the tests about three times as fast as gcc (its
# precompiled headers load far cheaper). Trees other than the main one leave the sign-in browser
# window out; their tests do not need it.
CLANG=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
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
# benchmark runs here: they are compiled in the sanitizer tree, which needs no optimizer.
build_main() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DQUILLORY_BENCH=OFF "${CLANG[@]}"
  cmake --build build -j"$JOBS"
}

# One tree for AddressSanitizer and UndefinedBehaviorSanitizer: every test, the fuzz targets and
# the benchmarks.
build_asan() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DQUILLORY_SANITIZE=ON -DQUILLORY_FUZZ=ON "${SIDE_TREE[@]}"
  cmake --build build-asan -j"$JOBS"
}
test_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan "address and undefined-behaviour sanitizers"
}

# Only the tests labelled "threaded" (target tests_threaded), against the main build's
# uninstrumented sandbox service.
build_tsan() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DQUILLORY_TSAN=ON \
    "${SIDE_TREE[@]}" -DQUILLORY_TEST_SANDBOX="$ROOT/build/sandbox/quillory-sandbox"
  cmake --build build-tsan -j"$JOBS" --target tests_threaded
}
test_tsan() {
  TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp second_deadlock_stack=1 halt_on_error=1" \
    run_ctest build-tsan "thread sanitizer" -L threaded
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

package() {
  local start=$SECONDS
  bash scripts/check-package.sh build | tee build/package-checks.log || true
  note "Debian package" build/package-checks.log "$start"
}

stage "install what building needs" install_build_deps
((STAGE_RC == 0)) || exit 1
install_rest &
stage "build (${JOBS} jobs)" build_main
((STAGE_RC == 0)) || exit 1
stage "install what the tests need" wait_rest
((STAGE_RC == 0)) || exit 1
stage "tests" run_ctest build "all tests"
stage "build with address and undefined-behaviour sanitizers" build_asan
if ((STAGE_RC == 0)); then
  stage "tests with address and undefined-behaviour sanitizers" test_asan
  stage "fuzzing" fuzz
fi
stage "build with ThreadSanitizer" build_tsan
if ((STAGE_RC == 0)); then
  stage "threaded tests with ThreadSanitizer" test_tsan
fi
stage "Debian package" package
