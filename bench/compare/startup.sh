#!/usr/bin/env bash
# Start-up cost of the console program: `orvek-ziru --version` and `help`
# against a program that does nothing (/bin/true) timed in the same run,
# the commands taking turns run by run, on all cores and pinned to two
# (`taskset -c 0,1`); each ratio is the median of the rounds' ratios.
# Goals: at most 1.5x the floor's wall time (on a virtual machine
# creating any process costs a few milliseconds, which the floor shows) and
# at most 3x its peak memory (five rounds of each, on all cores): a start that
# maps more than that loads what these commands never use (an index, the
# grammars), the same loading that every other command then waits for. The
# milliseconds and kilobytes themselves are printed as information.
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
[ -x /usr/bin/time ] || { echo "startup: /usr/bin/time not installed (scripts/setup installs time)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

pairs="$root/bench/compare/pairs.py"

# run LABEL [PREFIX...]: the three commands under PREFIX taking turns run by
# run; each ratio is the median of the rounds' ratios.
run() {
  local label="$1"
  shift
  "$@" python3 "$pairs" run --warmup 5 --runs 300 --peak-runs 5 "$work/runs.json" \
    /bin/true "$exe --version" "$exe help"
  python3 "$pairs" verdict 1.5 "$label" "$work/runs.json" || status=1
}

run "startup, all cores:"
# The peak memory of the runs on all cores (five rounds of each).
cp "$work/runs.json" "$work/all.json"
run "startup, 2 cores:" taskset -c 0,1

floor_kb=$(python3 "$pairs" median --peak "$work/all.json" 0)
i=1
for args in --version help; do
  kb=$(python3 "$pairs" median --peak "$work/all.json" $i)
  ratio=$(awk -v r="$(python3 "$pairs" ratio --peak "$work/all.json" $i 0)" 'BEGIN { printf "%.2f", r }')
  verdict=ok
  if ! awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }'; then verdict=MISSED; status=1; fi
  echo "startup $exe $args: peak memory ours $kb KB / /bin/true $floor_kb KB = ${ratio}x (goal <= 3x) $verdict"
  i=$((i + 1))
done
exit $status
