#!/usr/bin/env bash
# Opening a project of 46,000 files in the desktop's explorer against the
# toolkit's lazy tree (a QTreeView over a QFileSystemModel) on the same
# folder, each opening in a process of its own, the two taking turns: the
# wall time until the top level shows and the resident memory it adds
# (medians). Goals: at most 2x the lazy tree's time and 4x its memory, which
# holds only when the explorer reads a folder once it is opened. The walk
# that lists every file in the background for the finder is shown beside
# them, as information.
# Usage: bench/compare/explorer_open.sh <benchmark build folder>
# Exits 1 when a goal is missed, after printing every figure.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: explorer_open.sh <benchmark build folder>}"
probe="$build/bench/orvek_explorer_open"
[ -x "$probe" ] || { echo "missing $probe (build with -DORVEK_BENCH=ON)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$here/generated_project.py" "$work/p46" 460
files=$(find "$work/p46" -type f | wc -l)
export QT_QPA_PLATFORM=offscreen
for mode in ours qt walk; do "$probe" "$mode" "$work/p46" >/dev/null 2>&1; done  # warm the file cache

for _ in $(seq "${RUNS:-11}"); do
  for mode in ours qt walk; do
    printf '%s ' "$mode"
    "$probe" "$mode" "$work/p46" 2>/dev/null
  done
done >"$work/runs.txt"

python3 - "$work/runs.txt" "$files" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    mode, *fields = line.split()
    values = dict(f.split("=") for f in fields)
    runs.setdefault(mode, {"ms": [], "kib": []})
    runs[mode]["ms"].append(float(values["open_ms"]))
    runs[mode]["kib"].append(float(values["added_kib"]))
if "ours" not in runs or "qt" not in runs:
    print("explorer open: the probe gave no figures MISSED")
    sys.exit(1)
med = {m: (statistics.median(r["ms"]), statistics.median(r["kib"])) for m, r in runs.items()}
(ours_ms, ours_kib), (qt_ms, qt_kib) = med["ours"], med["qt"]
missed = False
for what, ours, floor, unit, goal in (("open time", ours_ms, qt_ms, "ms", 2.0),
                                      ("added memory", ours_kib / 1024, qt_kib / 1024, "MiB", 4.0)):
    # A floor under a tenth of a unit is noise; the ratio is taken against that.
    ratio = ours / max(floor, 0.1)
    ok = ratio <= goal
    missed = missed or not ok
    print(f"explorer {what}, {sys.argv[2]} files: ours {ours:.2f} {unit} / QFileSystemModel {floor:.2f} {unit} "
          f"= {ratio:.2f}x (goal <= {goal:g}x) {'ok' if ok else 'MISSED'}")
if "walk" in med:
    walk_ms, walk_kib = med["walk"]
    print(f"  information: the background walk for the finder, {walk_ms:.1f} ms and {walk_kib / 1024:.1f} MiB")
sys.exit(1 if missed else 0)
PY
