#!/usr/bin/env bash
# Whole-program check of the desktop tool on a virtual display against zentor-sim paced at
# 115200 baud: the tool connects and shows the page, an edit typed into the frequency box is
# written to the device, and after the device hangs up the tool returns to waiting. Measures
#   - the time from the hang-up (simulator ended) to the waiting state, over several
#     unplug / re-plug rounds (median, min, max), from the tool's ZENTOR_TRACE=1 lines;
#   - the CPU the connected, idle tool uses over 20 s (/proc/PID/stat);
#   - the time from the tool's start to its first connection, and its peak resident memory
#     (VmHWM) at the end.
#   bench/whole_program.sh [ROUNDS]        (default 7 rounds)
# Environment: BUILD_DIR (default build), JOBS, IDLE_SECONDS (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD_DIR:-build}
BIN=$ROOT/$BUILD/bin
ROUNDS=${1:-7}
IDLE_SECONDS=${IDLE_SECONDS:-20}
STEP_WAIT_S=30          # bound for every wait on the tool or the simulator
FREQ_EDIT_AT=(130 36)   # the frequency box, in window pixels (template font DejaVu Sans 8 pt)
NEW_FREQ=474500         # kHz; little-endian in the record: 84 3D 07 00

need() { command -v "$1" >/dev/null || { echo "whole_program: needs $1 (apt-get install $2)" >&2; exit 1; }; }
scripts/deps
need xdotool xdotool
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target zentor zentor-sim >/dev/null

TMP=$(mktemp -d "${TMPDIR:-/tmp}/zentor-bench.XXXXXX")
SIM_PID="" XVFB_PID="" TOOL_PID=""
cleanup() {
  for pid in "$TOOL_PID" "$SIM_PID" "$XVFB_PID"; do
    if [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$TMP"
}
trap cleanup EXIT

# Waits until command "$@" succeeds, polling every 20 ms, at most STEP_WAIT_S.
wait_until() {
  local what=$1; shift
  for _ in $(seq $((STEP_WAIT_S * 50))); do "$@" && return 0; sleep 0.02; done
  echo "whole_program: timed out waiting for $what" >&2
  exit 1
}
count_lines() { grep -c "$1" "$2" 2>/dev/null || true; }
more_lines() { [[ $(count_lines "$1" "$2") -gt $3 ]]; }
now() { date +%s.%N; }

exec 3>"$TMP/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$TMP/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
wait_until "Xvfb" test -s "$TMP/display"
DISPLAY=":$(head -n1 "$TMP/display")"
export DISPLAY

LINK=$TMP/zentor.tty
TRANSCRIPT=$TMP/transcript.txt
start_sim() {
  "$BIN/zentor-sim" --baud 115200 --link "$LINK" --transcript "$TRANSCRIPT" >>"$TMP/sim.log" 2>&1 &
  SIM_PID=$!
  wait_until "the simulator's link" test -L "$LINK"
}
stop_sim() {
  kill "$SIM_PID"
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=""
}

mkdir -p "$TMP/work/firmware"
start_sim
TRACE=$TMP/tool.log
launched=$(now)
(cd "$TMP/work" && ZENTOR_TRACE=1 ZENTOR_SERIAL_PORTS=$LINK exec "$BIN/zentor") 2>"$TRACE" &
TOOL_PID=$!
wait_until "the first connection" more_lines "state connected" "$TRACE" 0
echo "connected: $(grep -m1 'state connected' "$TRACE")"
first=$(grep -m1 'state connected' "$TRACE" | awk '{print $2}')
echo "start-up to connected: $(awk -v a="$launched" -v b="$first" 'BEGIN { printf "%d", (b - a) * 1000 }') ms"

# An edit: select the frequency box's text and type a new value; the page writes it about two
# seconds later.
WIN=$(xdotool search --sync --onlyvisible --name "^Zentor " | head -n1)
xdotool mousemove --window "$WIN" "${FREQ_EDIT_AT[@]}" click 1
xdotool key --window "$WIN" ctrl+a
xdotool type --window "$WIN" "$NEW_FREQ"
wait_until "the edit's write" grep -q "RX 50 ok .*payload: .*84 3D 07 00" "$TRANSCRIPT"
echo "edit written: CMD_WRITE_CONFIG carries frequency $NEW_FREQ kHz"

# CPU of the connected, idle tool.
ticks() { awk '{print $14 + $15}' "/proc/$TOOL_PID/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); s0=$(now)
sleep "$IDLE_SECONDS"
t1=$(ticks); s1=$(now)
cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
  'BEGIN { printf "%.2f", (b - a) / hz / (s1 - s0) * 100 }')
echo "idle CPU over ${IDLE_SECONDS} s: ${cpu} % of one core"

# Hang-up rounds: end the simulator (the device vanishes), wait for the waiting state,
# then plug a new one in and wait for the connection.
delays=()
for round in $(seq "$ROUNDS"); do
  waits=$(count_lines "state waiting" "$TRACE")
  connects=$(count_lines "state connected" "$TRACE")
  # The watch timer's first check comes 1000 ms after a connection, every 100 ms after it:
  # hang up once the connection has settled, at a different point of the poll cycle each round.
  sleep "1.$((2 + RANDOM % 8))"
  hangup=$(now)
  stop_sim
  wait_until "the waiting state" more_lines "state waiting" "$TRACE" "$waits"
  seen=$(grep "state waiting" "$TRACE" | tail -n1 | awk '{print $2}')
  ms=$(awk -v a="$hangup" -v b="$seen" 'BEGIN { printf "%d", (b - a) * 1000 }')
  delays+=("$ms")
  echo "round $round: hang-up to waiting ${ms} ms"
  start_sim
  wait_until "the reconnection" more_lines "state connected" "$TRACE" "$connects"
done
sorted=$(printf '%s\n' "${delays[@]}" | sort -n)
median=$(echo "$sorted" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')
echo "hang-up to waiting: median ${median} ms, min $(echo "$sorted" | head -n1) ms, max $(echo "$sorted" | tail -n1) ms over $ROUNDS rounds"
echo "peak resident memory of the tool: $(awk '/VmHWM/ {print $2, $3}' "/proc/$TOOL_PID/status")"
