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
mkdir -p "$RUN/home/cache" "$RUN/runtime"
chmod 700 "$RUN/runtime"
CA_FILE=$(field ca_file)
tray_program "$CA_FILE"

# The user's directories, the keys and the sign-in page stay inside the run directory.
export XDG_CONFIG_HOME=$RUN/home/config XDG_DATA_HOME=$RUN/home/data
export XDG_CACHE_HOME=$RUN/home/cache XDG_RUNTIME_DIR=$RUN/runtime QUILLORY_KEY_SOURCE=file
export QUILLORY_SIGNIN_HELPER=$ROOT/bench/signin_helper.py
export BENCH_SANDBOX_JSON=$RUN/sandbox/sandbox.json

# A private session bus with neither a StatusNotifierItem host nor a notification service.
dbus-daemon --session --nofork --nopidfile --print-address=1 >"$RUN/bus" 2>"$RUN/bus.log" &
pids+=($!)
wait_for 10 grep -q . "$RUN/bus" || { echo "no session bus" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$RUN/bus")
export DBUS_SESSION_BUS_ADDRESS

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

# "tid name switches" of each thread of process $1.
thread_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '
      /^Name:/ { sub(/^Name:[ \t]*/, ""); name = $0; gsub(/ /, "_", name) }
      /ctxt_switches:/ { n += $2 }
      END { if (name != "") print tid, name, n }' "$task/status" 2>/dev/null || true
  done
}
# Requests the sandbox has received, all callers together.
received() {
  admin state |
    python3 -c 'import json,sys; print(sum(c["received"] for c in json.load(sys.stdin)["callers"]))'
}
# measure <title> <pid>: each thread's wake-ups over the window, then their sum.
measure() {
  local before after requests
  before=$(thread_switches "$2")
  requests=$(received)
  sleep "$SPAN"
  after=$(thread_switches "$2")
  requests=$(($(received) - requests))
  echo "$1 (${SPAN} s):"
  awk -v requests="$requests" '
    NR == FNR { was[$1] = $3; next }
    { woke = $3 - was[$1]; total += woke; seen[$1] = 1
      printf "  %-8s %-20s %6d%s\n", $1, $2, woke, ($1 in was) ? "" : "  (started meanwhile)" }
    END { for (t in was) if (!(t in seen)) ended++
          printf "  total %d wake-ups", total
          if (ended) printf " (and %d thread(s) that ended meanwhile, not counted)", ended
          printf "; requests the service received: %d\n", requests }' \
    <(echo "$before") <(echo "$after")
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
