#!/usr/bin/env python3
"""Runs a Google Benchmark program with repetitions interleaved at random and
prints each of our benchmarks' median against the floor's median at the same
argument:

    <label> BM_Ours/500: ours 80.10 ms / floor 95.30 ms (BM_Floor/500) = 0.84x (goal <= 1.2x) ok

Usage: gbench_ratio.py PROGRAM GOAL LABEL FLOOR OURS...
FLOOR and OURS are benchmark names without their arguments; each of OURS is
compared at every argument it was run with. The program runs where this
script does, so `taskset -c 0,1 gbench_ratio.py ...` pins both. Exits 1 when
any ratio is over GOAL (or a benchmark is missing or failed), after printing
them all.
"""
import json
import statistics
import subprocess
import sys

from ratio import verdict

MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def main():
    program, goal, label, floor_name, ours_names = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
    ran = subprocess.run([program, "--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                          "--benchmark_min_time=0.1", "--benchmark_format=json"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    try:
        benchmarks = json.loads(ran.stdout)["benchmarks"]
    except (ValueError, KeyError):
        print(f"{label} {program} gave no report (exit {ran.returncode}) MISSED")
        return 1
    times = {}
    failed = set()
    for b in benchmarks:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"]).replace("/real_time", "")
        if b.get("error_occurred"):
            failed.add(name)
            continue
        times.setdefault(name, []).append(b["real_time"] * MS[b.get("time_unit", "ns")])
    missed = False
    for ours_name in ours_names:
        runs = sorted(n for n in times.keys() | failed if n.split("/")[0] == ours_name)
        if not runs:
            print(f"{label} {ours_name}: not run MISSED")
            missed = True
        for name in runs:
            floor_run = floor_name + name[len(ours_name):]
            if name in failed or floor_run not in times:
                print(f"{label} {name}: failed or without {floor_run} MISSED")
                missed = True
                continue
            ours = statistics.median(times[name])
            floor = statistics.median(times[floor_run])
            missed = verdict(label, name, ours, floor, floor_run, goal) or missed
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
