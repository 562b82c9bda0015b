#!/usr/bin/env bash
# Symbol extraction over a Python tree (default the standard library) against
# `ctags -R --languages=Python` on the same tree; prints both wall times and the ratio.
# Usage: symbols_vs_ctags.sh BUILD_DIR [TREE]
set -euo pipefail
build="${1:?build folder}"
tree="${2:-/usr/lib/python3.11}"
scan="$build/bench/orvek_symbol_scan"
[ -x "$scan" ] || { echo "missing $scan (build with -DORVEK_BENCH=ON)" >&2; exit 1; }
command -v ctags >/dev/null || { echo "ctags not installed (universal-ctags)" >&2; exit 1; }

now() { date +%s.%N; }
tags="$(mktemp)"
trap 'rm -f "$tags"' EXIT

"$scan" "$tree" >/dev/null  # warm the file cache for both tools
t0=$(now); ours="$("$scan" "$tree")"; t1=$(now)
ctags -R --languages=Python -f "$tags" "$tree" 2>/dev/null; t2=$(now)

ours_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
ctags_s=$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')
printf 'orvek-ziru outline: %s (%.3f s wall)\n' "$ours" "$ours_s"
printf 'ctags -R --languages=Python: %d tags (%.3f s wall)\n' "$(grep -vc '^!' "$tags")" "$ctags_s"
printf 'ratio ours/ctags: %.2f\n' "$(awk -v a="$ours_s" -v b="$ctags_s" 'BEGIN { print a / b }')"
