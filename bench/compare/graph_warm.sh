#!/usr/bin/env bash
# `orvek-ziru graph <folder>` run again over an unchanged project (every file
# answered from the index cache) against `rg --files` walking the same
# folder, the runs interleaved (medians): on a generated 10,000-file project
# and on a copy of a Python tree (default the standard library of the
# python3 on PATH); goal for both: at most 3x the walk. Answered from the
# cache, a warm graph reads one stored record per file beside listing them;
# past three walks' worth it parses files again, and a user sees every graph
# as slow as the first. The first, cold run is timed once and shown as
# information.
# Then on a generated 46,000-file project against the walk alone, `rg --files`
# in the same interleaved run (goal: at most 2x its wall time), and its peak
# memory against the size of the stored index it reads, index.bin (goal: at
# most 2x), on all cores and pinned to two.
# Usage: graph_warm.sh BUILD_DIR [TREE]
# Exits 1 when a target is missed (after printing every figure).
set -euo pipefail
build="${1:?build folder}"
tree="${2:-$(python3 -c 'import os; print(os.path.dirname(os.__file__))')}"
exe="$build/console/orvek-ziru"
[ -x "$exe" ] || { echo "missing $exe (scripts/bench builds it)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine not installed (scripts/setup installs it)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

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
  hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-json "$work/runs.json" "rg --files $2" "$exe graph $2" >/dev/null
  read -r floor median < <(python3 -c '
import json, statistics, sys
print(" ".join("%.4f" % statistics.median(r["times"]) for r in json.load(open(sys.argv[1]))["results"]))' "$work/runs.json")
  ratio=$(awk -v a="$median" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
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
  # Rounds of a few runs each, pooled, so that the two commands take turns
  # and a busy spell on a shared machine weighs on both alike.
  rm -f "$work"/walk*.json
  local round
  for round in 1 2 3 4 5; do
    hyperfine -N --style none --warmup 1 --runs $(((${RUNS:-20} + 4) / 5)) --export-json "$work/walk$round.json" \
      "$* rg --files $work/p46" "$* $exe graph $work/p46" >/dev/null 2>&1
  done
  local floor ours ratio kib mem_ratio verdict mem_verdict
  read -r floor ours < <(python3 -c '
import json, statistics, sys
times = [[], []]
for report in sys.argv[1:]:
    for i, x in enumerate(json.load(open(report))["results"]):
        times[i].extend(x["times"])
print(" ".join("%.4f" % statistics.median(t) for t in times))' "$work"/walk*.json)
  kib=$(for _ in 1 2 3 4 5; do /usr/bin/time -f '%M' "$@" "$exe" graph "$work/p46" 2>&1 >/dev/null | tail -n1; done |
    sort -n | sed -n 3p)
  ratio=$(awk -v a="$ours" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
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
