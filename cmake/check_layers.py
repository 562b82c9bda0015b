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

Outside platform/ (in the core and both front ends), no file creates,
writes, renames, removes, copies or lists a file or folder by its path
(PATH_OPS below), however std::filesystem is spelled (any namespace alias of
it, or its names brought in by "using"): a project's files are reached
through platform/beneath, which no link can lead out of the project. Qt's
spellings count the same (a QFile opened to write, QDir's and QFile's
changes by name), and so does a file that is not a source of its own, such as
an .inl, wherever it lies: it is read along with any checked file that
includes it. The few
that act elsewhere (the user's configuration, our private temporary folders)
are listed with their reason in PATH_OPS_ALLOWED, "file[:operation]  # reason"
a line.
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
# Path-based file mutations, looked for outside platform/ in these folders.
PATH_OPS_FOLDERS = ("core/src", "console/src", "desktop/src")
PATH_OPS_ALLOWED = "cmake/path_ops_allowed.txt"
FS_OPS = ("remove_all", "remove", "rename", "copy_file", "copy_symlink", "copy", "create_directories",
          "create_directory_symlink", "create_directory", "create_symlink", "create_hard_link", "permissions",
          "resize_file", "last_write_time")
# The names std::filesystem goes by in this tree besides the aliases a file
# declares (base's own fs:: is checked along, as it always was).
FS_NAMES = ("stdfs", "fs", "filesystem")
# The standard library's spellings of the namespace itself.
FS_NAMESPACES = {"std::filesystem", "std::experimental::filesystem", "std::__fs::filesystem",
                 "std::experimental::filesystem::v1", "std::__fs::filesystem::v1"}
# "namespace x = y;", the target spelled with or without a leading "::".
NAMESPACE_ALIAS = re.compile(r'\bnamespace\s+(\w+)\s*=\s*((?:::\s*)?\w+(?:\s*::\s*\w+)*)\s*;')
# "using namespace y;" and "using y::name;".
USING_NAMESPACE = re.compile(r'\busing\s+namespace\s+((?:::\s*)?\w+(?:\s*::\s*\w+)*)\s*;')
USING_NAME = re.compile(r'\busing\s+((?:::\s*)?\w+(?:\s*::\s*\w+)*)\s*::\s*(\w+)\s*;')


def fs_qualified(names):
    """The path operations qualified by std::filesystem or any of `names`."""
    spelled = "|".join(sorted({re.escape(n) for n in names}, key=len, reverse=True))
    return re.compile(r'(?<![\w.>])(?:(?:::\s*)?std\s*::\s*filesystem|' + spelled + r')\s*::\s*('
                      + "|".join(FS_OPS) + r')\s*\(')


FS_QUALIFIED = fs_qualified(FS_NAMES)
# The same reached unqualified through argument-dependent lookup on a path
# argument, which needs no "using". The names std::copy, std::remove and a
# file's own functions share are told apart by their arguments below.
FS_BARE = re.compile(
    r'(?<![\w.>:])(remove_all|create_directories|create_directory_symlink|create_directory|copy_file|copy_symlink|'
    r'create_symlink|create_hard_link|resize_file|permissions|last_write_time|copy)\s*\(')
# What marks the first argument of copy() as an iterator, or an execution
# policy ahead of them: the algorithm, not the file copy.
ITERATOR_ISH = re.compile(r'\b(?:c?r?begin|c?r?end|data|first|last|it|iter|\w*_it|\w*_iter|execution|par|seq|'
                          r'par_unseq|unseq)\b|[+*]')
STREAM = re.compile(r'(?<![\w.>:])(?:(?:::\s*)?std\s*::\s*)?(w?ofstream|w?fstream|basic_ofstream|basic_fstream|'
                    r'w?filebuf|basic_filebuf)\b')
FOPEN = re.compile(r'(?<![\w.>:])(?:(?:::\s*)?std\s*::\s*|::\s*)?(fopen64|fopen|freopen)\s*\(')
OPEN = re.compile(r'(?<![\w.>:])(?:::\s*)?(open64|openat2|openat|open|creat)\s*\(')
WRITE_FLAGS = re.compile(r'\bO_(?:WRONLY|RDWR|CREAT|TRUNC|APPEND)\b')
# The C library's and the system's own: rename and remove come with <cstdio>.
C_CALL_NAMES = ("rename", "renameat2", "renameat", "remove", "unlink", "unlinkat", "rmdir", "mkdir", "mkdirat",
                "symlink", "symlinkat", "linkat", "truncate", "chmod", "fchmodat", "mkfifo", "mknod")
C_CALLS = re.compile(r'(?<![\w.>:])(?:(?:::\s*)?std\s*::\s*|::\s*)?(' +
                     "|".join(sorted(C_CALL_NAMES, key=len, reverse=True)) + r')\s*\(')
# Folder listings by path. A type named on its own is enough: it is only
# there to list.
LISTINGS = re.compile(r'(?<![\w.>])(recursive_directory_iterator|directory_iterator|QDirIterator)\b')
C_LISTINGS = re.compile(r'(?<![\w.>:])(?:(?:::\s*)?std\s*::\s*|::\s*)?(opendir|scandir|nftw64|nftw|ftw)\s*\(')
QT_LISTINGS = re.compile(r'\b(entryList|entryInfoList)\s*\(')
LISTING_OPS = {"recursive_directory_iterator", "directory_iterator", "QDirIterator", "opendir", "scandir", "nftw64",
               "nftw", "ftw", "entryList", "entryInfoList"}
# Qt's: a file opened to write, however the open mode is spelled, and
# QFile's changes by name.
QT_FILES = r'(?:QIODeviceBase|QIODevice|QFileDevice|QFile|QSaveFile|QTemporaryFile)'
QT_WRITES = re.compile(r'\b(QSaveFile|' + QT_FILES + r'\s*::\s*(?:OpenModeFlag\s*::\s*)?'
                       r'(?:WriteOnly|ReadWrite|Append|Truncate|NewOnly)|'
                       r'(?:QFileDevice|QFile|QTemporaryFile)\s*::\s*'
                       r'(?:remove|rename|copy|link|moveToTrash|setPermissions|resize))\b')
# The changes only QDir and QFile make, whatever they are called on.
QT_MEMBER_WRITES = re.compile(r'(?:\.|->)\s*(mkdir|mkpath|rmdir|rmpath|removeRecursively|moveToTrash|'
                              r'setPermissions)\s*\(')
# The names other classes share (QString::remove, QHash::remove): a change by
# name only where the object is a QDir or a QFile, declared so in the file or
# its header, or made on the spot.
QT_SHARED_MEMBERS = ("remove", "rename", "copy", "link")
QT_FILE_TYPES = r'(?:QDir|QFile|QSaveFile|QTemporaryFile|QFileDevice)\b'
QT_FILE_OBJECT = re.compile(r'\b' + QT_FILE_TYPES + r'\s*(?:>\s*)?(?:const\s*)?[&*]*\s*(\w+)\s*[;,)({=\[]')
QT_FILE_MADE = re.compile(r'\b(\w+)\s*=\s*(?:new\s+|std\s*::\s*make_unique\s*<\s*)?' + QT_FILE_TYPES + r'\b')
QT_TEMPORARY = re.compile(r'\b' + QT_FILE_TYPES + r'\s*(?:::\s*\w+\s*)?\(')
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c", ".hxx", ".cxx", ".inc", ".inl", ".ipp", ".tpp")
# Where a quoted include is looked for besides the including file's folder.
INCLUDE_ROOTS = ("core/src", "console/src", "desktop/src", "desktop/src/app")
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


def blank_comments_and_text(text):
    """The text with comments, and the insides of string and character
    literals, turned to spaces (line breaks kept), so offsets still match."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren] if open_paren >= 0 else ""
            end = text.find(")" + delim + '"', open_paren + 1) if open_paren >= 0 else -1
            end = n if end < 0 else end + len(delim) + 2
            blank(i + 2, end - 1)
            i = end
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):  # 1'000 is no literal
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


def call_arguments(code, text, open_paren):
    """The top-level arguments of the call whose "(" is at `open_paren`, as
    their original text (string literals intact)."""
    depth, start, args = 0, open_paren + 1, []
    for k in range(open_paren, len(code)):
        if code[k] in "([{":
            depth += 1
        elif code[k] in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:k].strip())
                break
        elif code[k] == "," and depth == 1:
            args.append(text[start:k].strip())
            start = k + 1
    return [a for a in args if a]


PREPROCESSOR = re.compile(r'^[ \t]*#.*$', re.M)
# Words that may stand before a call; any other word there makes it a
# declaration ("void remove(const std::string& id)").
BEFORE_A_CALL = {"return", "co_return", "co_await", "else", "do", "throw", "case", "and", "or", "not"}


def declared(code, pos):
    end = pos
    while end > 0 and code[end - 1].isspace():
        end -= 1
    start = end
    while start > 0 and (code[start - 1].isalnum() or code[start - 1] == "_"):
        start -= 1
    return start < end and code[start:end] not in BEFORE_A_CALL


def code_of(text):
    """The text as the checks read it: comments, literals and preprocessor lines blanked."""
    return PREPROCESSOR.sub(lambda m: " " * len(m.group(0)), blank_comments_and_text(text))


def spelled(name):
    return re.sub(r"\s+", "", name).lstrip(":")


def filesystem_aliases(codes):
    """Every name declared anywhere in `codes` as a namespace alias of
    std::filesystem, directly or through another such alias. Gathered over
    the whole tree: an alias declared in a header reaches every file that
    includes it."""
    declared = []
    for code in codes:
        declared += [(m.group(1), spelled(m.group(2))) for m in NAMESPACE_ALIAS.finditer(code)]
    aliases = set()
    while True:
        more = {name for name, target in declared
                if name not in aliases and (target in FS_NAMESPACES or target in aliases)}
        if not more:
            return aliases
        aliases |= more


def local_functions(code):
    """{name: [(fewest, most) arguments]} of the functions a file declares
    itself: a bare call that fits one of them is that function, not the
    standard library's by argument-dependent lookup."""
    local = {}
    for m in LOCAL_CANDIDATES.finditer(code):
        if declared(code, m.start()):
            params = call_arguments(code, code, m.end() - 1)
            fewest = len([p for p in params if "=" not in p])
            local.setdefault(m.group(1), []).append((fewest, len(params)))
    return local


# The names a file's own function could share with a file operation.
LOCAL_CANDIDATES = re.compile(r'(?<![\w.>:])(' + "|".join(sorted(set(FS_OPS) | set(C_CALL_NAMES), key=len,
                                                                   reverse=True)) + r')\s*\(')
ERROR_CODE = re.compile(r'\berror_code\s*[&]?\s*(\w+)')


def sets_the_time(code, args):
    """Whether last_write_time(args...) sets the time rather than reads it:
    (path, time) and (path, time, ec) set, (path) and (path, ec) read."""
    if len(args) != 2:
        return len(args) >= 3
    codes = {m.group(1) for m in ERROR_CODE.finditer(code)} | {"ec"}
    return args[1].strip() not in codes


def bare_call_changes(code, name, args):
    """Whether an unqualified call of a std::filesystem name is the file
    operation: std::copy and std::remove are algorithms on iterators too."""
    if name == "last_write_time":
        return sets_the_time(code, args)
    if name == "copy":
        return len(args) >= 2 and not (len(args) in (3, 4) and ITERATOR_ISH.search(args[0]))
    if name == "remove":
        return len(args) in (1, 2)
    return True


def qt_file_objects(code):
    """{name: type} of what a source declares as a QDir or a QFile."""
    objects = {}
    for m in QT_FILE_OBJECT.finditer(code):
        objects[m.group(1)] = re.match(r'\w+', code[m.start():]).group(0)
    for m in QT_FILE_MADE.finditer(code):
        objects[m.group(1)] = re.search(QT_FILE_TYPES + r'\b', code[m.start():]).group(0)
    return objects


def path_op_findings(text, aliases=frozenset(), code=None, companion=""):
    """(line, operation) for each path-based file mutation or folder listing
    in a source text; `aliases` are further names of std::filesystem, and
    `companion` the code of the file's own header, whose members it uses."""
    if code is None:
        code = code_of(text)
    found = []
    names = set(aliases) | set(filesystem_aliases([code]))
    qualified = fs_qualified(set(FS_NAMES) | names) if names - set(FS_NAMES) else FS_QUALIFIED
    namespaces = FS_NAMESPACES | names
    local = local_functions(code)

    def at(pos, op):
        found.append((code.count("\n", 0, pos) + 1, op))

    def args_at(m):
        return call_arguments(code, code, m.end() - 1)

    def own_function(name, args):
        return any(fewest <= len(args) <= most for fewest, most in local.get(name, ()))

    for m in qualified.finditer(code):
        if m.group(1) == "last_write_time" and not sets_the_time(code, args_at(m)):
            continue
        at(m.start(), m.group(1))
    # The namespace's names brought in for unqualified use: every such call
    # reads bare.
    bare = set()
    for m in USING_NAMESPACE.finditer(code):
        if spelled(m.group(1)) in namespaces:
            bare |= set(FS_OPS)
    for m in USING_NAME.finditer(code):
        if spelled(m.group(1)) in namespaces and m.group(2) in FS_OPS:
            bare.add(m.group(2))
    if bare:
        for m in re.finditer(r'(?<![\w.>:])(' + "|".join(sorted(bare, key=len, reverse=True)) + r')\s*\(', code):
            args = args_at(m)
            if not declared(code, m.start()) and not own_function(m.group(1), args) \
                    and bare_call_changes(code, m.group(1), args):
                at(m.start(), m.group(1))
    for m in LISTINGS.finditer(code):
        at(m.start(), m.group(1))
    for m in C_LISTINGS.finditer(code):
        if not declared(code, m.start()):
            at(m.start(), m.group(1))
    for m in QT_LISTINGS.finditer(code):
        at(m.start(), m.group(1))
    # Reached through argument-dependent lookup on a path: no "using" needed.
    for m in FS_BARE.finditer(code):
        args = args_at(m)
        if not declared(code, m.start()) and not own_function(m.group(1), args) \
                and bare_call_changes(code, m.group(1), args):
            at(m.start(), m.group(1))
    for m in STREAM.finditer(code):
        at(m.start(), m.group(1))
    for m in FOPEN.finditer(code):
        args = call_arguments(code, text, m.end() - 1)
        mode = args[1] if len(args) > 1 else ""
        literal = re.fullmatch(r'"([^"]*)"', mode)
        if not literal or re.search(r"[wa+]", literal.group(1)):
            at(m.start(), m.group(1))
    for m in OPEN.finditer(code):
        if declared(code, m.start()):
            continue
        args = call_arguments(code, code, m.end() - 1)
        if m.group(1) == "creat" or any(WRITE_FLAGS.search(a) for a in args):
            at(m.start(), m.group(1))
    for m in C_CALLS.finditer(code):
        args = args_at(m)
        # std::remove(first, last, value) is the algorithm, not the file call;
        # remove(path, ec) is std::filesystem's, found through the path.
        if m.group(1) == "remove" and len(args) not in (1, 2):
            continue
        if declared(code, m.start()) or own_function(m.group(1), args):
            continue
        at(m.start(), m.group(1))
    for m in QT_WRITES.finditer(code):
        at(m.start(), re.sub(r"\s+", "", m.group(1)))
    for m in QT_MEMBER_WRITES.finditer(code):
        at(m.start(), m.group(1))
    objects = qt_file_objects(companion + "\n" + code)
    shared = "|".join(QT_SHARED_MEMBERS)
    for m in re.finditer(r'(?<![\w.>:])(\w+)\s*(?:\.|->)\s*(' + shared + r')\s*\(', code):
        if m.group(1) in objects:
            at(m.start(), f"{objects[m.group(1)]}::{m.group(2)}")
    for m in QT_TEMPORARY.finditer(code):
        close = closing_paren(code, m.end() - 1)
        member = re.match(r'\s*(?:\.|->)\s*(' + shared + r')\s*\(', code[close + 1:]) if close >= 0 else None
        if member:
            kind = re.match(r'\w+', code[m.start():]).group(0)
            at(m.start(), f"{kind}::{member.group(1)}")
    return sorted(set(found))


def closing_paren(code, open_paren):
    depth = 0
    for k in range(open_paren, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def read_allowed(repo_root, problems):
    """The allow-list's entries: {(file, operation or None): line number}."""
    path = os.path.join(repo_root, PATH_OPS_ALLOWED)
    allowed = {}
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            entry, _, reason = line.partition("#")
            entry = entry.strip()
            if not entry:
                continue
            if not reason.strip():
                problems.append(f"{PATH_OPS_ALLOWED}:{number}: '{entry}' needs its reason after '#'")
            file, _, op = entry.partition(":")
            allowed[(file.strip(), op.strip() or None)] = number
    return allowed


# A file of one of these kinds is compiled on its own and checked where it
# lies; any other file an include names (.inl, .inc, .def ...) is the
# including file's code and is checked along with it, wherever it lies.
COMPILED_ON_ITS_OWN = (".hpp", ".cpp", ".h", ".c", ".hxx", ".cxx")


def quoted_includes(repo_root, path, text):
    """The files a source's quoted includes name that are there: looked for
    beside it first, then under each include root."""
    for line in text.splitlines():
        m = INCLUDE.match(line)
        if not m or m.group(1) != '"':
            continue
        header = m.group(2).strip()
        for base in [os.path.dirname(path)] + [os.path.join(repo_root, r) for r in INCLUDE_ROOTS]:
            candidate = os.path.normpath(os.path.join(base, header))
            if os.path.isfile(candidate):
                yield candidate
                break


def read_source(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return text, code_of(text)


def check_path_ops(repo_root, problems):
    allowed = read_allowed(repo_root, problems)
    used = set()
    platform = os.path.join(repo_root, CORE, PLATFORM)
    sources = {}  # full path: [text, code, checked]
    for folder in PATH_OPS_FOLDERS:
        root = os.path.join(repo_root, folder)
        if not os.path.isdir(root):
            continue
        for path in source_files(root):
            checked = not (path == platform or path.startswith(platform + os.sep))
            sources[path] = [*read_source(path), checked]
    todo = [path for path, (_, _, checked) in sources.items() if checked]
    while todo:
        path = todo.pop()
        for included in quoted_includes(repo_root, path, sources[path][0]):
            if included.endswith(COMPILED_ON_ITS_OWN):
                continue
            if included not in sources:
                sources[included] = [*read_source(included), False]
            if not sources[included][2]:
                sources[included][2] = True
                todo.append(included)
    aliases = filesystem_aliases(code for _, code, _ in sources.values())
    for path, (text, code, checked) in sorted(sources.items()):
        if not checked:
            continue
        shown = os.path.relpath(path, repo_root)
        header = os.path.splitext(path)[0] + ".hpp"
        companion = sources[header][1] if header != path and header in sources else ""
        for line, op in path_op_findings(text, aliases, code, companion):
            for key in ((shown, op), (shown, None)):
                if key in allowed:
                    used.add(key)
                    break
            else:
                doing = "lists a folder" if op in LISTING_OPS else "changes a file"
                problems.append(f"{shown}:{line}: {doing} by its path ({op}) outside {CORE}/{PLATFORM}/; "
                                f"reach project files through platform/beneath.hpp, or list a path that can "
                                f"never be a project's in {PATH_OPS_ALLOWED} with the reason")
    for key, number in sorted(allowed.items(), key=lambda kv: kv[1]):
        if key not in used:
            problems.append(f"{PATH_OPS_ALLOWED}:{number}: '{key[0]}{':' + key[1] if key[1] else ''}' allows "
                            f"nothing any more; remove the line")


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
    check_path_ops(repo_root, problems)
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
