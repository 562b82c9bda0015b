#!/usr/bin/env python3
"""Reads a Google Benchmark JSON report run with repetitions and prints each
of our benchmarks' median against the floor's median at the same argument:

    <label> BM_Ours/500: ours 80.1 ms / floor 95.3 ms (BM_Floor/500) = 0.84x (goal <= 1.2x) ok

Usage: gbench_ratio.py REPORT GOAL LABEL FLOOR OURS...
FLOOR and OURS are benchmark names without their arguments; each of OURS is
compared at every argument it was run with. Exits 1 when any ratio is over
GOAL (or a benchmark is missing or failed), after printing them all.
"""
import json
import statistics
import sys


def main():
    report, goal, label, floor_name, ours_names = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5:]
    times = {}
    failed = set()
    for b in json.load(open(report))["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"]).replace("/real_time", "")
        if b.get("error_occurred"):
            failed.add(name)
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        times.setdefault(name, []).append(b["real_time"] * scale)
    missed = False
    for ours_name in ours_names:
        runs = sorted(n for n in times.keys() | failed if n.split("/")[0] == ours_name)
        if not runs:
            print(f"{label} {ours_name}: not run MISSED")
            missed = True
        for name in runs:
            args = name[len(ours_name):]
            floor_run = floor_name + args
            if name in failed or floor_run not in times:
                print(f"{label} {name}: failed or without {floor_run} MISSED")
                missed = True
                continue
            ours = statistics.median(times[name])
            floor = statistics.median(times[floor_run])
            ratio = ours / floor
            verdict = "ok" if ratio <= goal else "MISSED"
            missed = missed or ratio > goal
            print(f"{label} {name}: ours {ours:.2f} ms / floor {floor:.2f} ms ({floor_run}) "
                  f"= {ratio:.2f}x (goal <= {goal:g}x) {verdict}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
