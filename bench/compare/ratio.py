#!/usr/bin/env python3
"""Reads hyperfine --export-json reports whose first command is the floor
(or peer) and prints every other command's median against it:

    <label> <command>: ours 12.3 ms / floor 8.1 ms = 1.52x (goal <= 1.5x) MISSED

Usage: ratio.py GOAL LABEL REPORT...
Several reports of the same commands (rounds run one after another) are
pooled, so that the commands take turns and a busy spell on a shared machine
weighs on floor and ours alike. Medians, not means: a few runs that lost the
processor would otherwise decide the figure.
Exits 1 when any command's ratio is over GOAL, after printing them all.
"""
import json
import statistics
import sys


def main():
    goal, label = float(sys.argv[1]), sys.argv[2]
    results = []
    for report in sys.argv[3:]:
        for i, r in enumerate(json.load(open(report))["results"]):
            if i == len(results):
                results.append({"command": r["command"], "times": []})
            results[i]["times"].extend(r["times"])
    floor = statistics.median(results[0]["times"])
    missed = False
    for r in results[1:]:
        ours = statistics.median(r["times"])
        ratio = ours / floor
        verdict = "ok" if ratio <= goal else "MISSED"
        missed = missed or ratio > goal
        print(f"{label} {r['command']}: ours {ours * 1000:.1f} ms / floor {floor * 1000:.1f} ms "
              f"({results[0]['command']}) = {ratio:.2f}x (goal <= {goal:g}x) {verdict}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
