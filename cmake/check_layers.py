#!/usr/bin/env python3
"""Fails when a source file reaches past its layer.

Usage: check_layers.py AREAS_FILE REPO_ROOT

AREAS_FILE has one line per area, "name: dep dep ...", as core/CMakeLists.txt
writes it from its orvek_area() calls. Every folder directly under
REPO_ROOT/core/src is an area; a file may include its own area and any area its
area reaches through the declared dependencies, directly or further down. The
declared dependencies must not form a cycle.

Above the core, the front ends' folders (FRONT_ENDS below) may include only
what their row allows. Everywhere, an include names its header from the top
of its tree ("agent/x.hpp"), never with "." or ".." (a relative path slips
past every rule above).

Inside the core, a file opens only its own area's namespace, orvek::<area>
or one below it, so that a name's namespace tells where it lives; `base` is
opened as an inline namespace (orvek::inline base) in every one of its files,
the vocabulary every area writes unqualified, and no other namespace is
inline. Outside platform/, no file includes an operating-system
header (POSIX_HEADERS): platform/ is the one place that knows the system.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# "namespace orvek::x::y {" and "namespace orvek::inline base {", the brace on
# that line or the next, not aliases.
NAMESPACE = re.compile(r'^\s*namespace\s+(orvek(?:\s*::\s*(?:inline\s+)?\w+)*)\s*(?:\{|//|$)')
SEGMENT = re.compile(r'(inline\s+)?(\w+)')
# The one area opened inline: its vocabulary (Result, JsonValue, fs::) reads
# unqualified in every area. A file that opened it without `inline` ahead of
# one that opens it inline would make the later opening ill-formed, depending
# on include order.
INLINE_AREA = "base"
# Operating-system headers: POSIX and the system's own, by name or folder.
POSIX_HEADERS = {"unistd.h", "fcntl.h", "signal.h", "termios.h", "pty.h", "poll.h", "dirent.h", "pwd.h", "grp.h",
                 "spawn.h", "sched.h", "dlfcn.h", "netdb.h", "glob.h", "wordexp.h", "utmp.h", "libgen.h",
                 "syslog.h", "semaphore.h", "mqueue.h", "ifaddrs.h"}
POSIX_FOLDERS = ("sys/", "netinet/", "arpa/", "linux/")
PLATFORM = "platform"
# The one file below platform/ that calls the system itself. The file reader
# and the atomic writer (open, fsync, rename, permission bits) are what every
# area stores through, platform/ included; the standard library cannot make a
# write durable, and base/ cannot call up into platform/.
SYSTEM_HEADER_EXCEPTIONS = {"core/src/base/fs.cpp"}
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c", ".hxx", ".cxx", ".inc")
CORE = "core/src"

# Front ends: (name, folder under the repository, what it may include).
# "core" stands for every area of the core. A file belongs to the row with the
# longest folder holding it; its own folder's headers are included by their
# bare names or under the row's name.
FRONT_ENDS = [
    ("console", "console/src", {"core"}),
    ("app", "desktop/src/app", {"core", "conversation"}),
    ("conversation", "desktop/src/app/conversation", {"core"}),
    # The widgets only draw the state layer: what they need of the core reaches
    # them through app/.
    ("ui", "desktop/src/ui", {"app", "protocol"}),
]

# What a row's files may name of the core areas whose logic belongs to the
# state layer: the widgets draw these plain data types and call nothing of
# those areas, so no decision hides in a widget behind an include of app/.
NAMED_LOGIC = {
    "ui": ({"session", "agent", "workflows"},
           {"agent::Checkpoint", "agent::UncommittedChanges", "agent::LineCounts",
            "workflows::Workflow", "workflows::WorkflowResource"}),
}
QUALIFIED = re.compile(r'\w+(?:\s*::\s*\w+)+')
# "using namespace x;" and "namespace y = x;": the names below would read
# unqualified, past the check.
NAMESPACE_USE = re.compile(r'\bnamespace\s+(?:\w+\s*=\s*)?(?:\w+\s*::\s*)*(\w+)\s*;')
COMMENT_OR_TEXT = re.compile(r'//.*$|"(?:\\.|[^"\\])*"')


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


def source_files(folder, skip=()):
    """Source files under `folder`, sorted, leaving out the folders in `skip`."""
    for dirpath, dirnames, names in os.walk(folder):
        dirnames[:] = sorted(d for d in dirnames if os.path.join(dirpath, d) not in skip)
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


class Layer:
    """What one folder's files may include."""

    def __init__(self, title, name, may_include, namespace=None, system_headers=False, named_logic=None):
        self.title = title                  # how messages name it
        self.name = name
        self.may_include = may_include      # first path components allowed besides the own one
        self.namespace = namespace          # the namespace its files open, or None where not checked
        self.system_headers = system_headers  # whether it may include operating-system headers
        self.named_logic = named_logic      # (areas it may not call, their types it may name), or None


