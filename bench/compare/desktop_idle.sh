#!/usr/bin/env bash
# The desktop program left alone on a virtual display: CPU time it uses while
# idle and its resident memory (targets: idle CPU near zero, memory under
# 80 MB). Takes the build folder holding desktop/orvek-code-ui.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  shift
  inside=1
fi
build="${1:?usage: desktop_idle.sh <build folder>}"
bin="$(cd "$build" && pwd)/desktop/orvek-code-ui"
[ -x "$bin" ] || { echo "missing $bin (cmake --build $build --target orvek-code-ui)" >&2; exit 1; }
if [ -z "${inside:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed (Debian package xvfb)" >&2; exit 1; }
fi
settle="${SETTLE_SECONDS:-5}"
window="${IDLE_SECONDS:-20}"
if [ -z "${inside:-}" ]; then
  # Again, inside a virtual display of its own.
  exec xvfb-run -a -s '-screen 0 1400x900x24' bash "$0" --inside "$build"
fi
project="$(mktemp -d)"
config="$(mktemp -d)"
trap 'rm -rf "$project" "$config"' EXIT
printf 'fn main() {}\n' >"$project/main.rs"

# Start the program, let it open the window and load the project tree, then
# measure while nothing happens.
cd "$project"
XDG_CONFIG_HOME="$config" "$bin" &
pid=$!
sleep "$settle"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$window"
after=$(ticks)
rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
kill "$pid"
wait "$pid" 2>/dev/null || true
hz=$(getconf CLK_TCK)
python3 - "$before" "$after" "$hz" "$window" "$rss_kb" <<'PY'
import sys
before, after, hz, seconds, rss_kb = (float(v) for v in sys.argv[1:])
cpu = (after - before) / hz / seconds * 100
rss = rss_kb / 1024
print(f"idle CPU {cpu:.2f}% over {seconds:.0f} s (target: near zero, under 1%)")
print(f"resident memory {rss:.1f} MB (target: under 80 MB)")
sys.exit(0 if cpu < 1.0 and rss < 80 else 1)
PY
