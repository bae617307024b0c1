#!/usr/bin/env bash
# Four devices at once against one: a 256 KiB firmware installed with `zentorctl firmware
# --reload` on four simulators paced at 115200 baud (--all) and on one of them (--port).
# Prints the medians of three runs each (hyperfine), their ratio and the load average.
# Usage: bench/parallel_firmware.sh [BUILD_DIR]   (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 2; }
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/firmware"
head -c $((256 * 1024)) /dev/urandom > "$work/image"
digest=$(md5sum "$work/image" | cut -d' ' -f1 | tr a-f A-F)
mv "$work/image" "$work/firmware/QV740XR_25_${digest}.bin"

links=()
for i in 1 2 3 4; do
  "$bin/zentor-sim" --model QV740XR --firmware 23 --baud 115200 --reboot-delay 50 \
    --link "$work/dev$i.link" >"$work/sim$i.out" 2>&1 &
  pids+=($!)
  links+=("$work/dev$i.link")
done
ports=$(IFS=:; echo "${links[*]}")

# Before each run: every simulator is back from the last restart and answers.
cat >"$work/ready.sh" <<READY
for link in ${links[*]}; do
  for try in \$(seq 1 100); do
    ZENTOR_SERIAL_PORTS= "$bin/zentorctl" identify --port "\$link" >/dev/null 2>&1 && break
    sleep 0.1
  done
done
READY

cd "$work"
export ZENTOR_SERIAL_PORTS="$ports"
hyperfine --runs 3 --prepare "bash $work/ready.sh" --export-json "$work/result.json" \
  --command-name one "$bin/zentorctl firmware --reload --port ${links[0]}" \
  --command-name four "$bin/zentorctl firmware --reload --all"
python3 - "$work/result.json" <<'PY'
import json, os, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
one, four = results["one"]["median"], results["four"]["median"]
print(f"one device: median {one:.2f} s; four devices: median {four:.2f} s; ratio {four / one:.3f}")
print("load average: %.2f %.2f %.2f" % os.getloadavg())
PY
