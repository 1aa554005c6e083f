#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test; then builds the library's tests
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs them, runs the threaded
# shell tests under ThreadSanitizer, and fuzzes the parser for a bounded time. Exits non-zero on
# the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)
FUZZ_SECONDS=${QUILLORY_FUZZ_SECONDS:-60}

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

echo "== threaded shell tests with ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLORY_TSAN=ON \
  -DQUILLORY_BENCH=OFF
cmake --build build-tsan -j"$JOBS" --target shell_threads_test shell_poll_test quillory-sandbox
TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp second_deadlock_stack=1" \
  run_ctest build-tsan "thread sanitizer tests" -R '^(StalledPollTest|PollTest)\.'

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzzing (${FUZZ_SECONDS}s per target)"
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DQUILLORY_FUZZ=ON -DQUILLORY_GUI=OFF -DQUILLORY_TESTS=OFF
  cmake --build build-fuzz -j"$JOBS" --target fuzz_parser
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="build-fuzz/corpus-$name"
    mkdir -p "$corpus"
    cp tests/fixtures/*.json "$corpus"/ 2>/dev/null || true
    "$target" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=4096 -print_final_stats=1 "$corpus"
    summary+=("fuzz $name: ${FUZZ_SECONDS}s, no finding")
  done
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
