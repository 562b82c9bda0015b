#!/usr/bin/env bash
# The search tool against ripgrep on the same generated 50,000-file tree and
# the same literal, case-ignoring query; prints both times and the ratio
# (the tool should stay within 3x of rg). Takes the benchmark build folder.
set -euo pipefail
build="${1:?usage: search.sh <benchmark build folder>}"
bin="$build/bench/orvek_bench_search_bench"
[ -x "$bin" ] || { echo "missing $bin (build with -DORVEK_BENCH=ON)" >&2; exit 1; }
command -v rg >/dev/null || { echo "rg is not installed (Debian package ripgrep)" >&2; exit 1; }
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_min_time=0.5 --benchmark_format=json >"$json"
python3 - "$json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
ours, rg = runs["BM_SearchTool"], runs["BM_Ripgrep"]
print(f"search tool {ours:.1f} ms, rg {rg:.1f} ms, ratio {ours / rg:.2f}x (target: at most 3x)")
PY
