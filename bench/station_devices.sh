#!/usr/bin/env bash
# One station configuring eight simulators at once against one simulator alone: the time
# from the station's start to its end (write, read-back, no firmware; --count ends it), for
# one device and for eight, RUNS times each (default 3), medians and their ratio. Each
# simulator is ended by its pid.
# Usage: bench/station_devices.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
runs=${RUNS:-3}
work=$(mktemp -d /tmp/zentor-station-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
echo '{"frequencyKHz": 700000}' > "$work/config.json"

# Milliseconds for one station run over n fresh simulators.
station_ms() {
  local n=$1 ports="" i t0 t1
  pids=()
  for i in $(seq "$n"); do
    "$build/bin/zentor-sim" --link "$work/d$i" --model QV740XR --firmware 23 >/dev/null 2>&1 &
    pids+=($!)
    ports+=":$work/d$i"
  done
  for i in $(seq "$n"); do
    for _ in $(seq 100); do [[ -e $work/d$i ]] && break; sleep 0.05; done
  done
  t0=$(date +%s%N)
  ZENTOR_SERIAL_PORTS=${ports#:} "$build/bin/zentorctl" station --config "$work/config.json" \
    --count "$n" --record "$work/record.db" >/dev/null 2>&1
  t1=$(date +%s%N)
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
  rm -f "$work"/d*
  echo $(( (t1 - t0) / 1000000 ))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

one=() eight=()
for _ in $(seq "$runs"); do
  one+=("$(station_ms 1)")
  eight+=("$(station_ms 8)")
done
m1=$(printf '%s\n' "${one[@]}" | median)
m8=$(printf '%s\n' "${eight[@]}" | median)
echo "station, $runs runs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  one simulator:    $m1 ms (runs: ${one[*]})"
echo "  eight simulators: $m8 ms (runs: ${eight[*]})"
awk -v a="$m8" -v b="$m1" 'BEGIN {printf "  ratio: %.2f (target at most 1.2)\n", a / b}'
