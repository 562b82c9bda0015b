#pragma once
// Picks the test files that a set of changed files plausibly affects (near
// them in the import graph, named after them, or changed themselves) and
// builds a command line that runs just those tests.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace orvek::intel {

struct TestSelection {
  std::vector<std::string> tests;
  std::string summary;
  std::optional<std::string> command;
};

// What the selection needs of the project's import graph: the indexed files'
// paths (relative to the working tree's root) in graph order, and its edges
// as (from, to) paths.
struct TestGraph {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> edges;
};

// Refreshes the index and builds the graph for the project folder; an error
// leaves the selection without a graph.
using TestGraphBuilder = std::function<Result<TestGraph>(const std::filesystem::path& root)>;

// The builder that refreshes the project index and returns its import graph.
TestGraphBuilder project_index_graph_builder();

// Selection over the refreshed project index.
TestSelection select_affected_tests(const std::filesystem::path& root, const std::vector<std::string>& changed);

enum class TestRunner { None, Cargo, Pytest, Jest, Vitest };

// Never fails: every failure on the way narrows the selection.
TestSelection select_affected_tests(const std::filesystem::path& root, const std::vector<std::string>& changed,
                                    const TestGraphBuilder& build_graph);

bool is_test_file(std::string_view path);
std::string test_subject_stem(std::string_view path);
std::string path_match_key(std::string_view path);
std::vector<std::string> script_sources(const std::vector<std::string>& changed);

// The runner chosen by the marker files directly in `root`.
TestRunner detect_test_runner(const std::filesystem::path& root);

// The command line for the runner; file names are quoted for the shell.
std::optional<std::string> test_command(TestRunner runner, const std::vector<std::string>& tests,
                                        const std::vector<std::string>& scripts);

// Quotes one word for the POSIX shell when it holds anything but plain
// path characters; a word starting with '-' gets "./" so no tool reads it as
// an option.
std::string shell_quote_path(std::string_view word);

}  // namespace orvek::intel
