#!/usr/bin/env bash
# Starts or stops a headless X server with a system tray host for the desktop tests (CTest
# fixture "xvfb").
#   xvfb-fixture.sh start <run-dir>   writes <run-dir>/display (e.g. ":7")
#   xvfb-fixture.sh stop <run-dir>
set -euo pipefail

cmd=$1
run=$2
case "$cmd" in
  start)
    "$0" stop "$run" || true
    mkdir -p "$run"
    rm -f "$run/display" "$run/xvfb.pid" "$run/trayer.pid"
    # -displayfd picks a free display number and reports it once the server is ready.
    exec 3>"$run/display.tmp"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$run/xvfb.log" 2>&1 &
    echo $! >"$run/xvfb.pid"
    exec 3>&-
    for _ in $(seq 1 200); do
      [ -s "$run/display.tmp" ] && break
      sleep 0.05
    done
    [ -s "$run/display.tmp" ] || { echo "Xvfb did not start" >&2; cat "$run/xvfb.log" >&2; exit 1; }
    display=":$(tr -d '[:space:]' <"$run/display.tmp")"
    mv "$run/display.tmp" "$run/display"
    echo -n "$display" >"$run/display"
    DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 24 \
      --SetDockType true --SetPartialStrut true --transparent false --tint 0xdddddd \
      >"$run/trayer.log" 2>&1 </dev/null &
    echo $! >"$run/trayer.pid"
    # The tray host is ready once it owns the system tray selection.
    for _ in $(seq 1 200); do
      if DISPLAY=$display xdotool search --class trayer >/dev/null 2>&1; then break; fi
      sleep 0.05
    done
    echo "X server $display with a tray host"
    ;;
  stop)
    for name in trayer xvfb; do
      [ -f "$run/$name.pid" ] || continue
      pid=$(cat "$run/$name.pid")
      rm -f "$run/$name.pid"
      kill -0 "$pid" 2>/dev/null || continue
      exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
      case "$exe" in *trayer | *Xvfb) kill -TERM "$pid" ;; esac
    done
    ;;
esac
