#!/usr/bin/env bash
# Start-up cost of the console program: `orvek-ziru --version` and `help`,
# wall time and peak memory per run, against the targets of 5 ms and 10 MB.
# Usage: bench/compare/startup.sh [build folder]   (default: build/bench)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/bench}"
exe="$build/console/orvek-ziru"
if [ ! -x "$exe" ]; then
  echo "startup: $exe not built (scripts/bench builds it)" >&2
  exit 1
fi
runs=50
status=0
for args in "--version" "help"; do
  best_us="" ; worst_kb=0 ; total_us=0
  for _ in $(seq "$runs"); do
    # time -v's wall clock is too coarse (10 ms): time a plain run with the
    # clock, and read the peak memory from a second run under time -v.
    start=$(date +%s%N)
    "$exe" $args >/dev/null
    end=$(date +%s%N)
    report=$(/usr/bin/time -v "$exe" $args 2>&1 >/dev/null)
    us=$(( (end - start) / 1000 ))
    kb=$(printf '%s\n' "$report" | awk -F': ' '/Maximum resident set size/ {print $2}')
    total_us=$(( total_us + us ))
    if [ -z "$best_us" ] || [ "$us" -lt "$best_us" ]; then best_us=$us; fi
    if [ "$kb" -gt "$worst_kb" ]; then worst_kb=$kb; fi
  done
  mean_us=$(( total_us / runs ))
  # The clock includes the shell's fork and exec, so this slightly overstates the program's own time.
  printf 'orvek-ziru %-9s  wall mean %d.%03d ms  best %d.%03d ms  peak RSS %d KB\n' \
    "$args" $((mean_us / 1000)) $((mean_us % 1000)) $((best_us / 1000)) $((best_us % 1000)) "$worst_kb"
  if [ "$mean_us" -gt 5000 ]; then
    echo "  over the 5 ms target" >&2
    status=1
  fi
  if [ "$worst_kb" -gt 10240 ]; then
    echo "  over the 10 MB target" >&2
    status=1
  fi
done
if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 5 -N "$exe --version" "$exe help"
fi
exit $status
