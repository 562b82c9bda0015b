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
ratio="$root/bench/compare/gbench_ratio.py"
status=0
python3 "$ratio" "$bin" 1.2 "walker, all cores:" BM_GitLsFiles BM_ListProjectFiles BM_WalkFilesAsPaths || status=1
taskset -c 0,1 python3 "$ratio" "$bin" 1.2 "walker, 2 cores:" BM_GitLsFiles BM_ListProjectFiles BM_WalkFilesAsPaths || status=1
exit $status
