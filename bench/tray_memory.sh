#!/usr/bin/env bash
# The tray program's memory as a user runs it: signed in to a sandbox, polling, after its first
# popup, under Xvfb with a tray host; against the smallest Qt tray program with a menu on the
# same server, each measured while it runs alone. Prints both proportional set sizes (PSS),
# their ratio, the time from start to the first popup and where the memory goes.
# Also prints the memory of a bare program with the same network stack (libcurl with OpenSSL,
# after one HTTPS answer): the floor under the tray program's network part.
#   bench/tray_memory.sh [build-dir]     (default: build; needs larkspur, quillory-sandbox,
#                                         bench_minimal_tray, bench_network_floor and
#                                         bench_store_token built)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
source "$ROOT/bench/tray_session.sh"
tray_session "$(realpath "${1:-build}")" "$(realpath "${1:-build}")/bench-tray-memory"

pss_kib() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

export QUILLORY_SANDBOX_JSON=$RUN/sandbox/sandbox.json
# A real deployment verifies the service against the system's trust store, whose roots the
# program then holds in memory: the sandbox's own CA is added to those.
CA_FILE=$RUN/trust.pem
cat /etc/ssl/certs/ca-certificates.crt "$(field ca_file)" >"$CA_FILE" 2>/dev/null ||
  cp "$(field ca_file)" "$CA_FILE"
# The program in a directory of its own, with its deployment file and settings beside it.
tray_program "$CA_FILE"

# Signed in beforehand, in the run's own user directories: the program starts signed in.
export XDG_CONFIG_HOME=$RUN/home/config XDG_DATA_HOME=$RUN/home/data QUILLORY_KEY_SOURCE=file
"$BUILD/bench/bench_store_token" >/dev/null
# The same three tweets each run, in the scripts of the sandbox's authors: which fonts the popup
# loads (a CJK face alone is about 3 MiB) must not change between runs.
tweet() {
  local answer
  answer=$(admin tweets --data-urlencode "user=$(field user)" --data-urlencode "author=$1" \
    --data-urlencode "text=$2")
  [[ $answer == *'"made":1'* ]] || { echo "the sandbox made no tweet by $1: $answer" >&2; exit 1; }
}
tweet sam_o_neill "<script>alert('not really')</script> & friends http://example.com/a?b=c&d=e"
tweet zoe_mueller "Das Wetter in Zürich ist heute herrlich #café"
tweet yuki_tanaka "今日はとても良い天気です https://example.jp/記事 #東京"

tray_display

start=$(date +%s%N)
"$RUN/program/larkspur" >"$RUN/larkspur.log" 2>&1 &
pids+=($!)
LARKSPUR=${pids[-1]}
wait_for 60 popup_shown || { echo "no popup" >&2; cat "$RUN/larkspur.log" >&2; exit 1; }
popup_ms=$((($(date +%s%N) - start) / 1000000))
sleep 5 # the popup fades in and the first poll runs
larkspur_kib=$(pss_kib "$LARKSPUR")
# Where the tray program's memory goes: PSS per mapping, the largest first.
top_mappings() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]" }
       /^Pss:/ { pss[name] += $2 }
       END { for (n in pss) printf "%8.1f MiB  %s\n", pss[n] / 1024, n }' "/proc/$1/smaps" |
    sort -rn | awk -v n="$2" 'NR <= n' # reads to the end: no broken pipe under pipefail
}
tray_mappings=$(top_mappings "$LARKSPUR" 12)
# Each program alone: shared libraries mapped by both would otherwise be split between them.
kill -TERM "$LARKSPUR"
wait "$LARKSPUR" 2>/dev/null || true

# Starts a program, waits for its "ready" and five seconds more, and leaves its PSS in kib and
# its largest mappings in mappings; the program is then ended.
measure_alone() {
  local log=$RUN/$1.log
  shift
  "$@" >"$log" 2>&1 &
  pids+=($!)
  local pid=${pids[-1]}
  wait_for 30 grep -qs ready "$log" || { echo "$* did not start" >&2; cat "$log" >&2; exit 1; }
  sleep 5
  kib=$(pss_kib "$pid")
  mappings=$(top_mappings "$pid" 6)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
}
measure_alone minimal "$BUILD/bench/bench_minimal_tray"
minimal_kib=$kib
minimal_mappings=$mappings
measure_alone network "$BUILD/bench/bench_network_floor" "$BASE_URL/" "$CA_FILE"
network_kib=$kib

echo "tray program PSS:        $(mib "$larkspur_kib") MiB"
echo "minimal tray program PSS: $(mib "$minimal_kib") MiB"
echo "ratio:                    $(awk -v a="$larkspur_kib" -v b="$minimal_kib" 'BEGIN { printf "%.2f", a / b }') (goal: at most 1.3)"
echo "start to first popup:     $popup_ms ms"
echo "libcurl and OpenSSL alone: $(mib "$network_kib") MiB (a bare program after one HTTPS answer)"
echo "largest parts of the tray program:"
echo "$tray_mappings"
echo "largest parts of the minimal tray program:"
echo "$minimal_mappings"
if ldd "$RUN/program/larkspur" | grep -i webengine >/dev/null; then
  echo "the tray program links Qt WebEngine"
fi
