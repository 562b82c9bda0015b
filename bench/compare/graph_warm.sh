#!/usr/bin/env bash
# `orvek-ziru graph <folder>` run again over an unchanged project (every file
# answered from the index cache) against `rg --files` walking the same
# folder, the two taking turns run by run and judged on the median of the
# rounds' ratios: on a generated 10,000-file project
# and on a copy of a Python tree (default the standard library of the
# python3 on PATH); goal for both: at most 3x the walk. Answered from the
# cache, a warm graph reads one stored record per file beside listing them;
# past three walks' worth it parses files again, and a user sees every graph
# as slow as the first. The first, cold run is timed once and shown as
# information.
# Then on a generated 46,000-file project against the walk alone, `rg --files`
# taking turns with it the same way (goal: at most 2x its wall time), and its peak
# memory against the size of the stored index it reads, index.bin (goal: at
# most 2x), on all cores and pinned to two.
# Usage: graph_warm.sh BUILD_DIR [TREE]
# Exits 1 when a target is missed (after printing every figure).
set -euo pipefail
build="${1:?build folder}"
tree="${2:-$(python3 -c 'import os; print(os.path.dirname(os.__file__))')}"
exe="$build/console/orvek-ziru"
[ -x "$exe" ] || { echo "missing $exe (scripts/bench builds it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not installed (scripts/setup installs time)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
pairs="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pairs.py"

# 100 folders of 100 small Rust files that use one another, in a work tree.
python3 - "$work/generated" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(os.path.join(root, ".git"))
for d in range(100):
    sub = os.path.join(root, "src", "mod%d" % d)
    os.makedirs(sub)
    for f in range(100):
        name = "item%d" % f
        with open(os.path.join(sub, name + ".rs"), "w") as out:
            out.write("use crate::mod%d::item%d;\n\n" % ((d + 1) % 100, f))
            out.write("pub struct %s_state { count: u32 }\n\n" % name)
            out.write("impl %s_state {\n" % name)
            out.write("    pub fn step(&mut self) -> u32 { self.count += 1; helper_%d(self.count) }\n}\n\n" % f)
            out.write("pub fn helper_%d_%d(x: u32) -> u32 { x * 2 }\n" % ((f + 1) % 100, d))
with open(os.path.join(root, "src", "lib.rs"), "w") as out:
    out.write("pub mod mod0;\n")
PY
mkdir -p "$work/tree"
cp -r "$tree/." "$work/tree/"
mkdir -p "$work/tree/.git"

command -v rg >/dev/null || { echo "graph_warm: rg not installed (scripts/setup installs ripgrep)" >&2; exit 1; }

# warm NAME FOLDER GOAL: the warm graph against rg --files on FOLDER.
warm() {
  local start end cold median floor ratio verdict
  start=$(date +%s.%N)
  "$exe" graph "$2" >/dev/null
  end=$(date +%s.%N)
  cold=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  python3 "$pairs" run --warmup 2 --runs "${RUNS:-15}" --peak-runs 0 "$work/runs.json" "rg --files $2" "$exe graph $2"
  floor=$(python3 "$pairs" median "$work/runs.json" 0)
  median=$(python3 "$pairs" median "$work/runs.json" 1)
  ratio=$(awk -v r="$(python3 "$pairs" ratio "$work/runs.json" 1 0)" 'BEGIN { printf "%.2f", r }')
  if awk -v r="$ratio" -v g="$3" 'BEGIN { exit !(r <= g) }'; then verdict="ok"; else verdict="MISSED"; status=1; fi
  printf '%-34s warm ours / rg --files = %.4f s / %.4f s = %sx (goal <= %sx) %s   cold %s s\n' \
    "$1" "$median" "$floor" "$ratio" "$3" "$verdict" "$cold"
}

warm "graph, generated 10,000 files" "$work/generated" 3
warm "graph, $(basename "$tree") copy" "$work/tree" 3

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python3 "$here/generated_project.py" "$work/p46" 460
"$exe" graph "$work/p46" >/dev/null  # the index, built once
image_bytes=$(stat -c %s "$work/p46/.orvek-ziru/index.bin")
files46=$(find "$work/p46" -name '*.rs' | wc -l)

# against_walk LABEL PIN...
against_walk() {
  local label="$1"
  shift
  python3 "$pairs" run --warmup 1 --runs "${RUNS:-20}" --peak-runs 5 "$work/walk.json" \
    "$* rg --files $work/p46" "$* $exe graph $work/p46"
  local floor ours ratio kib mem_ratio verdict mem_verdict
  floor=$(python3 "$pairs" median "$work/walk.json" 0)
  ours=$(python3 "$pairs" median "$work/walk.json" 1)
  kib=$(python3 "$pairs" median --peak "$work/walk.json" 1)
  ratio=$(awk -v r="$(python3 "$pairs" ratio "$work/walk.json" 1 0)" 'BEGIN { printf "%.2f", r }')
  mem_ratio=$(awk -v k="$kib" -v b="$image_bytes" 'BEGIN { printf "%.2f", k * 1024 / b }')
  if awk -v r="$ratio" 'BEGIN { exit !(r <= 2.0) }'; then verdict="ok"; else verdict="MISSED"; status=1; fi
  if awk -v r="$mem_ratio" 'BEGIN { exit !(r <= 2.0) }'; then mem_verdict="ok"; else mem_verdict="MISSED"; status=1; fi
  echo "graph, generated $files46 files, $label"
  printf '  wall ours / rg --files = %.4f s / %.4f s = %s (goal <= 2) %s\n' "$ours" "$floor" "$ratio" "$verdict"
  printf '  memory ours / index.bin = %.1f MiB / %.1f MiB = %s (goal <= 2) %s\n' \
    "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(awk -v b="$image_bytes" 'BEGIN { printf "%.1f", b / 1048576 }')" "$mem_ratio" "$mem_verdict"
}
against_walk "all cores"
against_walk "pinned to two cores" taskset -c 0,1
exit $status
