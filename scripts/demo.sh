#!/usr/bin/env bash
# The program's main job: installs what is missing, builds, starts the local sandbox service,
# writes a deployment file for it and runs larkspur against it.
#   With a display: the sign-in window opens; sign in with the sandbox's demo account (printed)
#   and tweets pop up above the tray. Quit from the tray menu.
#   Without one (CI, a server): runs under Xvfb with a tray host, types the demo account into the
#   sign-in window itself, waits for the popup, saves screenshots, prints their paths and stops
#   everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${QUILLORY_BUILD_DIR:-$ROOT/build}
RUN=$BUILD/demo

bash scripts/install-deps.sh
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" >/dev/null
else
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# tray_host_wait: without a display, the headless X server's tray host is waited for by it.
cmake --build "$BUILD" -j"$(nproc)" --target larkspur quillory-signin quillory-sandbox tray_host_wait

LARKSPUR=$BUILD/shell/larkspur
# The windows are found by their titles, in the language the program runs in (LANG and the like;
# LANG=de_DE.UTF-8 runs the demo in German).
title() { TEXTDOMAINDIR="$BUILD/locale" gettext -d quillory "$1"; }
LOGIN_TITLE=$(title "Twitter Login")
POPUP_TITLE=$(title "Tweets")
SANDBOX=$BUILD/sandbox/quillory-sandbox
rm -rf "$RUN"
mkdir -p "$RUN/home/config" "$RUN/home/data" "$RUN/shots"

source scripts/processes.sh
xvfb_started=""
cleanup() {
  set +e
  # Only what this script started, newest first.
  stop_started
  [ -n "$xvfb_started" ] && bash tests/support/xvfb-fixture.sh stop "$RUN/x"
}
trap cleanup EXIT

echo "== starting the sandbox service"
"$SANDBOX" --state "$RUN/sandbox" --port 0 --tweets-per-minute 6 \
  >"$RUN/sandbox.json" 2>"$RUN/sandbox.log" </dev/null &
pids+=($!)
wait_for 20 grep -q '}' "$RUN/sandbox.json" || { cat "$RUN/sandbox.log" >&2; exit 1; }
field() { sandbox_field "$RUN/sandbox.json" "$1"; }
BASE_URL=$(field base_url)
DEMO_USER=$(field user)
DEMO_PASSWORD=$(field password)
ADMIN_TOKEN=$(field admin_token)
CA_FILE=$(field ca_file)

# The deployment file beside the executable: what this installation talks to.
umask 077
{
  sandbox_deployment "$RUN/sandbox.json" "$CA_FILE"
  cat <<INI
[Maker]
Copyright=Quillory demo, sandbox build
WebURL=$BASE_URL/
HelpURL=$BASE_URL/
FacebookURL=$BASE_URL/
AccountURL=$BASE_URL/
SupportMail=support@quillory.invalid
INI
} >"$BUILD/shell/deployment.ini"
umask 022
echo "   sandbox at $BASE_URL, deployment file $BUILD/shell/deployment.ini"

# The demo's accounts, keys and autostart entry stay inside the run directory.
export XDG_CONFIG_HOME=$RUN/home/config XDG_DATA_HOME=$RUN/home/data QUILLORY_KEY_SOURCE=file
# The browser engine refuses its own sandbox to root (as in CI containers).
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "== running larkspur on $DISPLAY"
  echo "   sign in as $DEMO_USER, password $DEMO_PASSWORD; tweets pop up above the tray; quit from"
  echo "   its menu"
  "$LARKSPUR" &
  pids+=($!)
  wait "${pids[-1]}" || true
  exit 0
fi

echo "== no display: running under Xvfb with a tray host"
bash tests/support/xvfb-fixture.sh start "$RUN/x" "$BUILD/tests/tray_host_wait" >/dev/null
xvfb_started=1
export DISPLAY
DISPLAY=$(cat "$RUN/x/display")
# Poll every 10 seconds so the demo does not wait long; the popup in the "Default" colour.
printf '[General]\nTweetWind=$FFCF9F\nCheckTweets=0\n' >"$BUILD/shell/larkspur.ini"
"$LARKSPUR" >"$RUN/larkspur.log" 2>&1 &
pids+=($!)
LARKSPUR_PID=${pids[-1]}

window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | awk 'NR == 1'; }
has_window() { [ -n "$(window "$1")" ]; }
shot() {
  import -window root "$RUN/shots/$1" && echo "screenshot: $RUN/shots/$1"
}

echo "== playing the sign-in"
# The sign-in window is the helper program quillory-signin, started by larkspur.
wait_for 60 has_window "^$LOGIN_TITLE\$" || { echo "no sign-in window" >&2; exit 1; }
sleep 3  # the page loads
shot signin.png
# The user types name and password into the page and presses Return; the password goes to
# xdotool on its input, not its command line.
for _ in 1 2 3 4 5; do
  w=$(window "^$LOGIN_TITLE\$")
  [ -z "$w" ] && break
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  eval "$(xdotool getwindowgeometry --shell "$w" 2>/dev/null)"
  # A click on the page's empty top left puts the focus back on the document.
  xdotool mousemove $((X + 5)) $((Y + 5)) click 1 key Tab ctrl+a 2>/dev/null || true
  printf %s "$DEMO_USER" | xdotool type --file - 2>/dev/null || true
  xdotool key Tab ctrl+a 2>/dev/null || true
  printf %s "$DEMO_PASSWORD" | xdotool type --file - 2>/dev/null || true
  xdotool key Return 2>/dev/null || true
  wait_for 10 bash -c '! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1' _ "^$LOGIN_TITLE\$" &&
    break
done
has_window "^$LOGIN_TITLE\$" && { echo "the sign-in did not finish" >&2; exit 1; }

echo "== waiting for tweets"
# The first poll after the sign-in shows the newest tweet; three more come with a later poll.
wait_for 60 has_window "^$POPUP_TITLE\$" || { echo "no popup appeared" >&2; exit 1; }
curl -fsS --cacert "$CA_FILE" -H "Authorization: Bearer $ADMIN_TOKEN" \
  -d "count=3&user=$DEMO_USER" "$BASE_URL/admin/tweets" >/dev/null || true
# Three cards make the popup 20 + 3 x 149 pixels high.
popup_height() {
  local w
  w=$(window "^$POPUP_TITLE\$")
  [ -n "$w" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$w")"
  ((HEIGHT >= 467))
}
wait_for 60 popup_height || echo "   (fewer than three cards so far)"
sleep 2  # let it fade in
shot popup.png

# The tray menu: a right click on the tray icon.
tray=$(xdotool search --onlyvisible --class trayer | tail -n1)
eval "$(xdotool getwindowgeometry --shell "$tray")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
sleep 1
shot tray-menu.png
xdotool key Escape
# The post window: a left click on the tray icon.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 1
shot post-window.png
xdotool key Escape

# Settings and About from the tray menu, by keyboard (the menu's 4th and 6th items).
menu_item() {
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 1
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  sleep 1
}
menu_item 4
shot settings.png
xdotool key Escape
sleep 1
menu_item 6
shot about.png
xdotool key Escape

kill -0 "$LARKSPUR_PID" 2>/dev/null || { echo "larkspur stopped early" >&2; cat "$RUN/larkspur.log" >&2; exit 1; }
echo "== screenshots"
ls -1 "$RUN"/shots/*.png
