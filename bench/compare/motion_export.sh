#!/usr/bin/env bash
# The Motion MP4 export of the fixed 10-second, six-still 1080p video against
# its floor, ffmpeg alone encoding the same stills from PNG files, in the same
# run (rounds alternate the two; medians). Run on every core and pinned to
# two (taskset -c 0,1). Goal: the export within 2x of the floor, on every
# core and on two; seconds of video per second of export are shown beside it
# as information.
# Usage: motion_export.sh BUILD_DIR
# Exits 1 when a goal is missed (after printing every figure).
set -euo pipefail
build="${1:?build folder}"
bin="$build/bench/orvek_bench_motion_export_bench"
[ -x "$bin" ] || { echo "missing $bin (build with -DORVEK_BENCH=ON)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed (scripts/setup installs it)" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is not installed (util-linux)" >&2; exit 1; }
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
status=0

# measure LABEL GOAL COMMAND...
measure() {
  local label="$1" goal="$2"
  shift 2
  "$@" "$bin" --benchmark_filter=BM_ExportAgainstEncode --benchmark_format=json >"$json" 2>/dev/null ||
    true
  python3 - "$json" "$label" "$goal" <<'PY' || status=1
import json, sys
path, label, goal = sys.argv[1], sys.argv[2], float(sys.argv[3])
try:
    runs = json.load(open(path))["benchmarks"]
except Exception as e:
    print(f"{label}: the benchmark gave no figures ({e})")
    sys.exit(1)
run = runs[0] if runs else {}
if "error_message" in run or "export_s" not in run:
    print(f"{label}: the benchmark failed: {run.get('error_message', 'no figures')}")
    sys.exit(1)
ours, floor, speed = run["export_s"], run["floor_s"], run["video_s_per_export_s"]
ratio = ours / floor
verdict = "ok" if ratio <= goal else "MISSED"
print(f"{label}: export {ours:.2f} s / ffmpeg encoding the same stills {floor:.2f} s = {ratio:.2f}x "
      f"(goal <= {goal:g}x) {verdict}; information: {speed:.2f} s of video per s of export")
sys.exit(0 if ratio <= goal else 1)
PY
}

# The machine may be shared: its load beside the figures tells how far to trust them.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
measure "all $(nproc) cores" 2 env
measure "pinned to two cores" 2 taskset -c 0,1
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