def is_system_header(header):
    return header in POSIX_HEADERS or header.startswith(POSIX_FOLDERS)


def opened_namespace(line):
    """The orvek namespace a line opens, as [(name, inline), ...] from "orvek" down, or None."""
    m = NAMESPACE.match(line)
    if not m:
        return None
    return [(s.group(2), bool(s.group(1))) for s in SEGMENT.finditer(m.group(1))]


def namespace_problem(opened, layer):
    """What is wrong with a core file of `layer` opening `opened`, or None."""
    name = "::".join(n for n, _ in opened)
    if name != layer.namespace and not name.startswith(layer.namespace + "::"):
        return f"opens namespace {name}; its files belong in {layer.namespace}"
    area = layer.namespace.count("::")  # where the area's own name sits
    inline = [n for i, (n, is_inline) in enumerate(opened) if is_inline and not (i == area and n == INLINE_AREA)]
    if inline:
        return (f"opens {name} with {inline[0]} inline; only {INLINE_AREA} is an inline namespace, "
                f"every other name is read with its area's namespace")
    if layer.name == INLINE_AREA and not opened[area][1]:
        return (f"opens {name} without inline; write orvek::inline {INLINE_AREA}, as every file of it "
                f"does, or an include order decides whether the tree compiles")
    return None


def check_file(path, shown, layer, known, problems):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.readlines()
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if m:
            header = m.group(2).strip()
            parts = header.split("/")
            where = f"{shown}:{number}"
            if (m.group(1) == "<" and not layer.system_headers and is_system_header(header)
                    and shown not in SYSTEM_HEADER_EXCEPTIONS):
                problems.append(f"{where}: {layer.title} includes the system header <{header}>; only "
                                f"{CORE}/{PLATFORM}/ calls the operating system")
            elif any(p in (".", "..") for p in parts):
                problems.append(f"{where}: relative include \"{header}\"; name the header from the top of its "
                                f"tree (\"<area>/<file>\")")
            elif len(parts) > 1 and parts[0] in known and parts[0] != layer.name:
                if parts[0] not in layer.may_include:
                    problems.append(f"{where}: {layer.title} includes '{parts[0]}/' but does not depend on it")
        elif layer.namespace:
            opened = opened_namespace(line)
            problem = opened and namespace_problem(opened, layer)
            if problem:
                problems.append(f"{shown}:{number}: {layer.title} {problem}")
        if layer.named_logic and not m:
            check_named_logic(line, f"{shown}:{number}", layer, problems)


def check_named_logic(line, where, layer, problems):
    areas, allowed = layer.named_logic
    code = COMMENT_OR_TEXT.sub("", line)
    use = NAMESPACE_USE.search(code)
    if use and use.group(1) in areas:
        problems.append(f"{where}: {layer.title} opens the names of {use.group(1)}/ to unqualified use; "
                        f"name the data types it shows one by one")
    for q in QUALIFIED.finditer(code):
        parts = [p.strip() for p in q.group(0).split("::")]
        for area, below in zip(parts, parts[1:]):
            name = f"{area}::{below}"
            if area in areas and name not in allowed:
                problems.append(f"{where}: {layer.title} names {name}; the widgets draw what app/ decides and "
                                f"name only the data types they show of {area}/")


def check(areas, repo_root):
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
    fronts = [(name, os.path.join(repo_root, folder), allowed) for name, folder, allowed in FRONT_ENDS]
    known = set(areas) | {name for name, _, _ in fronts}

    def show(path):
        return os.path.relpath(path, repo_root)

    core_root = os.path.join(repo_root, CORE)
    for folder in sorted(os.listdir(core_root)):
        if not os.path.isdir(os.path.join(core_root, folder)):
            continue
        if folder not in areas:
            problems.append(f"{CORE}/{folder}/: folder is not a declared area (add it with orvek_area)")
            continue
        layer = Layer(f"area '{folder}'", folder, closure[folder], namespace=f"orvek::{folder}",
                      system_headers=folder == PLATFORM)
        for path in source_files(os.path.join(core_root, folder)):
            check_file(path, show(path), layer, known, problems)

    for name, folder, allowed in fronts:
        if not os.path.isdir(folder):
            continue
        may = set()
        for a in allowed:
            may |= set(areas) if a == "core" else {a}
        inner = [other for _, other, _ in fronts if other != folder and other.startswith(folder + os.sep)]
        layer = Layer(f"{os.path.relpath(folder, repo_root)}/", name, may, named_logic=NAMED_LOGIC.get(name))
        for path in source_files(folder, skip=inner):
            check_file(path, show(path), layer, known, problems)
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
