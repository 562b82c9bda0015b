#!/usr/bin/env bash
# Start-up cost of the console program: `orvek-ziru --version` and `help`
# against a program that does nothing (/bin/true) timed in the same run,
# commands interleaved, on all cores and pinned to two (`taskset -c 0,1`).
# Goals: at most 1.5x the floor's median wall time (on a virtual machine
# creating any process costs a few milliseconds, which the floor shows) and
# at most 3x its peak memory (the median of five runs of each): a start that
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
}

run "startup, all cores:"
run "startup, 2 cores:" taskset -c 0,1

# Median peak resident set (KB) of five runs of a command.
peak_kb() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1
  done | sort -n | sed -n 3p
}
floor_kb=$(peak_kb /bin/true)
for args in --version help; do
  kb=$(peak_kb "$exe" $args)
  ratio=$(awk -v a="$kb" -v b="$floor_kb" 'BEGIN { printf "%.2f", a / b }')
  verdict=ok
  if ! awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }'; then verdict=MISSED; status=1; fi
  echo "startup $exe $args: peak memory ours $kb KB / /bin/true $floor_kb KB = ${ratio}x (goal <= 3x) $verdict"
done
exit $status
