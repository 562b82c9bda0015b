#!/usr/bin/env bash
# The desktop program left alone on a virtual display: CPU time it uses while
# idle and its resident memory (targets: idle CPU near zero, memory under
# 80 MB). Takes the build folder holding desktop/orvek-code-ui.
set -euo pipefail
build="${1:?usage: desktop_idle.sh <build folder>}"
bin="$build/desktop/orvek-code-ui"
[ -x "$bin" ] || { echo "missing $bin (cmake --build $build --target orvek-code-ui)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed (Debian package xvfb)" >&2; exit 1; }
settle="${SETTLE_SECONDS:-5}"
window="${IDLE_SECONDS:-20}"
project="$(mktemp -d)"
config="$(mktemp -d)"
trap 'rm -rf "$project" "$config"' EXIT
printf 'fn main() {}\n' >"$project/main.rs"

# Runs inside the virtual display: start the program, let it open the window
# and load the project tree, then measure.
measure() {
  cd "$1"
  XDG_CONFIG_HOME="$2" "$3" &
  pid=$!
  sleep "$4"
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  before=$(ticks)
  sleep "$5"
  after=$(ticks)
  rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  hz=$(getconf CLK_TCK)
  python3 - "$before" "$after" "$hz" "$5" "$rss_kb" <<'PY'
import sys
before, after, hz, seconds, rss_kb = (float(v) for v in sys.argv[1:])
cpu = (after - before) / hz / seconds * 100
rss = rss_kb / 1024
print(f"idle CPU {cpu:.2f}% over {seconds:.0f} s (target: near zero, under 1%)")
print(f"resident memory {rss:.1f} MB (target: under 80 MB)")
sys.exit(0 if cpu < 1.0 and rss < 80 else 1)
PY
}
export -f measure
xvfb-run -a -s '-screen 0 1400x900x24' bash -c 'measure "$@"' _ "$project" "$config" "$bin" "$settle" "$window"
