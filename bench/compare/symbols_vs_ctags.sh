#!/usr/bin/env bash
# `orvek-ziru symbols <folder>` (the command people run) against
# `ctags -R --languages=Python` on the same Python tree (default: the standard
# library of the python3 on PATH): median wall time on all cores and on two,
# and peak memory, each as a ratio ours/ctags against its target.
# Usage: symbols_vs_ctags.sh BUILD_DIR [TREE]
# Exits 1 when a target is missed (after printing every figure).
set -euo pipefail
build="${1:?build folder}"
tree="${2:-$(python3 -c 'import os; print(os.path.dirname(os.__file__))')}"
exe="$build/console/orvek-ziru"
[ -x "$exe" ] || { echo "missing $exe (scripts/bench builds it)" >&2; exit 1; }
command -v ctags >/dev/null || { echo "ctags not installed (universal-ctags)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine not installed (scripts/setup installs it)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
status=0

# Median wall seconds of each command, in order, over the same alternating runs.
medians() {
  hyperfine -N --warmup 1 --runs "${RUNS:-7}" --export-json "$work/runs.json" "$@" >/dev/null
  python3 -c '
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%.4f" % statistics.median(r["times"]))
' "$work/runs.json"
}

# Median peak resident set (KB) of three runs.
peak_kb() {
  for _ in 1 2 3; do
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
  done | sort -n | sed -n 2p
}

# check NAME OURS THEIRS LIMIT UNIT: prints the pair and the ratio against the limit.
check() {
  local ratio verdict
  ratio=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')
  if awk -v r="$ratio" -v l="$4" 'BEGIN { exit !(r <= l) }'; then verdict="ok"; else verdict="MISSED"; status=1; fi
  printf '%-28s ours %10s %s  ctags %10s %s  ratio %5sx  (target <= %sx) %s\n' "$1" "$2" "$5" "$3" "$5" "$ratio" "$4" "$verdict"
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

read -r -d '' o t < <(medians "$ours" "$theirs"; printf '\0') || true
check "symbols, all $cores cores" "$o" "$t" 0.5 s

if command -v taskset >/dev/null && [ "$cores" -ge 2 ]; then
  read -r -d '' o t < <(medians "taskset -c 0,1 $ours" "taskset -c 0,1 $theirs"; printf '\0') || true
  check "symbols, 2 cores" "$o" "$t" 1.0 s
fi

o=$(peak_kb $ours)
t=$(peak_kb $theirs)
check "symbols, peak memory" "$o" "$t" 2.0 KB
exit $status
