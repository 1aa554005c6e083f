# Sourced by the benchmarks that run the tray program as a user does. After
#   tray_session <build-dir> <run-dir>
# a sandbox service runs (its start line's values through `field NAME`, its admin resource
# through `admin PATH [curl options]`, its address in BASE_URL), the run directory is new, and
# whatever is started (add background processes to pids) ends when the script exits.
#   tray_program <CA file>   the program in <run-dir>/program with its deployment file and its
#                            settings (polling every 10 seconds) beside it
#   tray_display             an X server with a tray host (trayer); exports DISPLAY
#   tray_user_dirs           the user's directories, keys and runtime directory inside <run-dir>
#   tray_bus                 a private session bus with neither a StatusNotifierItem host nor a
#                            notification service; exports DBUS_SESSION_BUS_ADDRESS
#   popup_shown              whether the popup "Tweets" is on screen
#   thread_switches PID      "tid name switches voluntary" of each thread: its context
#                            switches, voluntary and involuntary (its wake-ups), and the
#                            voluntary ones alone (those it asked for by waiting; the others
#                            are the busy machine's)
#   thread_wakeups B A       each thread's wake-ups between two thread_switches lists
#   received                 the requests the sandbox has received, all callers together
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/processes.sh"

tray_session() {
  BUILD=$1
  RUN=$2
  rm -rf "$RUN"
  mkdir -p "$RUN/program" "$RUN/home/config" "$RUN/home/data"
  trap tray_session_end EXIT
  bash "$ROOT/sandbox/sandbox-fixture.sh" start "$BUILD/sandbox/quillory-sandbox" "$RUN/sandbox" \
    >/dev/null
  BASE_URL=$(field base_url)
}

tray_session_end() {
  set +e
  stop_started
  bash "$ROOT/tests/support/xvfb-fixture.sh" stop "$RUN/x"
  bash "$ROOT/sandbox/sandbox-fixture.sh" stop "$RUN/sandbox"
}

field() { sandbox_field "$RUN/sandbox/sandbox.json" "$1"; }

admin() {
  local path=$1
  shift
  curl -fsS --cacert "$(field ca_file)" -H "Authorization: Bearer $(field admin_token)" "$@" \
    "$BASE_URL/admin/$path"
}

tray_program() {
  cp "$BUILD/shell/larkspur" "$RUN/program/"
  cp -r "$BUILD/shell/icons" "$RUN/program/"
  sandbox_deployment "$RUN/sandbox/sandbox.json" "$1" >"$RUN/program/deployment.ini"
  printf '[General]\nCheckTweets=0\n' >"$RUN/program/larkspur.ini"
}

tray_display() {
  bash "$ROOT/tests/support/xvfb-fixture.sh" start "$RUN/x" "$BUILD/tests/tray_host_wait" >/dev/null
  DISPLAY=$(cat "$RUN/x/display")
  export DISPLAY
  unset QT_QPA_PLATFORM
}

popup_shown() { xdotool search --onlyvisible --name '^Tweets$' >/dev/null 2>&1; }

tray_user_dirs() {
  mkdir -p "$RUN/home/cache" "$RUN/runtime"
  chmod 700 "$RUN/runtime"
  export XDG_CONFIG_HOME=$RUN/home/config XDG_DATA_HOME=$RUN/home/data
  export XDG_CACHE_HOME=$RUN/home/cache XDG_RUNTIME_DIR=$RUN/runtime QUILLORY_KEY_SOURCE=file
}

tray_bus() {
  dbus-daemon --session --nofork --nopidfile --print-address=1 >"$RUN/bus" 2>"$RUN/bus.log" &
  pids+=($!)
  wait_for 10 grep -qs . "$RUN/bus" || { echo "no session bus" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$RUN/bus")
  export DBUS_SESSION_BUS_ADDRESS
}

thread_switches() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" '
      /^Name:/ { sub(/^Name:[ \t]*/, ""); name = $0; gsub(/ /, "_", name) }
      /ctxt_switches:/ { n += $2 }
      /^voluntary_ctxt_switches:/ { v = $2 }
      END { if (name != "") print tid, name, n, v }' "$task/status" 2>/dev/null || true
  done
}

# "tid name woken voluntary" for each thread of the second list, with " new" for one started
# meanwhile (all its switches count); a last line "ended N" counts the threads that ended
# meanwhile, whose wake-ups are not known.
thread_wakeups() {
  awk 'NR == FNR { was[$1] = $3; wasv[$1] = $4; next }
       { seen[$1] = 1; print $1, $2, $3 - was[$1], $4 - wasv[$1], ($1 in was) ? "" : "new" }
       END { for (t in was) if (!(t in seen)) ended++; print "ended", ended + 0 }' \
    <(echo "$1") <(echo "$2")
}

received() {
  admin state |
    python3 -c 'import json,sys; print(sum(c["received"] for c in json.load(sys.stdin)["callers"]))'
}
