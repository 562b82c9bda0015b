#!/usr/bin/env bash
# `orvek-ziru ask` in a large project whose index is warm: a generated Rust
# project of 46,000 files and one of 10,000, answered by our loopback model
# server (no network). Wall time (median) and peak memory (median of the
# runs' maximum resident sets) on all cores and pinned to two.
#
# Goals, each against a floor measured in the same run, the commands taking
# turns run by run and each ratio the median of the rounds' ratios: at 46k
# files at most 3x the wall time and 3x the peak memory of `rg --files`
# walking the same project; and from 10k to 46k files, time and memory grow
# no faster than the number of files. curl alone posting to the same server
# is shown as information.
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
[ -x /usr/bin/time ] || { echo "ask_large: /usr/bin/time not installed (scripts/setup installs time)" >&2; exit 1; }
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
pairs="$here/pairs.py"
# measure LABEL PIN...: both projects, the floor and the walk taking turns
# run by run; every ratio is the median of the rounds' ratios.
measure() {
  local label="$1"
  shift
  python3 "$pairs" run --warmup 2 --runs "${RUNS:-15}" --peak-runs 5 "$work/runs.json" \
    "$* $exe ask '$question' $work/p46" "$* $exe ask '$question' $work/p10" "$* $floor_cmd" \
    "$* rg --files $work/p46"
  report "$label" "$work/runs.json"
  printf '  floor: curl alone = %.3f s; ask, %d files / floor = %s (not a goal: no answer comes sooner)\n' \
    "$(python3 "$pairs" median "$work/runs.json" 2)" "$files46" \
    "$(awk -v r="$(python3 "$pairs" ratio "$work/runs.json" 0 2)" 'BEGIN { printf "%.2f", r }')"
}

verdict=""
check() {  # VALUE GOAL: sets $verdict to "ok" or "MISSED" and records a miss
  if awk -v v="$1" -v g="$2" 'BEGIN { exit !(v <= g) }'; then verdict=ok; else verdict=MISSED; status=1; fi
}

# report LABEL REPORT: commands 0 and 1 ask in the 46k and 10k projects, 3 walks.
report() {
  local label="$1" runs="$2"
  local t46 t10 twalk m46 m10 mwalk wall_ratio mem_ratio files_growth time_growth mem_growth
  t46=$(python3 "$pairs" median "$runs" 0)
  t10=$(python3 "$pairs" median "$runs" 1)
  twalk=$(python3 "$pairs" median "$runs" 3)
  m46=$(python3 "$pairs" median --peak "$runs" 0)
  m10=$(python3 "$pairs" median --peak "$runs" 1)
  mwalk=$(python3 "$pairs" median --peak "$runs" 3)
  wall_ratio=$(python3 "$pairs" ratio "$runs" 0 3)
  mem_ratio=$(python3 "$pairs" ratio --peak "$runs" 0 3)
  files_growth=$(awk -v a="$files46" -v b="$files10" 'BEGIN { printf "%.2f", a / b }')
  time_growth=$(awk -v r="$(python3 "$pairs" ratio "$runs" 0 1)" 'BEGIN { printf "%.2f", r }')
  mem_growth=$(awk -v r="$(python3 "$pairs" ratio --peak "$runs" 0 1)" 'BEGIN { printf "%.2f", r }')
  local mib46 mib10 v1 v2
  mib46=$(awk -v k="$m46" 'BEGIN { printf "%.1f", k / 1024 }')
  mib10=$(awk -v k="$m10" 'BEGIN { printf "%.1f", k / 1024 }')
  echo "$label"
  check "$wall_ratio" "$goal"
  printf '  ask, %d files: wall ours / rg --files = %.3f s / %.3f s = %.3f (goal <= %s) %s\n' \
    "$files46" "$t46" "$twalk" "$wall_ratio" "$goal" "$verdict"
  check "$mem_ratio" "$goal"
  printf '  ask, %d files: memory ours / rg --files = %s MiB / %s MiB = %.3f (goal <= %s) %s\n' \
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
