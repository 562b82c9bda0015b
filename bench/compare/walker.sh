#!/usr/bin/env bash
# The project walker against `git ls-files -co --exclude-standard` on
# generated repositories of 900 and 50,000 files (bench/walker_bench.cpp),
# both timed in the same run, repetitions interleaved at random, on all cores
# and pinned to two (`taskset -c 0,1`). Goal: the walker's median within 1.2x
# of git's at every size, both as the compact list the walk produces and as
# the std::filesystem::path values the index builder takes.
# Usage: bench/compare/walker.sh <benchmark build folder>
# Exits 1 when a goal is missed, after printing every figure.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:?usage: walker.sh <benchmark build folder>}"
bin="$build/bench/orvek_bench_walker_bench"
[ -x "$bin" ] || { echo "missing $bin (build with -DORVEK_BENCH=ON)" >&2; exit 1; }
command -v git >/dev/null || { echo "git is not installed" >&2; exit 1; }
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
status=0
run() {
  local label="$1"
  shift
  "$@" "$bin" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.1 --benchmark_format=json >"$json" 2>/dev/null || true
  python3 "$root/bench/compare/gbench_ratio.py" "$json" 1.2 "$label" \
    BM_GitLsFiles BM_ListProjectFiles BM_WalkFilesAsPaths || status=1
}
run "walker, all cores:"
run "walker, 2 cores:" taskset -c 0,1
exit $status
