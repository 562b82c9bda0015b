#!/usr/bin/env bash
# The search tool against ripgrep (`rg -i -F -n`) on the same generated
# 50,000-file tree and the same literal, case-ignoring query
# (bench/search_bench.cpp), both timed in the same run, repetitions
# interleaved at random, on all cores and pinned to two (`taskset -c 0,1`).
# Goal: the tool's median within 1.2x of rg's.
# Usage: bench/compare/search.sh <benchmark build folder>
# Exits 1 when a goal is missed, after printing every figure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: search.sh <benchmark build folder>}"
bin="$build/bench/orvek_bench_search_bench"
[ -x "$bin" ] || { echo "missing $bin (build with -DORVEK_BENCH=ON)" >&2; exit 1; }
command -v rg >/dev/null || { echo "rg is not installed (Debian package ripgrep)" >&2; exit 1; }
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
status=0
run() {
  local label="$1"
  shift
  "$@" "$bin" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.1 --benchmark_format=json >"$json" 2>/dev/null || true
  python3 "$root/bench/compare/gbench_ratio.py" "$json" 1.2 "$label" BM_Ripgrep BM_SearchTool || status=1
}
run "search, all cores:"
run "search, 2 cores:" taskset -c 0,1
exit $status
