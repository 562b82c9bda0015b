/*
 * Turns lists of changed paths into affected test files and a shell command that runs them, and
 * checks both. The path rules are tried on their own first. select_affected_tests then works on
 * temporary project folders, where files such as Cargo.toml or pytest.ini decide the runner, and
 * on a hand-made import graph that adds tests linked to a change. The last test sends a built
 * command through a real shell to see which arguments arrive.
 */
#include "intel/tests_select.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

TEST(AffectedTests, TestFileRule) {
  // A folder has to match as a whole component, so mytests/a.py is no test. A marker in the name
  // needs its separator: parser_test.go counts, while contest.rs, latest_x.rs and a bare test.py
  // do not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"tests/test_api.py", true},      {"crate/tests/parse.rs", true}, {"Tests/Unit/Foo.spec.js", true},
      {"src/__tests__/a.js", true},     {"src/a.test.ts", true},        {"src\\b.TEST.tsx", true},
      {"src/parser_test.go", true},     {"src/parser_tests.rs", true},  {"test_.py", true},
      {"test.py", false},               {"tests.rs", false},            {"src/parser.rs", false},
      {"src/contest.rs", false},        {"src/latest_x.rs", false},     {".test_x", false},
      {"mytests/a.py", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(is_test_file(path), want) << path;
}

TEST(AffectedTests, SubjectStemRule) {
  // The name ends at its first dot, which is why .eslintrc.js gives an empty stem. A prefix and a
  // suffix can both come off, as in test_parser_test.py, and the result is lower-cased.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tests/test_parser.py", "parser"}, {"parser_test.go", "parser"}, {"parser_tests.rs", "parser"},
      {"parser.bench.ts", "parser"},       {"web/Parser.test.tsx", "parser"}, {"src\\parser.rs", "parser"},
      {"test_parser_test.py", "parser"},  {"test.py", "test"},           {".eslintrc.js", ""},
      {"test_", ""},                       {"_test.rs", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(test_subject_stem(path), want) << path;
}

TEST(AffectedTests, KeysAndScriptSources) {
  EXPECT_EQ(path_match_key("Tests\\Unit\\Foo.Test.JS"), "tests/unit/foo.test.js");
  EXPECT_EQ(path_match_key("ÄPFEL/x"), "äpfel/x");
  // Unlike the match key, these paths keep their letter case and input order; just the backslashes
  // change.
  EXPECT_EQ(script_sources({"src\\App.tsx", "README.md", "a.JS", "b.mjs", "c.ts"}),
            (std::vector<std::string>{"src/App.tsx", "a.JS", "c.ts"}));
}

TEST(AffectedTests, RunnerAndCommandPerProject) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> changed;
    std::vector<std::string> want_tests;
    std::optional<std::string> want_command;
  };
  // Cargo.toml wins when package.json is there too. Both changed Rust tests share the stem
  // "parser", so cargo gets that filter once. Without affected tests, cargo still runs everything,
  // pytest yields no command, and the script runners look up tests related to the changed sources.
  // A package.json that is not valid UTF-8 falls back to vitest although it contains "jest".
  const std::vector<Case> cases = {
      {{{"Cargo.toml", ""}}, {}, {}, "cargo test"},
      {{{"pyproject.toml", ""}}, {}, {}, std::nullopt},
      {{{"Cargo.toml", ""}, {"package.json", "{\"devDependencies\":{\"jest\":\"1\"}}"}},
       {"tests/parser_test.rs", "tests/test_parser.rs"},
       {"tests/parser_test.rs", "tests/test_parser.rs"},
       "cargo test parser"},
      {{{"package.json", "{}"}}, {"src/app.ts"}, {}, "npx --no-install vitest related src/app.ts --run"},
      {{{"package.json", std::string("{\"x\":\"jest\xff\"}")}},
       {"src/app.ts"},
       {},
       "npx --no-install vitest related src/app.ts --run"},
      {{{"package.json", "{\"scripts\":{\"test\":\"jest\"}}"}},
       {"src\\App.tsx", "README.md"},
       {},
       "npx --no-install jest --findRelatedTests src/App.tsx"},
      {{{"package.json", "{\"scripts\":{\"test\":\"jest\"}}"}},
       {"Tests/Unit/Foo.test.py"},
       {"Tests/Unit/Foo.test.py"},
       "npx --no-install jest tests/unit/foo.test.py"},
      {{{"package.json", "vitest"}}, {"a_test.py"}, {"a_test.py"}, "npx --no-install vitest run a_test.py"},
      {{{"pytest.ini", ""}}, {"tests/test_b.py", "tests/test_a.py", "tests\\test_a.py"},
       {"tests/test_a.py", "tests/test_b.py"}, "pytest tests/test_a.py tests/test_b.py"},
      {{}, {"tests/test_a.py"}, {"tests/test_a.py"}, std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& [name, text] : c.files) dir.write(name, text);
    TestSelection s = select_affected_tests(dir.path(), c.changed, nullptr);
    EXPECT_EQ(s.tests, c.want_tests) << ::testing::PrintToString(c.changed);
    EXPECT_EQ(s.command, c.want_command) << ::testing::PrintToString(c.changed);
    EXPECT_EQ(s.summary, c.want_tests.empty() ? "No tests looked affected by these changes."
                                              : std::to_string(c.want_tests.size()) + " affected test file(s).");
  }
  // A folder that does not exist still yields the changed test itself, but nothing there can
  // choose a runner.
  TestSelection missing = select_affected_tests("/nonexistent/orvek/folder", {"tests/test_x.py", "x.py"}, nullptr);
  EXPECT_EQ(missing.tests, std::vector<std::string>{"tests/test_x.py"});
  EXPECT_EQ(missing.command, std::nullopt);
}

