#!/usr/bin/env python3
"""Times commands against one another run by run, for the comparison scripts.

    pairs.py run [--runs N] [--warmup N] [--peak-runs N] REPORT COMMAND...
        Runs every COMMAND once per round, the order turned round every other
        round (A B, B A, A B, ...), so that a machine whose load moves weighs
        on each command of a round alike; records each run's wall time in
        REPORT (JSON), and in the first --peak-runs rounds (default 5) its
        peak memory from a second run under /usr/bin/time. A COMMAND is one
        string split like a shell's words, run without a shell, its output
        thrown away. The warm-up rounds are not recorded. Exits 1 (naming it)
        when a command fails.
    pairs.py median [--peak] REPORT I
        The median of command I's wall seconds (--peak: peak KiB).
    pairs.py ratio [--peak] REPORT I J
        The median over the rounds of command I's figure divided by command
        J's in the same round: the figure to judge, rather than a ratio of
        two medians taken from different moments.
    pairs.py verdict GOAL LABEL REPORT
        For every command after the first, the line scripts/bench reads:
        "<LABEL> <command>: ours 2.10 ms / floor 1.40 ms (<first>) = 1.52x
        (goal <= 1.5x) MISSED" -- the medians as information, the ratio that
        of the rounds; exits 1 when any is over GOAL.

Commands are used by number (from 0) in the order given to `run`.
Wall time is read around the child's start and its end, with nothing in
between (/usr/bin/time's own figure counts in hundredths of a second, too
coarse for a start-up of a few milliseconds); peak memory is what
/usr/bin/time -f %M reports for the same command.
"""
import json
import os
import shlex
import statistics
import sys
import time

from ratio import verdict


def spawn(argv, null):
    """Starts argv with its input and output on /dev/null; its pid."""
    return os.posix_spawnp(argv[0], argv, os.environ,
                           file_actions=[(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
                                         (os.POSIX_SPAWN_DUP2, null, 2)])


def wall_once(argv, null):
    """Wall seconds and exit code of one run of argv."""
    start = time.perf_counter()
    _, status = os.waitpid(spawn(argv, null), 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def peak_once(argv, null, scratch):
    """Peak KiB and exit code of one run of argv under /usr/bin/time: a child
    of this interpreter would report at least the interpreter's own memory."""
    _, status = os.waitpid(spawn(["/usr/bin/time", "-f", "%M", "-o", scratch] + argv, null), 0)
    with open(scratch) as f:
        lines = f.read().split()
    return (int(lines[-1]) if lines else 0), os.waitstatus_to_exitcode(status)


def run(args):
    runs, warmup, peak_runs = 10, 1, 5
    while args and args[0].startswith("--"):
        flag, value = args[0], int(args[1])
        if flag == "--runs":
            runs = value
        elif flag == "--warmup":
            warmup = value
        elif flag == "--peak-runs":
            peak_runs = value
        else:
            sys.exit(f"pairs.py: unknown option {flag}")
        args = args[2:]
    report, commands = args[0], args[1:]
    argvs = [shlex.split(c) for c in commands]
    wall = [[] for _ in commands]
    peak = [[] for _ in commands]
    scratch = report + ".time"
    null = os.open(os.devnull, os.O_RDWR)
    try:
        for round_no in range(warmup + runs):
            order = list(range(len(commands)))
            if round_no % 2:
                order.reverse()
            measured = round_no >= warmup
            for i in order:
                seconds, code = wall_once(argvs[i], null)
                if code == 0 and measured and round_no - warmup < peak_runs:
                    kib, code = peak_once(argvs[i], null, scratch)
                    peak[i].append(kib)
                if code != 0:
                    print(f"pairs.py: `{commands[i]}` exited with {code}", file=sys.stderr)
                    return 1
                if measured:
                    wall[i].append(seconds)
    finally:
        os.close(null)
        if os.path.exists(scratch):
            os.remove(scratch)
    with open(report, "w") as f:
        json.dump({"commands": commands, "wall_s": wall, "peak_kib": peak}, f)
    return 0


def figures(report, peak):
    data = json.load(open(report))
    return data["commands"], data["peak_kib" if peak else "wall_s"]


def main():
    args = sys.argv[1:]
    what = args.pop(0) if args else ""
    if what == "run":
        return run(args)
    peak = "--peak" in args
    args = [a for a in args if a != "--peak"]
    if what == "median":
        _, values = figures(args[0], peak)
        print("%.6g" % statistics.median(values[int(args[1])]))
        return 0
    if what == "ratio":
        _, values = figures(args[0], peak)
        ours, floor = values[int(args[1])], values[int(args[2])]
        print("%.4f" % statistics.median(a / max(b, 1e-12) for a, b in zip(ours, floor)))
        return 0
    if what == "verdict":
        goal, label, report = float(args[0]), args[1], args[2]
        commands, values = figures(report, False)
        floor = values[0]
        missed = False
        for command, ours in zip(commands[1:], values[1:]):
            ratio = statistics.median(a / b for a, b in zip(ours, floor))
            missed = verdict(label, command, statistics.median(ours) * 1000, statistics.median(floor) * 1000,
                             commands[0], goal, ratio) or missed
        return 1 if missed else 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
