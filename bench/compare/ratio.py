#!/usr/bin/env python3
"""The line every comparison prints for one figure against its floor:

    <label> <command>: ours 12.3 ms / floor 8.1 ms (/bin/true) = 1.52x (goal <= 1.5x) MISSED

scripts/bench names every line ending "MISSED" at the end. Used by
gbench_ratio.py and pairs.py.
"""


def verdict(label, name, ours_ms, floor_ms, floor_name, goal, ratio=None):
    """Prints one comparison line; True when it misses the goal. The ratio is
    the two figures' unless one measured otherwise (the median of paired
    runs' ratios) is given."""
    if ratio is None:
        ratio = ours_ms / floor_ms
    missed = ratio > goal
    print(f"{label} {name}: ours {ours_ms:.2f} ms / floor {floor_ms:.2f} ms ({floor_name}) "
          f"= {ratio:.2f}x (goal <= {goal:g}x) {'MISSED' if missed else 'ok'}")
    return missed
