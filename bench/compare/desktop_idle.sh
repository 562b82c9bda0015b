#!/usr/bin/env bash
# The desktop program left alone on a virtual display beside a bare toolkit
# window (bench/idle_window.cpp) on the same display, started together and
# measured over the same seconds: the CPU time each uses while idle and the
# resident memory each holds. Goals, as ratios ours / bare window:
#  - resident memory at most 2.5x: the toolkit, its platform plugin and the
#    fonts are in both; what is ours on top (the state, the screens built
#    ahead, the worker threads) may add half as much again as they do, no
#    more, or a user sees it grow beside their other windows. Memory hardly
#    moves with the machine's load, so the margin is small.
#  - idle CPU at most 4x, the bare window's taken as at least one clock tick
#    over the window of time (an idle toolkit window uses next to none):
#    a few ticks are a cursor blinking; more is a timer that keeps waking
#    the program and, on a laptop, keeps the processor out of its sleep.
# The figures themselves are printed as information only.
# Usage: desktop_idle.sh <build folder>   (holds desktop/orvek-code-ui and
# bench/orvek_idle_window)
# Exits 1 when a goal is missed, after printing every figure.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  shift
  inside=1
fi
build="${1:?usage: desktop_idle.sh <build folder>}"
build="$(cd "$build" && pwd)"
bin="$build/desktop/orvek-code-ui"
floor_bin="$build/bench/orvek_idle_window"
for f in "$bin" "$floor_bin"; do
  [ -x "$f" ] || { echo "missing $f (a build with -DORVEK_BENCH=ON makes it)" >&2; exit 1; }
done
if [ -z "${inside:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed (scripts/setup installs xvfb)" >&2; exit 1; }
  # Again, inside a virtual display of its own.
  exec xvfb-run -a -s '-screen 0 1400x900x24' bash "$0" --inside "$build"
fi
settle="${SETTLE_SECONDS:-5}"
window="${IDLE_SECONDS:-20}"
project="$(mktemp -d)"
config="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$project" "$config"
}
trap cleanup EXIT
printf 'fn main() {}\n' >"$project/main.rs"

# Both start, open their windows (ours loads the project tree), then are
# measured over the same seconds while nothing happens.
cd "$project"
XDG_CONFIG_HOME="$config" "$bin" &
ours=$!
pids+=("$ours")
XDG_CONFIG_HOME="$config" "$floor_bin" &
floor=$!
pids+=("$floor")
sleep "$settle"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
ours_before=$(ticks "$ours")
floor_before=$(ticks "$floor")
sleep "$window"
ours_after=$(ticks "$ours")
floor_after=$(ticks "$floor")
ours_kib=$(rss_kib "$ours")
floor_kib=$(rss_kib "$floor")
python3 - "$((ours_after - ours_before))" "$((floor_after - floor_before))" "$ours_kib" "$floor_kib" \
  "$(getconf CLK_TCK)" "$window" <<'PY'
import sys
ours_ticks, floor_ticks, ours_kib, floor_kib, hz, seconds = (float(v) for v in sys.argv[1:])
missed = False


def line(what, ours, floor, shown, goal):
    global missed
    ratio = ours / floor
    ok = ratio <= goal
    missed = missed or not ok
    print(f"desktop idle {what}: {shown} = {ratio:.2f}x (goal <= {goal:g}x) {'ok' if ok else 'MISSED'}")


line("memory", ours_kib, floor_kib,
     f"ours {ours_kib / 1024:.1f} MiB / bare window {floor_kib / 1024:.1f} MiB", 2.5)
percent = lambda ticks: ticks / hz / seconds * 100
# One tick is the clock's resolution: a floor of none is read as one.
line("CPU", ours_ticks, max(floor_ticks, 1.0),
     f"ours {percent(ours_ticks):.2f}% / bare window {percent(floor_ticks):.2f}% over {seconds:.0f} s "
     f"({ours_ticks:.0f} / {floor_ticks:.0f} ticks)", 4.0)
sys.exit(1 if missed else 0)
PY
