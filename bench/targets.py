#!/usr/bin/env python3
"""The targets of the Google Benchmark programs, checked on their JSON output.

Each benchmark program's header comment states its target; this table holds
the same figures, so that scripts/bench checks every target it prints.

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


def mb_per_s(b):
    return b["bytes_per_second"] / 1e6


# program, benchmark name, what is measured, how it is read, "<=" or ">=", limit
TARGETS = [
    ("orvek_bench_stream_reply_bench", "BM_TenMegabyteTextReply/iterations:3", "10 MB streamed text reply, ms",
     real_ms, "<=", 1000.0),
    ("orvek_bench_stream_reply_bench", "BM_TenMegabyteWriteFileCall/iterations:3",
     "10 MB streamed write_file call, ms", real_ms, "<=", 1000.0),
    ("orvek_bench_sse_bench", "BM_OpenAiText", "stream reader, OpenAI text, MB/s", mb_per_s, ">=", 200.0),
    ("orvek_bench_sse_bench", "BM_OpenAiToolCall", "stream reader, OpenAI tool call, MB/s", mb_per_s, ">=", 200.0),
    ("orvek_bench_sse_bench", "BM_AnthropicToolCall", "stream reader, Anthropic tool call, MB/s", mb_per_s, ">=",
     200.0),
    ("orvek_bench_index_bench", "BM_SecondIndexUnchanged/real_time",
     "second index of an unchanged 10,000-file project, ms", real_ms, "<=", 150.0),
    ("orvek_bench_run_loop_bench", "BM_RunLoopTurn/200", "run loop per turn at 200 messages, ms", per_turn_ms, "<=",
     5.0),
]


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
    for program, name, what, read, op, limit in TARGETS:
        if program not in cache:
            cache[program] = load(folder, program)
        runs = cache[program]
        b = runs.get(name) if runs else None
        if b is None or b.get("error_occurred"):
            print(f"target {what}: {program} {name} did not run MISSED")
            missed = True
            continue
        value = read(b)
        ok = value <= limit if op == "<=" else value >= limit
        missed = missed or not ok
        print(f"target {what}: {value:.2f} (goal {op} {limit:g}) {'ok' if ok else 'MISSED'}")
    # A turn's cost grows with the conversation, not faster: ten times the
    # messages may cost at most ten times as much per turn.
    loop = cache.get("orvek_bench_run_loop_bench")
    if loop and "BM_RunLoopTurn/200" in loop and "BM_RunLoopTurn/2000" in loop:
        growth = per_turn_ms(loop["BM_RunLoopTurn/2000"]) / per_turn_ms(loop["BM_RunLoopTurn/200"])
        ok = growth <= 10.0
        missed = missed or not ok
        print(f"target run loop per turn, 2,000 against 200 messages: {growth:.2f}x (goal <= 10x) "
              f"{'ok' if ok else 'MISSED'}")
    # A keystroke in the editor costs what its lines cost, not what the file
    # does: at 200,000 lines at most twice what it costs at 2,000.
    editor = cache.setdefault("orvek_bench_desktop_editor_bench", load(folder, "orvek_bench_desktop_editor_bench"))
    small = editor.get("BM_Keystroke/2000") if editor else None
    large = editor.get("BM_Keystroke/200000") if editor else None
    if small is None or large is None or small.get("error_occurred") or large.get("error_occurred"):
        print("target editor keystroke, 200,000 against 2,000 lines: orvek_bench_desktop_editor_bench did not run MISSED")
        missed = True
    else:
        growth = real_ms(large) / real_ms(small)
        ok = growth <= 2.0
        missed = missed or not ok
        print(f"target editor keystroke, 200,000 against 2,000 lines: {growth:.2f}x (goal <= 2x) "
              f"{'ok' if ok else 'MISSED'}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
