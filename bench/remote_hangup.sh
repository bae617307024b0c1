#!/usr/bin/env bash
# How long zentorctl takes to end once ser2net goes away in the middle of an exchange: a
# simulator that answers the configuration read 2 s late, `zentorctl read` through ser2net
# (RFC 2217, then raw), ser2net stopped 0.7 s into the wait; the time from the stop to
# zentorctl's exit (code 4 expected), RUNS times each (default 3).
# Usage: bench/remote_hangup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=$(realpath "${1:-build}")
RUNS=${2:-3}
. "$(dirname "$0")/ser2net_common.sh"
start_sim --fault delay:class=0x70:ms=2000
rfc=$(free_port) raw=$(free_port)
write_ser2net_config "$rfc" "$raw"
start_ser2net
for port in "rfc2217://127.0.0.1:$rfc" "socket://127.0.0.1:$raw"; do
  for run in $(seq "$RUNS"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    "$BUILD/bin/zentorctl" read --port "$port" >/dev/null 2>"$dir/err" &
    ctl=$!
    sleep 0.7
    t0=$(date +%s%N)
    kill "$ser_pid"
    code=0; wait "$ctl" || code=$?
    t1=$(date +%s%N)
    wait "$ser_pid" 2>/dev/null || true
    printf '%-28s run %d: exit %d, %d ms after ser2net stopped (load %s)\n' "$port" "$run" "$code" \
      $(( (t1 - t0) / 1000000 )) "$load"
    start_ser2net
    sleep 2  # the simulator's late answer to the read is drained before the next run
  done
done
