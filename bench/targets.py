#!/usr/bin/env python3
"""The targets of the Google Benchmark programs, checked on their JSON output.

Every target is a ratio of two figures measured in the same run: a benchmark
against its floor (the least work any way of doing the same must do) or
against itself at a smaller size (it grows with its input, not faster). A
shared machine slows both alike; the absolute figures are printed beside
them as information only. Where one benchmark times both sides itself, run
by run in turn, its own median of the pairs' ratios is what is judged. Each benchmark program's header comment states
its target; this table holds the same figures.

Usage: targets.py REPORT_DIR
REPORT_DIR holds <program>.json for each program run (orvek_bench_sse_bench
and so on). Prints one line per target, ending "ok" or "MISSED"; exits 1 when
any target is missed or its benchmark did not run.
"""
import json
import os
import sys

MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def real_ms(b):
    return b["real_time"] * MS[b.get("time_unit", "ns")]


def per_turn_ms(b):
    # A rate counter inverted: seconds per turn.
    return b["per_turn"] * 1000.0


# A benchmark that times both sides of each pair itself: its counters hold
# each side's median and the median of the pairs' ratios.
PAIRED = None


def large_ms(b):
    return b["large_ms"]


def small_ms(b):
    return b["small_ms"]


# program, ours, floor (PAIRED: ours holds both), what is compared, how a
# figure is read, highest ratio ours / floor
TARGETS = [
    # Ten times the reply costs ten times the work; the two more leave room
    # for a machine busy elsewhere. More than that grows with the square of
    # the reply, which a user sees as a long reply slowing as it streams.
    ("orvek_bench_stream_reply_bench", "BM_TextReplyPairs/iterations:9", PAIRED,
     "streamed text reply, 10 MB against 1 MB", None, 12.0),
    ("orvek_bench_stream_reply_bench", "BM_WriteFileCallPairs/iterations:9", PAIRED,
     "streamed write_file call, 10 MB against 1 MB", None, 12.0),
    # Reading an event means parsing its JSON, which alone costs some twenty
    # times cutting the stream into events; a reader past thirty does more
    # than that (a piece parsed twice, the reply copied per event), which is
    # how a long reply starts to lag behind a fast local model.
    ("orvek_bench_sse_bench", "BM_OpenAiText", "BM_FloorOpenAiText",
     "stream reader, OpenAI text, against cutting it into events", real_ms, 30.0),
    ("orvek_bench_sse_bench", "BM_OpenAiToolCall", "BM_FloorOpenAiToolCall",
     "stream reader, OpenAI tool call, against cutting it into events", real_ms, 30.0),
    ("orvek_bench_sse_bench", "BM_AnthropicToolCall", "BM_FloorAnthropicToolCall",
     "stream reader, Anthropic tool call, against cutting it into events", real_ms, 30.0),
    # An unchanged project is checked by looking at each file once, which
    # is what the walk does; twice that means files are read again, and a
    # user waits for it before every answer in a large project.
    ("orvek_bench_index_bench", "BM_SecondIndexUnchanged/real_time", "BM_WalkAndLookFloor/real_time",
     "second index of an unchanged 10,000-file project, against a walk looking at each file", real_ms, 2.0),
    ("orvek_bench_run_loop_bench", "BM_RunLoopTurn/200", "BM_RunLoopTurn/20",
     "run loop per turn, 200 against 20 messages", per_turn_ms, 10.0),
    ("orvek_bench_run_loop_bench", "BM_RunLoopTurn/2000", "BM_RunLoopTurn/200",
     "run loop per turn, 2,000 against 200 messages", per_turn_ms, 10.0),
    # A keystroke in the editor costs what its lines cost, not what the file
    # does.
    ("orvek_bench_desktop_editor_bench", "BM_Keystroke/200000", "BM_Keystroke/2000",
     "editor keystroke, 200,000 against 2,000 lines", real_ms, 2.0),
]


def shown(ms):
    # Figures well under a millisecond (a stream read per event) in microseconds.
    return f"{ms * 1000:.2f} us" if ms < 1 else f"{ms:.3f} ms"


def load(folder, program):
    path = os.path.join(folder, program + ".json")
    try:
        with open(path) as f:
            return {b["name"]: b for b in json.load(f)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
    except (OSError, ValueError, KeyError):
        return None


def main():
    folder = sys.argv[1]
    missed = False
    cache = {}
    for program, ours_name, floor_name, what, read, goal in TARGETS:
        if program not in cache:
            cache[program] = load(folder, program)
        runs = cache[program] or {}
        paired = floor_name is PAIRED
        ours = runs.get(ours_name)
        floor = ours if paired else runs.get(floor_name)
        if any(b is None or b.get("error_occurred") for b in (ours, floor)) or (
                paired and "pair_ratio" not in ours):
            print(f"target {what}: {program} {ours_name} or {floor_name or 'its pairs'} did not run MISSED")
            missed = True
            continue
        if paired:
            ours_ms, floor_ms, ratio = large_ms(ours), small_ms(ours), ours["pair_ratio"]
            figures = f"medians {shown(ours_ms)} / {shown(floor_ms)}, median of {ours['iterations']} pairs' ratios"
        else:
            ours_ms, floor_ms = read(ours), read(floor)
            ratio = ours_ms / floor_ms
            figures = f"{shown(ours_ms)} / {shown(floor_ms)}"
        ok = ratio <= goal
        missed = missed or not ok
        print(f"target {what}: {figures} = {ratio:.2f}x (goal <= {goal:g}x) {'ok' if ok else 'MISSED'}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
