#!/usr/bin/env bash
# `orvek-ziru symbols <folder>` (the command people run) against
# `ctags -R --languages=Python` on the same Python tree (default: the standard
# library of the python3 on PATH), the two taking turns run by run: wall time
# on all cores and on two, and peak memory, each judged as the median of the
# rounds' ratios ours/ctags against its target.
# Usage: symbols_vs_ctags.sh BUILD_DIR [TREE]
# Exits 1 when a target is missed (after printing every figure).
set -euo pipefail
build="${1:?build folder}"
tree="${2:-$(python3 -c 'import os; print(os.path.dirname(os.__file__))')}"
exe="$build/console/orvek-ziru"
[ -x "$exe" ] || { echo "missing $exe (scripts/bench builds it)" >&2; exit 1; }
command -v ctags >/dev/null || { echo "ctags not installed (universal-ctags)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not installed (scripts/setup installs time)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
status=0

pairs="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pairs.py"

# pair OURS THEIRS: the two taking turns run by run (peak memory in the
# first three rounds), into $work/runs.json.
pair() {
  python3 "$pairs" run --warmup 1 --runs "${RUNS:-7}" --peak-runs 3 "$work/runs.json" "$1" "$2"
}

# check NAME OURS THEIRS RATIO LIMIT UNIT: prints the pair's medians and the
# median of the rounds' ratios against the limit.
check() {
  local ratio verdict
  ratio=$(awk -v r="$4" 'BEGIN { printf "%.2f", r }')
  if awk -v r="$ratio" -v l="$5" 'BEGIN { exit !(r <= l) }'; then verdict="ok"; else verdict="MISSED"; status=1; fi
  printf '%-28s ours %10s %s  ctags %10s %s  ratio %5sx  (target <= %sx) %s\n' "$1" "$2" "$6" "$3" "$6" "$ratio" "$5" "$verdict"
}

# judge NAME LIMIT [--peak]: the last pair's figure against the limit.
judge() {
  local unit=s
  [ "${3:-}" = --peak ] && unit=KB
  check "$1" "$(python3 "$pairs" median ${3:-} "$work/runs.json" 0)" "$(python3 "$pairs" median ${3:-} "$work/runs.json" 1)" \
    "$(python3 "$pairs" ratio ${3:-} "$work/runs.json" 0 1)" "$2" "$unit"
}

# A copy outside any git work tree: `symbols <folder>` walks the enclosing
# work tree with its ignore rules, and an installed library often sits in an
# ignored folder of one (a version manager's checkout), which would leave
# nothing to outline.
mkdir -p "$work/tree"
cp -r "$tree/." "$work/tree/"
ours="$exe symbols $work/tree"
theirs="ctags -R --languages=Python -f $work/tags $work/tree"
echo "tree: copy of $tree ($(find "$work/tree" -name '*.py' | wc -l) Python files), $cores cores"

pair "$ours" "$theirs"
judge "symbols, all $cores cores" 0.5
judge "symbols, peak memory" 2.0 --peak

if command -v taskset >/dev/null && [ "$cores" -ge 2 ]; then
  pair "taskset -c 0,1 $ours" "taskset -c 0,1 $theirs"
  judge "symbols, 2 cores" 1.0
fi
exit $status
