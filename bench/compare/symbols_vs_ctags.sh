#!/usr/bin/env bash
# Symbol extraction over a Python tree (default the standard library of the
# python3 on PATH) against `ctags -R --languages=Python` on the same tree;
# prints both wall and CPU (user+sys) times and the ratios. On a busy machine
# the CPU ratio is the steadier of the two.
# Usage: symbols_vs_ctags.sh BUILD_DIR [TREE]
set -euo pipefail
build="${1:?build folder}"
tree="${2:-$(python3 -c 'import os; print(os.path.dirname(os.__file__))')}"
scan="$build/bench/orvek_symbol_scan"
[ -x "$scan" ] || { echo "missing $scan (build with -DORVEK_BENCH=ON)" >&2; exit 1; }
command -v ctags >/dev/null || { echo "ctags not installed (universal-ctags)" >&2; exit 1; }

tags="$(mktemp)"
out="$(mktemp)"
trap 'rm -f "$tags" "$out"' EXIT

"$scan" "$tree" >/dev/null  # warm the file cache for both tools
TIMEFORMAT='%R %U %S'
ours_t=$( { time "$scan" "$tree" >"$out"; } 2>&1 )
ctags_t=$( { time ctags -R --languages=Python -f "$tags" "$tree" 2>/dev/null; } 2>&1 )

read -r ours_wall ours_user ours_sys <<<"$ours_t"
read -r ctags_wall ctags_user ctags_sys <<<"$ctags_t"
ours_cpu=$(awk -v u="$ours_user" -v s="$ours_sys" 'BEGIN { print u + s }')
ctags_cpu=$(awk -v u="$ctags_user" -v s="$ctags_sys" 'BEGIN { print u + s }')
printf 'orvek-ziru outline: %s (%.3f s wall, %.3f s CPU)\n' "$(cat "$out")" "$ours_wall" "$ours_cpu"
printf 'ctags -R --languages=Python: %d tags (%.3f s wall, %.3f s CPU)\n' "$(grep -vc '^!' "$tags")" \
  "$ctags_wall" "$ctags_cpu"
printf 'ratio ours/ctags: %.2f wall, %.2f CPU\n' "$(awk -v a="$ours_wall" -v b="$ctags_wall" 'BEGIN { print a / b }')" \
  "$(awk -v a="$ours_cpu" -v b="$ctags_cpu" 'BEGIN { print a / b }')"
