#!/usr/bin/env bash
# How often the tray program wakes while nothing happens: signed in to a sandbox (through its own
# sign-in, with bench/signin_helper.py filling in the page), polling every 10 seconds, the popup
# of its first poll gone; under Xvfb with an XEmbed tray host (trayer) and a private session bus.
# Prints each thread's wake-ups (voluntary and involuntary context switches) over 30 seconds
# while it polls, then over 30 seconds after "Active" in the tray menu was chosen (suspended),
# with the requests the sandbox received meanwhile.
#   bench/idle_wakeups.sh [build-dir]     (default: build; needs larkspur and quillory-sandbox;
#                                          with bench_minimal_tray built, measures it alike)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/bench/tray_session.sh"
tray_session "$(realpath "${1:-build}")" "$(realpath "${1:-build}")/bench-idle-wakeups"
SPAN=30
CA_FILE=$(field ca_file)
tray_program "$CA_FILE"

# The user's directories, the keys and the sign-in page stay inside the run directory.
tray_user_dirs
export QUILLORY_SIGNIN_HELPER=$ROOT/bench/signin_helper.py
export BENCH_SANDBOX_JSON=$RUN/sandbox/sandbox.json

tray_bus

tray_display

# An allowance that lets the program poll every 10 seconds, and one tweet for the first poll's
# popup.
admin config -d hourly_limit=3600 >/dev/null
admin tweets --data-urlencode "user=$(field user)" --data-urlencode "author=sam_o_neill" \
  --data-urlencode "text=Nothing happens after this one." >/dev/null

popup_gone() { ! popup_shown; }
"$RUN/program/larkspur" >"$RUN/larkspur.log" 2>&1 &
pids+=($!)
LARKSPUR=${pids[-1]}
wait_for 60 popup_shown || { echo "no popup" >&2; cat "$RUN/larkspur.log" >&2; exit 1; }
wait_for 60 popup_gone || { echo "the popup stayed" >&2; exit 1; }
sleep 5 # settled

# measure <title> <pid>: each thread's wake-ups over the window, then their sum.
measure() {
  local before after requests
  before=$(thread_switches "$2")
  requests=$(received)
  sleep "$SPAN"
  after=$(thread_switches "$2")
  requests=$(($(received) - requests))
  echo "$1 (${SPAN} s):"
  thread_wakeups "$before" "$after" | awk -v requests="$requests" '
    $1 == "ended" { ended = $2; next }
    { total += $3; printf "  %-8s %-20s %6d%s\n", $1, $2, $3, $5 == "new" ? "  (started meanwhile)" : "" }
    END { printf "  total %d wake-ups", total
          if (ended) printf " (and %d thread(s) that ended meanwhile, not counted)", ended
          printf "; requests the service received: %d\n", requests }'
}

measure "larkspur, polling every 10 s" "$LARKSPUR"

# "Active" is the tray menu's first item: a right click on the icon, Down, Return. The pointer
# then leaves the tray, where a tool tip would come and go.
tray=$(xdotool search --onlyvisible --class trayer | tail -n1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 1
xdotool key Down Return
xdotool mousemove 10 10
sleep 5 # settled
measure "larkspur, suspended" "$LARKSPUR"

if [ -x "$BUILD/bench/bench_minimal_tray" ]; then
  "$BUILD/bench/bench_minimal_tray" >"$RUN/minimal.log" 2>&1 &
  pids+=($!)
  minimal=${pids[-1]}
  wait_for 30 grep -qs ready "$RUN/minimal.log" || { echo "no minimal tray" >&2; exit 1; }
  sleep 5
  measure "the smallest Qt tray program" "$minimal"
fi
echo "goal: at most 60 wake-ups in 30 s while polling every 10 s, next to none while suspended"
