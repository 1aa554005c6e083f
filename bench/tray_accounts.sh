#!/usr/bin/env bash
# What each polled account costs the tray program: run as a user does (under Xvfb with a tray
# host and a private session bus, its user directories inside the run directory), with 1 and
# then with 4 sandbox accounts stored signed in and "Active", polling every 10 seconds, the
# popup of the first polls gone. Over a fixed span it prints, per number of accounts: memory
# (PSS, RSS and the anonymous part), CPU time, wake-ups (context switches of all threads) and the
# requests the sandbox received; then what each extra account adds, against the goals: at most
# 2 MiB, and no wake-ups beyond those its polls bring. It says so when fewer accounts signed in
# or were polled than were stored.
#   bench/tray_accounts.sh [build-dir]    (default: build; needs larkspur, quillory-sandbox,
#                                          tray_host_wait and bench_store_token built)
# BENCH_SPAN sets the span in seconds (default 60), BENCH_COUNTS the numbers of accounts
# (default "1 4"; the first and the last are compared).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/bench/tray_session.sh"
BUILD_DIR=$(realpath "${1:-build}")
OUT=$BUILD_DIR/bench-tray-accounts
SPAN=${BENCH_SPAN:-60}
read -ra COUNTS <<<"${BENCH_COUNTS:-1 4}"
rm -rf "$OUT"
mkdir -p "$OUT"

# The process's CPU time so far in clock ticks: utime + stime (after the name, which may hold
# spaces, fields 12 and 13).
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# The accounts the program has signed in, by its log.
signed_in() { grep -o '@[^ ]* signed in with the stored token' "$1" | sort -u | wc -l; }
# at_least <count> <command...>: whether the command prints a number of at least count.
at_least() { (($("${@:2}") >= $1)); }
popup_gone() { ! popup_shown; }
# "PSS RSS anonymous" in KiB. PSS shares each library page among the processes that map it, and
# a page counts as private while no other process maps it: both move with whatever else runs on
# the machine. The anonymous memory (heap, stacks, written pages) is the program's own.
memory_kib() {
  awk '$1 == "Pss:" { pss = $2 } $1 == "Rss:" { rss = $2 } $1 == "Anonymous:" { own = $2 }
       END { print pss, rss, own }' "/proc/$1/smaps_rollup"
}

# One run with $1 accounts, in a session of its own; adds its figures to $OUT/results.
measure_accounts() {
  local n=$1 i answer
  tray_session "$BUILD_DIR" "$OUT/run-$n"
  tray_user_dirs
  tray_bus
  tray_program "$(field ca_file)"
  export QUILLORY_SANDBOX_JSON=$RUN/sandbox/sandbox.json

  # An allowance that lets every account be polled every 10 seconds.
  admin config -d hourly_limit=3600 >/dev/null
  # The accounts, new on the sandbox (each follows every author), signed in and "Active".
  local logins=()
  for ((i = 1; i <= n; i++)); do
    answer=$(admin users -d "screen_name=reader_$i")
    logins+=("reader_$i" "$(python3 -c 'import json,sys; print(json.load(sys.stdin)["password"])' \
      <<<"$answer")")
  done
  "$BUILD/bench/bench_store_token" "${logins[@]}" >"$RUN/store_token.log"
  # The same three tweets each run, in every account's timeline: each account's first poll
  # brings three, whatever the number of accounts.
  local author text
  while IFS='|' read -r author text; do
    answer=$(admin tweets --data-urlencode "author=$author" --data-urlencode "text=$text")
    [[ $answer == *'"made":1'* ]] || { echo "the sandbox made no tweet by $author: $answer" >&2; exit 1; }
  done <<'TWEETS'
sam_o_neill|<script>alert('not really')</script> & friends http://example.com/a?b=c&d=e
zoe_mueller|Das Wetter in Zürich ist heute herrlich #café
yuki_tanaka|今日はとても良い天気です https://example.jp/記事 #東京
TWEETS

  tray_display
  local log=$RUN/larkspur.log
  # Its sign-ins are logged (they are rare); nothing else is.
  QT_LOGGING_RULES="quillory.signin.info=true" "$RUN/program/larkspur" >"$log" 2>&1 &
  pids+=($!)
  local larkspur=${pids[-1]}
  wait_for 60 popup_shown || { echo "no popup" >&2; cat "$log" >&2; exit 1; }
  # Every account signed in; one that is not within 30 seconds is not signed in at all. Then
  # as many requests more as accounts signed in: their first polls (a poll is one request while
  # nothing new comes), or the next ones of those that were quicker.
  wait_for 30 at_least "$n" signed_in "$log" || true
  local signed requests_signed
  signed=$(signed_in "$log")
  requests_signed=$(received)
  wait_for 20 at_least $((requests_signed + signed)) received || true
  wait_for 60 popup_gone || { echo "the popup stayed" >&2; exit 1; }
  sleep 5 # settled

  local switches_before ticks_before requests_before
  switches_before=$(thread_switches "$larkspur")
  ticks_before=$(cpu_ticks "$larkspur")
  requests_before=$(received)
  sleep "$SPAN"
  local switches_after ticks_after requests_after
  switches_after=$(thread_switches "$larkspur")
  ticks_after=$(cpu_ticks "$larkspur")
  requests_after=$(received)
  kill -0 "$larkspur" || { echo "the tray program ended" >&2; cat "$log" >&2; exit 1; }

  local threads wakeups ended
  threads=$(thread_wakeups "$switches_before" "$switches_after")
  wakeups=$(awk '$1 != "ended" { n += $3; v += $4 } END { print n + 0, v + 0 }' <<<"$threads")
  ended=$(awk '$1 == "ended" { print $2 }' <<<"$threads")
  # Each thread's share, the oldest first: "name wake-ups", a line each.
  awk '$1 != "ended" { print $1, $2, $3 }' <<<"$threads" | sort -n | cut -d' ' -f2- \
    >"$OUT/threads-$n"
  # accounts, signed in, PSS, RSS, anonymous (KiB), CPU ms, wake-ups, the voluntary ones,
  # threads ended meanwhile, requests
  echo "$n $signed $(memory_kib "$larkspur")" \
    "$(((ticks_after - ticks_before) * 1000 / $(getconf CLK_TCK))) $wakeups $ended" \
    "$((requests_after - requests_before))" >>"$OUT/results"
}

