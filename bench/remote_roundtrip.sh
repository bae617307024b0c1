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
dir=$(mktemp -d)
sim_pid= ser_pid=
cleanup() {
  [[ -n $ser_pid ]] && kill "$ser_pid" 2>/dev/null || true
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
"$BUILD/bin/zentor-sim" --model QV740XR --link "$dir/sim.link" >"$dir/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [[ -e $dir/sim.link ]] && break; sleep 0.1; done
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
for delay in true false; do
  rfc=$(free_port) raw=$(free_port)
  cat >"$dir/ser2net.yaml" <<YAML
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc
  connector: serialdev,$dir/sim.link,115200n81,local
  options:
    chardelay: $delay
connection: &raw
  accepter: tcp,127.0.0.1,$raw
  connector: serialdev,$dir/sim.link,115200n81,local
  options:
    chardelay: $delay
YAML
  /usr/sbin/ser2net -n -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.out" 2>&1 &
  ser_pid=$!
  sleep 1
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