TEST(AffectedTests, GraphWalkReachesTwoStepsEitherWay) {
  test::TempDir dir;
  dir.write("pyproject.toml", "");
  // chain: tests/test_far.py -> c.py -> b.py -> app/api.py (each imports the next)
  TestGraph graph;
  graph.files = {"app/api.py", "b.py", "c.py", "tests/test_api.py", "tests/test_dep.py", "tests/test_far.py",
                 "tests/test_parser.py", "util.py"};
  graph.edges = {
      {"tests/test_api.py", "app/api.py"},  // importer: 1 step
      {"b.py", "app/api.py"},
      {"c.py", "b.py"},
      {"tests/test_far.py", "c.py"},        // 3 steps: not reached
      {"app/api.py", "util.py"},
      {"tests/test_dep.py", "util.py"},     // importer of a dependency: 2 steps
      {"ghost.py", "app/api.py"},           // not indexed: ignored
  };
  TestGraphBuilder builder = [&](const std::filesystem::path&) { return Result<TestGraph>(graph); };
  // The two changes take different routes. App/Api.py matches the indexed app/api.py through its
  // lower-cased key and starts the graph walk. src/parser.rs is not in the graph, yet its stem
  // "parser" equals that of tests/test_parser.py.
  TestSelection s = select_affected_tests(dir.path(), {"App/Api.py", "src/parser.rs"}, builder);
  EXPECT_EQ(s.tests, (std::vector<std::string>{"tests/test_api.py", "tests/test_dep.py", "tests/test_parser.py"}));
  EXPECT_EQ(s.summary, "3 affected test file(s).");
  EXPECT_EQ(s.command, "pytest tests/test_api.py tests/test_dep.py tests/test_parser.py");

  // A builder error does not fail the selection: it goes on without a graph, and app/api.py alone
  // is no test.
  TestGraphBuilder failing = [](const std::filesystem::path&) { return Result<TestGraph>(make_error("walk failed")); };
  TestSelection without = select_affected_tests(dir.path(), {"app/api.py"}, failing);
  EXPECT_TRUE(without.tests.empty());
  EXPECT_EQ(without.command, std::nullopt);
}

TEST(AffectedTests, FileNamesCannotInjectCommands) {
  const std::string nasty = "tests/test_$(touch pwned);a'b`c`.py";
  auto cmd = test_command(TestRunner::Pytest, {nasty, "-rf_test.py"}, {});
  ASSERT_TRUE(cmd.has_value());
  ASSERT_EQ(cmd->rfind("pytest ", 0), 0u);
  // Run the argument part through the shell and compare what arrives.
  test::TempDir dir;
  platform::SpawnOptions o;
  o.program = "/bin/sh";
  // Skipping the 7 bytes of "pytest " leaves the arguments. printf repeats its format for each
  // one, so an argument split by the shell would show up as extra lines.
  o.args = {"-c", "printf '%s\\n' " + cmd->substr(7)};
  o.cwd = dir.path();
  auto out = platform::run(o);
  ASSERT_TRUE(out.ok());
  // The leading "./" keeps a name that starts with a dash from being read as an option.
  EXPECT_EQ(out->out, path_match_key(nasty) + "\n./-rf_test.py\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_EQ(shell_quote_path("src/a-b_c.ts"), "src/a-b_c.ts");
  EXPECT_EQ(shell_quote_path("my file.ts"), "'my file.ts'");
}

}  // namespace
}  // namespace orvek::intel
