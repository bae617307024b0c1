#!/usr/bin/env bash
# The identify round trip through ser2net on the loopback (RFC 2217 and raw TCP) against the
# local pseudo-terminal of the same simulator: identify_rounds on each, RUNS times (default 3),
# with the load average before each run. ser2net's character delay (it holds serial data up to
# a few milliseconds to send it in fewer packets) is measured on and off.
# Usage: bench/remote_roundtrip.sh [BUILD_DIR] [RUNS] [ROUNDS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-3}
ROUNDS=${3:-300}
. "$(dirname "$0")/ser2net_common.sh"
start_sim
for delay in true false; do
  rfc=$(free_port) raw=$(free_port)
  write_ser2net_config "$rfc" "$raw" "$delay"
  start_ser2net
  echo "ser2net chardelay: $delay"
  for run in $(seq "$RUNS"); do
    echo "  run $run, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    for port in "$dir/sim.link" "rfc2217://127.0.0.1:$rfc" "socket://127.0.0.1:$raw"; do
      name=$port; [[ $port == "$dir/sim.link" ]] && name="local pty"
      printf '    %-28s %s\n' "$name" "$("$BUILD/bin/identify_rounds" "$port" "$ROUNDS" | tail -1)"
    done
  done
  kill "$ser_pid"; wait "$ser_pid" 2>/dev/null || true; ser_pid=
done
