#!/usr/bin/env bash
# Starts or stops a headless X server with a system tray host for the desktop tests (CTest
# fixture "xvfb").
#   xvfb-fixture.sh start <run-dir> <tray_host_wait>   writes <run-dir>/display (e.g. ":7")
#   xvfb-fixture.sh stop <run-dir>
set -euo pipefail

cmd=$1
run=$2

# A process is known by its number and its start time (field 22 of /proc/<pid>/stat).
started() { cut -d' ' -f22 "/proc/$1/stat" 2>/dev/null || true; }
remember() { echo "$1 $(started "$1")" >"$2"; }
alive() {
  local pid start
  read -r pid start <"$1" || return 1
  [ -n "$start" ] && [ "$(started "$pid")" = "$start" ]
}

case "$cmd" in
  start)
    "$0" stop "$run" || true
    mkdir -p "$run"
    rm -f "$run/display" "$run/xvfb.pid" "$run/trayer.pid" "$run/displayfd"
    # -displayfd picks a free display number and reports it once the server is ready; read
    # through a pipe, the answer (or the server's end) is heard at once.
    mkfifo "$run/displayfd"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/displayfd" \
      >"$run/xvfb.log" 2>&1 </dev/null &
    remember $! "$run/xvfb.pid"
    number=
    read -r -t 120 number <"$run/displayfd" || true
    rm -f "$run/displayfd"
    if [ -z "$number" ]; then
      echo "Xvfb did not start" >&2
      cat "$run/xvfb.log" >&2
      "$0" stop "$run" || true
      exit 1
    fi
    display=":$number"
    echo -n "$display" >"$run/display"
    DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 24 \
      --SetDockType true --SetPartialStrut true --transparent false --tint 0xdddddd \
      >"$run/trayer.log" 2>&1 </dev/null &
    remember $! "$run/trayer.pid"
    # The tray host is ready once it owns the system tray selection; on a loaded machine that
    # can take a while. Without it every desktop test would fail later and less clearly.
    if ! DISPLAY=$display "$3" 120 >"$run/tray-wait.log" 2>&1; then
      echo "No system tray host on $display:" >&2
      cat "$run/tray-wait.log" >&2
      alive "$run/trayer.pid" || echo "trayer is not running" >&2
      echo "--- trayer.log" >&2
      cat "$run/trayer.log" >&2
      echo "--- xvfb.log" >&2
      cat "$run/xvfb.log" >&2
      "$0" stop "$run" || true
      exit 1
    fi
    echo "X server $display with a tray host: $(cat "$run/tray-wait.log")"
    ;;
  stop)
    for name in trayer xvfb; do
      [ -f "$run/$name.pid" ] || continue
      # Only the very process started here: a number reused since may be anyone's.
      if alive "$run/$name.pid"; then kill -TERM "$(cut -d' ' -f1 "$run/$name.pid")"; fi
      rm -f "$run/$name.pid"
    done
    ;;
esac
