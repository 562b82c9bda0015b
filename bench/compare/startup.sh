#!/usr/bin/env bash
# Start-up cost of the console program: `orvek-ziru --version` and `help`,
# mean wall time and peak memory, against the targets of 5 ms and 10 MB, with
# a program that does nothing (/bin/true) timed the same way for comparison.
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

# Mean wall time in microseconds of `runs` starts of the command.
mean_us() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 / runs ))
}

base=$(mean_us /bin/true)
printf '%-22s wall mean %d.%03d ms\n' "/bin/true (baseline)" $((base / 1000)) $((base % 1000))
status=0
for args in "--version" "help"; do
  us=$(mean_us "$exe" "$args")
  # time -v's own wall clock is too coarse (10 ms); it is read for the peak memory only.
  kb=$(/usr/bin/time -v "$exe" "$args" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  printf '%-22s wall mean %d.%03d ms  (%d.%03d ms over baseline)  peak RSS %d KB\n' "orvek-ziru $args" \
    $((us / 1000)) $((us % 1000)) $(((us - base) / 1000)) $(((us - base) % 1000 < 0 ? 0 : (us - base) % 1000)) "$kb"
  if [ "$us" -gt 5000 ]; then echo "  over the 5 ms target" >&2; status=1; fi
  if [ "$kb" -gt 10240 ]; then echo "  over the 10 MB target" >&2; status=1; fi
done
if command -v hyperfine >/dev/null 2>&1; then
  hyperfine --warmup 5 -N "$exe --version" "$exe help"
fi
exit $status
