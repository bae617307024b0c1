#!/usr/bin/env bash
# The cost of an exchange for zentorctl under Wine against the Linux build, both on the same
# zentor-sim. `zentorctl logs` reads 60 kB of device log in some 30 exchanges; the simulator's
# transcript times each reply it sends and the tool's next request, so each gap is one round
# trip as the tool lives it (reply on the line, read and checked, next request written),
# without the program's start-up. The first exchange of every run is an identify. Prints, for
# each build, the median gap over RUNS runs and the median identify gap, the load average,
# and hyperfine's whole-process times of `identify` when hyperfine is there.
# With COMMAND=read the runs are `zentorctl read --json` instead: an identify and the
# configuration read right after it, with no file opened in between, so the gap after the
# identify is the identify round trip alone (after an identify, `logs` creates its output
# file, which costs far more under Wine than on Linux).
# With BAUD=115200 the simulator is paced at the device's line rate: each gap then also holds
# the bytes of the reply and of the next request on the line, as with a real device.
# Then identify_rounds, built for both, times 2000 back-to-back identify round trips (request
# written to reply checked) with each build, PAIRS times (default 9) in turn, and prints the
# ratio of the medians over all runs of each build.
# With CPUS=split the simulator runs on processor 0 and the programs and the Wine server on
# processor 1, as a device has a processor of its own; with CPUS=1 all of them run on
# processor 1. Without CPUS the scheduler places them, run by run.
# Needs build/ and build-win/ as scripts/ci-windows makes them, with the identify_rounds
# target built in each.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-9}
COMMAND=${COMMAND:-logs}
ROOT=$PWD
PIN=() SIM_PIN=()
case ${CPUS:-} in
  1) PIN=(taskset -c 1) SIM_PIN=(taskset -c 1) ;;
  split) PIN=(taskset -c 1) SIM_PIN=(taskset -c 0) ;;
esac
export WINEPREFIX=$ROOT/build-win/wineprefix WINEDEBUG=-all LANG=C.UTF-8
export WINEDLLOVERRIDES="mscoree=;mshtml="
WORK=$(mktemp -d)
LINK=$WORK/zentor.tty
${SIM_PIN[@]+"${SIM_PIN[@]}"} "$ROOT/build/bin/zentor-sim" --link "$LINK" --transcript "$WORK/transcript.txt" --log-size 60000 \
  --log0-size 10 ${BAUD:+--baud "$BAUD"} > /dev/null 2>&1 &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null; wait $SIM_PID 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 200); do [[ -e $LINK ]] && break; sleep 0.05; done
ln -sfn "$LINK" "$WINEPREFIX/dosdevices/com5"
${PIN[@]+"${PIN[@]}"} wineserver -p >/dev/null 2>&1 || true

# The median of the numbers on standard input, one a line.
middle() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Median, in ms, of the gaps between a reply (TX) and the request after it (RX); with
# "identify", only the gaps after identify replies.
median_gap() {
  awk -v only="$1" '$3 == "RX" { if (sent && (only == "" || cls == "10")) print $1 - sent; sent = 0; cls = $4 }
                    $3 == "TX" { sent = $1 }' "$WORK/transcript.txt" | middle
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

: > "$WORK/transcript.txt"
# The command's arguments after --port PORT, for the Linux and the Windows build.
case $COMMAND in
  logs) linux_args=(-o "$WORK/linux.log"); win_args=(-o "$WORK/win.log") ;;
  read) linux_args=(--json); win_args=(--json) ;;
  *) echo "windows_roundtrip.sh: COMMAND is logs or read" >&2; exit 2 ;;
esac
for _ in $(seq "$RUNS"); do
  ${PIN[@]+"${PIN[@]}"} "$ROOT/build/bin/zentorctl" "$COMMAND" --port "$LINK" "${linux_args[@]}" > /dev/null 2>&1
done
linux=$(median_gap ""); linux_id=$(median_gap identify)
: > "$WORK/transcript.txt"
for _ in $(seq "$RUNS"); do
  ${PIN[@]+"${PIN[@]}"} "$ROOT/build-win/wine-run" "$ROOT/build-win/bin/zentorctl.exe" "$COMMAND" --port COM5 "${win_args[@]}" \
    > /dev/null 2>&1
done
wine=$(median_gap ""); wine_id=$(median_gap identify)
echo "exchange round trip, median over $RUNS runs: Linux $linux ms, Wine $wine ms (ratio $(ratio "$wine" "$linux"))"
echo "after identify only:                        Linux $linux_id ms, Wine $wine_id ms (ratio $(ratio "$wine_id" "$linux_id"))"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# Back-to-back identify round trips, PAIRS runs of each build in turn. Where the scheduler
# puts the simulator, the Wine server and the program moves a run's median by a factor of up
# to three either way, so the figure is the ratio of the medians over all runs of each build.
rounds_median() {
  local out
  out=$("$@" 2000) || { echo "windows_roundtrip.sh: exit code $? from: $*" >&2; return 1; }
  sed -n 's/.*median \([0-9.]*\) us.*/\1/p' <<<"$out"
}
linux_runs=() wine_runs=()
for _ in $(seq "${PAIRS:-9}"); do
  linux_runs+=("$(rounds_median ${PIN[@]+"${PIN[@]}"} "$ROOT/build/bin/identify_rounds" "$LINK")")
  wine_runs+=("$(rounds_median ${PIN[@]+"${PIN[@]}"} "$ROOT/build-win/wine-run" "$ROOT/build-win/bin/identify_rounds.exe" COM5)")
done
linux=$(printf '%s\n' "${linux_runs[@]}" | middle)
wine=$(printf '%s\n' "${wine_runs[@]}" | middle)
echo "identify round trip, medians of 2000 each, Linux runs (us): ${linux_runs[*]}"
echo "                                          Wine runs (us):  ${wine_runs[*]}"
echo "identify round trip, median over the runs: Linux $linux us, Wine $wine us (ratio $(ratio "$wine" "$linux"))"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if command -v hyperfine > /dev/null; then
  hyperfine -N --warmup 2 --runs "$RUNS" \
    "$ROOT/build/bin/zentorctl identify --port $LINK" \
    "$ROOT/build-win/wine-run $ROOT/build-win/bin/zentorctl.exe identify --port COM5" 2>&1 |
    grep -E "Benchmark|Time|Range"
fi
