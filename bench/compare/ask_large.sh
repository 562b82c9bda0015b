#!/usr/bin/env bash
# `orvek-ziru ask` in a large project whose index is warm: a generated Rust
# project of 46,000 files and one of 10,000, answered by our loopback model
# server (no network). Wall time (median) and peak memory (median of the
# runs' maximum resident sets) on all cores and pinned to two.
#
# Goals, each against a floor measured in the same run: at 46k files at most
# 3x the wall time and 3x the peak memory of `rg --files` walking the same
# project (the runs interleaved); and from 10k to 46k files, time and memory
# grow no faster than the number of files. curl alone posting to the same
# server is shown as information.
# Usage: ask_large.sh BUILD_DIR   (a build with ORVEK_BENCH=ON)
# Exits 1 when a goal is missed (after printing every figure).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?build folder}"
exe="$build/console/orvek-ziru"
server="$build/bench/orvek_loopback_model_server"
for f in "$exe" "$server"; do
  [ -x "$f" ] || { echo "ask_large: missing $f (a build with ORVEK_BENCH=ON makes it)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "ask_large: hyperfine not installed (scripts/setup installs it)" >&2; exit 1; }
command -v rg >/dev/null || { echo "ask_large: rg not installed (scripts/setup installs ripgrep)" >&2; exit 1; }

goal=3

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$here/generated_project.py" "$work/p46" 460
python3 "$here/generated_project.py" "$work/p10" 100
files46=$(find "$work/p46" -name '*.rs' | wc -l)
files10=$(find "$work/p10" -name '*.rs' | wc -l)

# The server answers every request with "hi" until its input closes.
mkfifo "$work/server.in"
"$server" hi <"$work/server.in" >"$work/server.url" &
server_pid=$!
exec 3>"$work/server.in"
for _ in $(seq 100); do [ -s "$work/server.url" ] && break; sleep 0.1; done
url="$(head -n1 "$work/server.url")"
[ -n "$url" ] || { echo "ask_large: the model server did not start" >&2; exit 1; }
mkdir -p "$work/config/orvek-ziru"
cat >"$work/config/orvek-ziru/settings.toml" <<EOF
active_provider = "local"

[providers.local]
kind = "anthropic"
base_url = "$url"
api_key = ""
model = "bench-model"
EOF
export APPDATA="$work/config"
unset ANTHROPIC_API_KEY ORVEK_API_KEY XDG_CONFIG_HOME || true

question="how does Item42State step"
# The floor under every answer: curl alone posting a small request to the
# same server, timed in the same runs.
printf '{"model":"bench-model","max_tokens":5,"stream":true,"messages":[{"role":"user","content":"hi"}]}' >"$work/floor.json"
floor_cmd="curl -sS -N -H content-type:application/json --data-binary @$work/floor.json $url/v1/messages"
for p in p46 p10; do "$exe" ask "$question" "$work/$p" >/dev/null 2>&1; done  # the indexes, built once

status=0
# measure LABEL PIN...: both projects in one interleaved run, then memory.
measure() {
  local label="$1"
  shift
  hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-json "$work/runs.json" \
    "$* $exe ask '$question' $work/p46" "$* $exe ask '$question' $work/p10" "$* $floor_cmd" \
    "$* rg --files $work/p46" >/dev/null
  read -r t46 t10 tfloor twalk < <(python3 -c '
import json, statistics, sys
r = json.load(open(sys.argv[1]))["results"]
print(" ".join("%.4f" % statistics.median(x["times"]) for x in r))' "$work/runs.json")
  local m46 m10 mwalk
  m46=$(peak_kib "$@" "$exe" ask "$question" "$work/p46")
  m10=$(peak_kib "$@" "$exe" ask "$question" "$work/p10")
  mwalk=$(peak_kib "$@" rg --files "$work/p46")
  report "$label" "$t46" "$t10" "$m46" "$m10" "$twalk" "$mwalk"
  printf '  floor: curl alone = %.3f s; ask, %d files / floor = %s (not a goal: no answer comes sooner)\n' \
    "$tfloor" "$files46" "$(awk -v a="$t46" -v b="$tfloor" 'BEGIN { printf "%.2f", a / b }')"
}

# Median over a few runs of a command's maximum resident set, in KiB.
peak_kib() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1
  done | sort -n | sed -n 3p
}

verdict=""
check() {  # VALUE GOAL: sets $verdict to "ok" or "MISSED" and records a miss
  if awk -v v="$1" -v g="$2" 'BEGIN { exit !(v <= g) }'; then verdict=ok; else verdict=MISSED; status=1; fi
}

report() {
  local label="$1" t46="$2" t10="$3" m46="$4" m10="$5" twalk="$6" mwalk="$7"
  local wall_ratio mem_ratio files_growth time_growth mem_growth
  wall_ratio=$(awk -v a="$t46" -v b="$twalk" 'BEGIN { printf "%.3f", a / b }')
  mem_ratio=$(awk -v a="$m46" -v b="$mwalk" 'BEGIN { printf "%.3f", a / b }')
  files_growth=$(awk -v a="$files46" -v b="$files10" 'BEGIN { printf "%.2f", a / b }')
  time_growth=$(awk -v a="$t46" -v b="$t10" 'BEGIN { printf "%.2f", a / b }')
  mem_growth=$(awk -v a="$m46" -v b="$m10" 'BEGIN { printf "%.2f", a / b }')
  local mib46 mib10 v1 v2
  mib46=$(awk -v k="$m46" 'BEGIN { printf "%.1f", k / 1024 }')
  mib10=$(awk -v k="$m10" 'BEGIN { printf "%.1f", k / 1024 }')
  echo "$label"
  check "$wall_ratio" "$goal"
  printf '  ask, %d files: wall ours / rg --files = %.3f s / %.3f s = %s (goal <= %s) %s\n' \
    "$files46" "$t46" "$twalk" "$wall_ratio" "$goal" "$verdict"
  check "$mem_ratio" "$goal"
  printf '  ask, %d files: memory ours / rg --files = %s MiB / %s MiB = %s (goal <= %s) %s\n' \
    "$files46" "$mib46" "$(awk -v k="$mwalk" 'BEGIN { printf "%.1f", k / 1024 }')" "$mem_ratio" "$goal" "$verdict"
  check "$time_growth" "$files_growth"
  v1="$verdict"
  check "$mem_growth" "$files_growth"
  v2="$verdict"
  printf '  ask, %d -> %d files (x%s): wall x%s (%s), memory %s -> %s MiB = x%s (%s) (goal: no faster than the files)\n' \
    "$files10" "$files46" "$files_growth" "$time_growth" "$v1" "$mib10" "$mib46" "$mem_growth" "$v2"
}

measure "all cores"
measure "pinned to two cores" taskset -c 0,1
exit $status
