#!/usr/bin/env bash
# Start-up cost of the console program: `orvek-ziru --version` and `help`,
# wall time and peak memory against the targets of 5 ms and 10 MB. A program
# that does nothing (/bin/true) is timed the same way: on a virtual machine
# creating any process costs a few milliseconds, and that floor is shown.
# Usage: bench/compare/startup.sh [build folder]   (default: build/bench)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/bench}"
exe="$build/console/orvek-ziru"
if [ ! -x "$exe" ]; then
  echo "startup: $exe not built (scripts/bench builds it)" >&2
  exit 1
fi
command -v hyperfine >/dev/null || { echo "startup: hyperfine not installed (scripts/setup installs it)" >&2; exit 1; }

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
hyperfine -N --warmup 20 --runs 300 --export-json "$report" \
  /bin/true "$exe --version" "$exe help" >/dev/null

status=0
while IFS=$'\t' read -r command median mean; do
  line=$(printf '%-34s wall median %6.3f ms  mean %6.3f ms' "$command" "$median" "$mean")
  case "$command" in
    /bin/true) echo "$line  (floor)" ;;
    *)
      kb=$(/usr/bin/time -v $command 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
      echo "$line  peak RSS ${kb} KB  ($(awk -v m="$median" -v k="$kb" 'BEGIN { printf "%.2fx of 5 ms, %.2fx of 10 MB", m / 5.0, k / 10240 }'))"
      if awk -v m="$median" 'BEGIN { exit !(m > 5.0) }'; then echo "  over the 5 ms target" >&2; status=1; fi
      if [ "$kb" -gt 10240 ]; then echo "  over the 10 MB target" >&2; status=1; fi
      ;;
  esac
done < <(python3 -c '
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    t = r["times"]
    print("%s\t%.3f\t%.3f" % (r["command"], statistics.median(t) * 1000, r["mean"] * 1000))
' "$report")
exit $status