for n in "${COUNTS[@]}"; do
  echo "running the tray program with $n account(s), a span of $SPAN s ..." >&2
  (measure_accounts "$n")
done

awk -v span="$SPAN" -v out="$OUT" '
  function mib(k) { return sprintf("%.1f", k / 1024) }
  { n[NR] = $1; signed[NR] = $2; pss[NR] = $3; rss[NR] = $4; own[NR] = $5; cpu[NR] = $6
    woke[NR] = $7; vol[NR] = $8; ended[NR] = $9; req[NR] = $10
    # Each account is polled every 10 s, one request a poll while nothing new comes.
    polled[NR] = req[NR] * 10 / span }
  END {
    printf "%-8s %6s %6s %6s %6s %6s %5s %8s %9s %8s\n", "accounts", "signed", "polled", "PSS",
      "RSS", "anon", "CPU", "wake-ups", "voluntary", "requests"
    printf "%-8s %6s %6s %6s %6s %6s %5s\n", "", "in", "(est.)", "MiB", "MiB", "MiB", "ms"
    for (i = 1; i <= NR; i++) {
      printf "%-8d %6d %6.1f %6s %6s %6s %5d %8d %9d %8d\n", n[i], signed[i], polled[i], mib(pss[i]),
        mib(rss[i]), mib(own[i]), cpu[i], woke[i], vol[i], req[i]
      if (signed[i] < n[i] || polled[i] < 0.75 * n[i]) {
        printf "  FEWER ACCOUNTS THAN STORED: %d of %d signed in, about %.1f polled\n", signed[i],
          n[i], polled[i]
        fewer = 1
      }
      line = ""
      while ((getline thread < (out "/threads-" n[i])) > 0) {
        split(thread, f, " ")
        line = line (line == "" ? "" : ", ") f[1] " " f[2]
      }
      print "  by thread: " line
      if (ended[i]) printf "  %d thread(s) ended during the span: their wake-ups not counted\n", ended[i]
    }
    printf "over %d s each; polled (est.) is requests / polls an account makes in that time\n", span
    d = n[NR] - n[1]
    extraReq = (req[NR] - req[1]) / d
    perRequest = req[1] ? woke[1] / req[1] : 0
    volPerRequest = req[1] ? vol[1] / req[1] : 0
    printf "each extra account ((%d accounts - %d) / %d):\n", n[NR], n[1], d
    printf "  memory    anon %+.2f MiB (goal: at most 2 MiB), PSS %+.2f MiB, RSS %+.2f MiB\n",
      (own[NR] - own[1]) / d / 1024, (pss[NR] - pss[1]) / d / 1024, (rss[NR] - rss[1]) / d / 1024
    printf "  CPU       %+.0f ms\n", (cpu[NR] - cpu[1]) / d
    printf "  requests  %+.1f\n", extraReq
    printf "  wake-ups  %+.1f, voluntary %+.1f (goal: no more than its polls bring; with %d\n",
      (woke[NR] - woke[1]) / d, (vol[NR] - vol[1]) / d, n[1]
    printf "            account(s) %.1f a request, voluntary %.1f: about %+.0f and %+.0f)\n",
      perRequest, volPerRequest, extraReq * perRequest, extraReq * volPerRequest
    print "  (the wake-ups that are not voluntary are the busy machine preempting the program)"
    if (fewer) print "  not yet what each account costs: fewer accounts were polled than stored"
  }' "$OUT/results"
