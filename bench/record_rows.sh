#!/usr/bin/env bash
# The per-row cost of the production record: record_bench three times against a SQLite file
# and a PostgreSQL server of its own (a temporary cluster, run as nobody when this runs as
# root, ended by its pid; the SQLite files in the same folder, removed at the end). Prints
# each run's figures and the load average.
# Usage: bench/record_rows.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bench=$build/bin/record_bench
[[ -x $bench ]] || bench=$build/bench/record_bench
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
dir=$(mktemp -d /tmp/zentor-pg-bench.XXXXXX)
as_owner() { if [[ $(id -u) -eq 0 ]]; then runuser -u nobody -- "$@"; else "$@"; fi; }
[[ $(id -u) -eq 0 ]] && chown nobody "$dir"
cleanup() {
  if [[ -f $dir/data/postmaster.pid ]]; then
    pid=$(head -1 "$dir/data/postmaster.pid")
    kill -QUIT "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
as_owner "$pgbin/initdb" -D "$dir/data" -A trust -U zentor -E UTF8 --locale=C >/dev/null
as_owner "$pgbin/pg_ctl" start -w -s -D "$dir/data" -l "$dir/server.log" \
  -o "-k $dir -c listen_addresses=127.0.0.1 -p 55432" >/dev/null
export ZENTOR_BENCH_POSTGRES="postgresql://zentor@127.0.0.1:55432/postgres"
for run in 1 2 3; do
  echo "run $run, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  TMPDIR="$dir" "$bench" --benchmark_format=console 2>&1 | grep -E '^BM_'
done
