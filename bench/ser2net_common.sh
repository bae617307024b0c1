# Sourced by the benchmarks that reach a simulator through ser2net on the loopback: a work
# folder removed on exit with the processes started here, one simulator behind a symlink,
# free loopback ports and ser2net's configuration with an RFC 2217 and a raw accepter.
# Needs BUILD set to the build folder.
dir=$(mktemp -d)
sim_pid= ser_pid=
cleanup() {
  [[ -n $ser_pid ]] && kill "$ser_pid" 2>/dev/null || true
  [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# Starts zentor-sim with the given options behind $dir/sim.link and waits for the link.
start_sim() {
  "$BUILD/bin/zentor-sim" --model QV740XR "$@" --link "$dir/sim.link" >"$dir/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [[ -e $dir/sim.link ]] && break; sleep 0.1; done
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Writes $dir/ser2net.yaml: RFC 2217 on port $1, raw TCP on port $2, both to the simulator;
# with $3, ser2net's chardelay option set to it.
write_ser2net_config() {
  local options=
  [[ -n ${3:-} ]] && options=$'\n  options:\n    chardelay: '"$3"
  cat >"$dir/ser2net.yaml" <<YAML
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$1
  connector: serialdev,$dir/sim.link,115200n81,local$options
connection: &raw
  accepter: tcp,127.0.0.1,$2
  connector: serialdev,$dir/sim.link,115200n81,local$options
YAML
}

start_ser2net() { /usr/sbin/ser2net -n -c "$dir/ser2net.yaml" >"$dir/ser2net.out" 2>&1 & ser_pid=$!; sleep 1; }
