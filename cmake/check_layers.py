#!/usr/bin/env python3
"""Fails when a source file includes an area its own area does not depend on.

Usage: check_layers.py AREAS_FILE SOURCE_ROOT

AREAS_FILE has one line per area, "name: dep dep ...", as core/CMakeLists.txt
writes it from its orvek_area() calls. Every folder directly under SOURCE_ROOT
is an area; a file may include its own area and any area its area reaches
through the declared dependencies, directly or further down. The declared
dependencies must not form a cycle.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/[^">]+[">]')
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c", ".hxx", ".cxx", ".inc")


def read_areas(path):
    areas = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, sep, deps = line.partition(":")
            if not sep or not name.strip():
                raise ValueError(f"{path}:{number}: expected 'area: dep dep ...'")
            areas[name.strip()] = deps.split()
    return areas


def find_cycle(areas):
    """Returns one dependency cycle as a list of areas, or None."""
    state = {}
    stack = []

    def visit(area):
        state[area] = "open"
        stack.append(area)
        for dep in areas.get(area, []):
            if state.get(dep) == "open":
                return stack[stack.index(dep):] + [dep]
            if dep not in state:
                found = visit(dep)
                if found:
                    return found
        stack.pop()
        state[area] = "done"
        return None

    for area in areas:
        if area not in state:
            found = visit(area)
            if found:
                return found
    return None


def reachable(areas):
    closure = {}
    for area in areas:
        seen = set()
        todo = list(areas[area])
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo.extend(areas.get(dep, []))
        closure[area] = seen
    return closure


def check(areas, root):
    problems = []
    for area, deps in areas.items():
        for dep in deps:
            if dep not in areas:
                problems.append(f"area '{area}' depends on '{dep}', which is not an area")
    cycle = find_cycle(areas)
    if cycle:
        problems.append("the area dependencies form a cycle: " + " -> ".join(cycle))
        return problems
    closure = reachable(areas)
    for folder in sorted(os.listdir(root)):
        if not os.path.isdir(os.path.join(root, folder)):
            continue
        if folder not in areas:
            problems.append(f"{folder}/: folder is not a declared area (add it with orvek_area)")
            continue
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                shown = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target == folder or target not in areas:
                            continue
                        if target not in closure[folder]:
                            problems.append(f"{shown}:{number}: area '{folder}' includes '{target}/' "
                                            f"but does not depend on it")
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        areas = read_areas(argv[1])
    except (OSError, ValueError) as e:
        print(e, file=sys.stderr)
        return 2
    problems = check(areas, argv[2])
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"{len(problems)} layering problem(s); see docs/ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
