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
ratio="$root/bench/compare/gbench_ratio.py"
status=0
python3 "$ratio" "$bin" 1.2 "search, all cores:" BM_Ripgrep BM_SearchTool || status=1
taskset -c 0,1 python3 "$ratio" "$bin" 1.2 "search, 2 cores:" BM_Ripgrep BM_SearchTool || status=1
exit $status
