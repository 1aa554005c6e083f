# Sourced by the benchmarks that run the tray program as a user does. After
#   tray_session <build-dir> <run-dir>
# a sandbox service runs (its start line's values through `field NAME`, its admin resource
# through `admin PATH [curl options]`, its address in BASE_URL), the run directory is new, and
# whatever is started (add background processes to pids) ends when the script exits.
#   tray_program <CA file>   the program in <run-dir>/program with its deployment file and its
#                            settings (polling every 10 seconds) beside it
#   tray_display             an X server with a tray host (trayer); exports DISPLAY
#   popup_shown              whether the popup "Tweets" is on screen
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
  bash "$ROOT/tests/support/xvfb-fixture.sh" start "$RUN/x" >/dev/null
  DISPLAY=$(cat "$RUN/x/display")
  export DISPLAY
  unset QT_QPA_PLATFORM
}

popup_shown() { xdotool search --onlyvisible --name '^Tweets$' >/dev/null 2>&1; }
