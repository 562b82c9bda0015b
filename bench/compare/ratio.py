#!/usr/bin/env python3
"""Reads hyperfine --export-json reports whose first command is the floor
(or peer) and prints every other command's median against it:

    <label> <command>: ours 12.3 ms / floor 8.1 ms (/bin/true) = 1.52x (goal <= 1.5x) MISSED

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


def verdict(label, name, ours_ms, floor_ms, floor_name, goal):
    """Prints one comparison line; True when it misses the goal."""
    ratio = ours_ms / floor_ms
    missed = ratio > goal
    print(f"{label} {name}: ours {ours_ms:.2f} ms / floor {floor_ms:.2f} ms ({floor_name}) "
          f"= {ratio:.2f}x (goal <= {goal:g}x) {'MISSED' if missed else 'ok'}")
    return missed


def main():
    goal, label = float(sys.argv[1]), sys.argv[2]
    results = []
    for report in sys.argv[3:]:
        for i, r in enumerate(json.load(open(report))["results"]):
            if i == len(results):
                results.append({"command": r["command"], "times": []})
            results[i]["times"].extend(r["times"])
    floor = statistics.median(results[0]["times"]) * 1000
    missed = False
    for r in results[1:]:
        ours = statistics.median(r["times"]) * 1000
        missed = verdict(label, r["command"], ours, floor, results[0]["command"], goal) or missed
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
