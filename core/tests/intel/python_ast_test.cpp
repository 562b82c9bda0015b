// Compares the outline of real standard-library modules with what Python's
// own parser (the ast module) says they declare.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "intel/extractor_choice.hpp"
#include "platform/process.hpp"
#include "support/python.hpp"
#include "symbol_format.hpp"

namespace orvek::intel {
namespace {

// Prints, per module, "path\t<file>" and then one line per declaration in the
// outline's form: module level and class bodies, never function bodies.
constexpr const char* kAstScript = R"PY(
import ast, importlib, inspect, sys
def walk(body, container, out):
    for node in body:
        if isinstance(node, ast.ClassDef):
            kind = "Class"
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            kind = "Method" if container else "Function"
        else:
            continue
        line = f"{kind} {node.name} @{node.lineno}"
        if container:
            line += f" in {container}"
        if not node.name.startswith("_"):
            line += " exported"
        out.append(line)
        if isinstance(node, ast.ClassDef):
            walk(node.body, node.name, out)
for name in sys.argv[1:]:
    path = inspect.getsourcefile(importlib.import_module(name))
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    out = []
    walk(tree.body, None, out)
    print("path\t" + path)
    for line in out:
        print(line)
)PY";

// Python runs once for all the modules and prints their declarations. That output is split into
// one expected list per file, and each file is then outlined and compared with its list.
TEST(PythonOutline, MatchesPythonsOwnParserOnStandardLibraryModules) {
  platform::SpawnOptions options;
  options.program = orvek::test::python3();
  // With -c, the arguments after the script become sys.argv[1:], which the script takes as module
  // names.
  options.args = {"-c", kAstScript, "argparse", "dataclasses", "json.decoder", "textwrap", "pathlib"};
  platform::RunOptions run_options;
  run_options.timeout = std::chrono::seconds(60);
  auto result = platform::run(options, run_options);
  ASSERT_TRUE(result.ok()) << result.error();
  // result.ok() covers starting and running the process; a Python exception, such as a failed
  // import, shows only in the exit code.
  ASSERT_EQ(result.value().exit_code, 0) << result.value().err;

  std::map<std::string, std::vector<std::string>> expected;
  std::vector<std::string> order;
  std::istringstream lines(result.value().out);
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    // rfind at position 0 is a starts-with test, and 5 is the length of "path\t". Declaration
    // lines start with Class, Method or Function, so they cannot be taken for a path.
    if (line.rfind("path\t", 0) == 0) {
      current = line.substr(5);
      order.push_back(current);
      // Creates an empty list, so a module without declarations would still have an entry.
      expected[current];
    } else if (!current.empty()) {
      expected[current].push_back(line);
    }
  }
  ASSERT_EQ(order.size(), 5u);
  for (const auto& path : order) {
    auto outlined = file_symbols(path);
    ASSERT_TRUE(std::holds_alternative<FileSymbolsOutlined>(outlined)) << path;
    const auto& got = std::get<FileSymbolsOutlined>(outlined);
    EXPECT_EQ(got.language, "Python");
    // Keeps two nearly empty lists from passing as a match.
    EXPECT_GT(expected[path].size(), 5u) << path;
    // Order counts too: the script lists each class before its members, in source order.
    EXPECT_EQ(test::describe(got.symbols), expected[path]) << path;
  }
}

}  // namespace
}  // namespace orvek::intel
