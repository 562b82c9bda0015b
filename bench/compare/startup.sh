#!/usr/bin/env bash
# Start-up cost of the console program: `orvek-ziru --version` and `help`
# against a program that does nothing (/bin/true) timed in the same run,
# commands interleaved, on all cores and pinned to two (`taskset -c 0,1`).
# Goals: at most 1.5x the floor's median wall time (on a virtual machine
# creating any process costs a few milliseconds, which the floor shows), at
# most 5 ms, and at most 10 MB peak memory.
# Usage: bench/compare/startup.sh [build folder]   (default: build/bench)
# Exits 1 when a goal is missed, after printing every figure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/bench}"
exe="$build/console/orvek-ziru"
if [ ! -x "$exe" ]; then
  echo "startup: $exe not built (scripts/bench builds it)" >&2
  exit 1
fi
command -v hyperfine >/dev/null || { echo "startup: hyperfine not installed (scripts/setup installs it)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# run LABEL [PREFIX...]: six rounds of the three commands under PREFIX, pooled.
run() {
  local label="$1"
  shift
  rm -f "$work"/*.json
  for round in 1 2 3 4 5 6; do
    "$@" hyperfine -N --style none --warmup 5 --runs 50 --export-json "$work/$round.json" \
      /bin/true "$exe --version" "$exe help" >/dev/null 2>&1
  done
  python3 "$root/bench/compare/ratio.py" 1.5 "$label" "$work"/*.json || status=1
  # The fixed 5 ms target, on the same medians.
  python3 - "$label" "$work"/*.json <<'PY' || status=1
import json, statistics, sys
missed = False
times = {}
for report in sys.argv[2:]:
    for r in json.load(open(report))["results"][1:]:
        times.setdefault(r["command"], []).extend(r["times"])
for command, runs in times.items():
    ms = statistics.median(runs) * 1000
    ok = ms <= 5.0
    missed = missed or not ok
    print(f"{sys.argv[1]} {command}: {ms:.1f} ms (goal <= 5 ms) {'ok' if ok else 'MISSED'}")
sys.exit(1 if missed else 0)
PY
}

run "startup, all cores:"
run "startup, 2 cores:" taskset -c 0,1

for args in --version help; do
  kb=$(/usr/bin/time -v "$exe" $args 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  verdict=ok
  if [ "$kb" -gt 10240 ]; then verdict=MISSED; status=1; fi
  echo "startup $exe $args: peak RSS $kb KB (goal <= 10240 KB) $verdict"
done
exit $status
