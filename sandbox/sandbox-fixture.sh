#!/usr/bin/env bash
# Starts or stops the sandbox of one test program (CTest fixture "sandbox_<program>").
#   sandbox-fixture.sh start <quillory-sandbox> <run-dir> [option...]   writes <run-dir>/sandbox.json
#     (the options go to the sandbox, e.g. --layout statusnet)
#   sandbox-fixture.sh stop <run-dir>
set -euo pipefail

cmd=$1
case "$cmd" in
  start)
    exe=$2
    run=$3
    shift 3
    "$0" stop "$run" || true
    mkdir -p "$run"
    rm -f "$run/sandbox.json" "$run/sandbox.json.tmp" "$run/sandbox.pid"
    # Quiet by default: tests make the tweets they need through the admin resource.
    "$exe" --state "$run/state" --port 0 --tweets-per-minute 0 "$@" \
      >"$run/sandbox.json.tmp" 2>"$run/sandbox.log" </dev/null &
    pid=$!
    echo "$pid" >"$run/sandbox.pid"
    # Wait for the one JSON line, at most 10 seconds.
    for _ in $(seq 1 200); do
      if [ -s "$run/sandbox.json.tmp" ] && [ "$(tail -c1 "$run/sandbox.json.tmp" | od -An -c | tr -d ' ')" = '\n' ]; then
        mv "$run/sandbox.json.tmp" "$run/sandbox.json"
        echo "sandbox started (pid $pid), details in $run/sandbox.json"
        exit 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then
        echo "sandbox exited at start:" >&2
        cat "$run/sandbox.log" >&2
        exit 1
      fi
      sleep 0.05
    done
    echo "sandbox did not print its start line within 10 seconds" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
    ;;
  stop)
    run=$2
    [ -f "$run/sandbox.pid" ] || exit 0
    pid=$(cat "$run/sandbox.pid")
    rm -f "$run/sandbox.pid"
    # Only our own process: the pid file names it, and it must still be a quillory-sandbox.
    if kill -0 "$pid" 2>/dev/null && grep -q quillory-sandbox "/proc/$pid/cmdline" 2>/dev/null; then
      kill -TERM "$pid"
      for _ in $(seq 1 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
          # A sanitizer build reports its findings at exit: make them fail the run.
          if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$run/sandbox.log" 2>/dev/null; then
            echo "the sandbox reported errors:" >&2
            cat "$run/sandbox.log" >&2
            exit 1
          fi
          exit 0
        fi
        sleep 0.05
      done
      echo "sandbox did not stop within 10 seconds; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    ;;
  *)
    echo "usage: $0 start <exe> <run-dir> | stop <run-dir>" >&2
    exit 2
    ;;
esac
