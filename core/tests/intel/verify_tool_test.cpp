/*
 * Runs the verification tool on small projects written to temporary folders and compares the text
 * report it returns. The first tests cover where the steps come from: a configuration file, or the
 * ladder of detected project markers. Later ones cover the report's layout, its size cap, the
 * folder the steps run in and the answers when nothing can run. The last three drive real Python,
 * Node and Rust toolchains, first choosing the command from project files and then checking the
 * failure text. Durations differ per run, so reports are blanked with without_durations or matched
 * by prefix.
 */
#include "intel/verify_tool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "intel/verify_plan.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/python_with_pytest.hpp"
#include "support/temp_dir.hpp"
#include "support/verify_config_cases.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;

// The commands verification would run in a folder without project markers.
std::vector<std::string> configured_commands(const stdfs::path& root) {
  auto plan = plan_verification(root);
  std::vector<std::string> out;
  // A rejected configuration and a plan without steps both come back as an empty list, so the
  // table below cannot tell the two apart.
  if (!plan.ok()) return out;
  for (const auto& step : plan->steps) out.push_back(step.command);
  return out;
}

TEST(VerifyTool, ConfiguredStepsFromProjectFile) {
  struct Case {
    std::string file;
    std::string text;
    std::vector<std::string> want;
  };
  // The steps may be given as a table with a steps key or as a positional list whose first item is
  // the list of commands. The rows that expect nothing mix valid files without steps and files
  // that are rejected as a whole: an unknown table spoils a good [verify] section next to it.
  const std::vector<Case> cases = {
      {"orvek-ziru.toml", "[verify]\nsteps = [\"make\", \"make check\"]\n", {"make", "make check"}},
      {".orvek-ziru.toml", "[verify]\nsteps = [\"b\"]\n", {"b"}},
      {"orvek-ziru.toml", "verify = [[\"p1\", \"p2\"]]\n", {"p1", "p2"}},
      {"orvek-ziru.toml", "[verify]\nsteps = []\n", {}},
      {"orvek-ziru.toml", "[verify]\nstep = [\"x\"]\n", {}},          // unknown key: invalid file
      {"orvek-ziru.toml", "[foo]\n[verify]\nsteps = [\"x\"]\n", {}},  // unknown table: invalid file
      {"orvek-ziru.toml", "verify = [\"x\"]\n", {}},                   // positional item must be a list
      {"orvek-ziru.toml", "[verify\nsteps = [\"x\"]\n", {}},           // does not parse
      {"orvek-ziru.toml", "[policy]\n[defaults]\n", {}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.write(c.file, c.text);
    EXPECT_EQ(configured_commands(dir.path()), c.want) << c.text;
  }
  // With both names present the one without the leading dot wins outright; the two lists are not
  // merged.
  test::TempDir both;
  both.write("orvek-ziru.toml", "[verify]\nsteps = [\"first\"]\n");
  both.write(".orvek-ziru.toml", "[verify]\nsteps = [\"second\"]\n");
  EXPECT_EQ(configured_commands(both.path()), std::vector<std::string>{"first"});
}

// Durations vary; the report is compared with them blanked out.
std::string without_durations(const std::string& report) {
  // For example "(12 ms)" becomes "(N ms)". The outer parentheses belong to the raw string, the
  // escaped ones match the report's own.
  return std::regex_replace(report, std::regex(R"(\(\d+ ms\))"), "(N ms)");
}

TEST(VerifyTool, ReportsConfiguredStepsInOrder) {
  test::TempDir dir;
  dir.write("Cargo.toml", "[package]\n");  // the configuration wins over the ladder
  // The third command must leave no trace in the report: a skipped step gets no line. The failing
  // one wrote nothing to standard error, so its standard output is shown.
  dir.write("orvek-ziru.toml",
            "[verify]\nsteps = [\"echo first\", \"echo only-out; exit 2\", \"echo never\"]\n");
  std::atomic<bool> cancel{false};
  std::string report = run_verify_tool(dir.path(), cancel);
  EXPECT_EQ(without_durations(report),
            "verification FAILED\n"
            "[PASS] echo first (N ms)\n"
            "[FAIL] echo only-out; exit 2 (N ms)\n"
            "only-out\n");

  // When a failing step wrote to both streams, just standard error is shown: "e" appears and "o"
  // does not.
  dir.write("orvek-ziru.toml", "[verify]\nsteps = [\"echo a\", \"echo o; echo e >&2; false\"]\n");
  EXPECT_EQ(without_durations(run_verify_tool(dir.path(), cancel)),
            "verification FAILED\n[PASS] echo a (N ms)\n[FAIL] echo o; echo e >&2; false (N ms)\ne\n");

  // Passing steps show no output, so "fine" is visible solely as part of the command's own name.
  dir.write("orvek-ziru.toml", "[verify]\nsteps = [\"true\", \"echo fine\"]\n");
  EXPECT_EQ(without_durations(run_verify_tool(dir.path(), cancel)),
            "verification PASSED\n[PASS] true (N ms)\n[PASS] echo fine (N ms)\n");

  // Cancelled before the first step, the report has a verdict and no step lines.
  cancel = true;
  EXPECT_EQ(run_verify_tool(dir.path(), cancel), "verification FAILED\n");
}

// The tool agrees with every other way of verifying: a configuration file that
// cannot be read is named on the first line and the detected steps run.
TEST(VerifyTool, AgreesOnConfigurationsThatCannotBeRead) {
  if (!platform::program_exists("npm")) GTEST_SKIP() << "npm is not installed (scripts/setup installs it)";
  for (const auto& c : test::verify_config_cases()) {
    SCOPED_TRACE(c.file + ": " + c.text);
    test::TempDir dir;
    test::write_verify_case(dir, c);
    std::atomic<bool> cancel{false};
    const std::string report = run_verify_tool(dir.path(), cancel);
    // The text stops at the opening parenthesis because the duration follows it.
    const std::string verdict = "verification PASSED\n[PASS] " + c.ran + " (";
    // Without a warning the verdict must open the report. With one, the warning opens it and the
    // verdict starts on the line right after the warning's closing parenthesis and full stop.
    if (c.warning.empty()) {
      EXPECT_EQ(report.rfind(verdict, 0), 0u) << report;
    } else {
      EXPECT_EQ(report.rfind(c.warning, 0), 0u) << report;
      EXPECT_NE(report.find(").\n" + verdict), std::string::npos) << report;
    }
    // The file on disk shows which step really ran, independently of what the report claims.
    EXPECT_EQ(stdfs::exists(dir / "configured-ran"), c.ran == test::kConfiguredStep);
  }
}

TEST(VerifyTool, RunsAtTheRepositoryRootFromASubfolder) {
  test::TempDir dir;
  // An empty .git folder is enough to mark the repository root. The tool is started two levels
  // below it and must still find the configuration there.
  stdfs::create_directories(dir / ".git");
  dir.write("orvek-ziru.toml", "[verify]\nsteps = [\"ls\"]\n");
  dir.write("top-level-marker", "");
  dir.write("pkg/inner/file.txt", "");
  std::atomic<bool> cancel{false};
  std::string report = run_verify_tool(dir / "pkg" / "inner", cancel);
  EXPECT_EQ(without_durations(report), "verification PASSED\n[PASS] ls (N ms)\n");
  // A passing step hides its output, so ls is made to fail to bring its listing into the report.
  // The marker file lies at the root, and seeing it proves the working folder.
  dir.write("orvek-ziru.toml", "[verify]\nsteps = [\"ls; exit 1\"]\n");
  report = run_verify_tool(dir / "pkg" / "inner", cancel);
  EXPECT_NE(report.find("top-level-marker"), std::string::npos) << report;
}

TEST(VerifyTool, NothingToRunAndMissingFolder) {
  test::TempDir dir;
  dir.write("notes.txt", "hi\n");
  // An explicitly empty list gives the same answer as a project where nothing was detected: a hint
  // to use run_command rather than a verdict.
  dir.write("orvek-ziru.toml", "[verify]\nsteps = []\n");
  std::atomic<bool> cancel{false};
  EXPECT_EQ(run_verify_tool(dir.path(), cancel),
            "no verification commands were detected for this project (no build/test ladder found). Use "
            "run_command to build or test it directly.");
  std::string missing = run_verify_tool(dir / "nope", cancel);
  // The rest of the message may vary with the system, so just the prefix is checked.
  EXPECT_EQ(missing.rfind("error: ", 0), 0u) << missing;
}

TEST(VerifyTool, LongReportIsCapped) {
  test::TempDir dir;
  // The second command pads a single zero to 100000 characters without a line break, so keeping
  // the last lines alone would not bound the report. The size cap has to cut inside a line.
  dir.write("orvek-ziru.toml", "[verify]\nsteps = [\"yes 0123456789012345678901234567890123456789 | head -n 40; "
                               "printf '%0100000d' 0 >&2; exit 1\"]\n");
  std::atomic<bool> cancel{false};
  std::string report = run_verify_tool(dir.path(), cancel);
  EXPECT_LE(report.size(), 61000u);
  // Whatever is cut, the verdict and the start of the first step's line must survive.
  EXPECT_EQ(report.rfind("verification FAILED\n[FAIL] ", 0), 0u);
}

using test::PythonWithPytest;

TEST(VerifyTool, PythonProjectWithPytest) {
  PythonWithPytest python;
  ASSERT_TRUE(python.ready()) << "pytest is not installed (scripts/setup installs python3-pytest)";
  test::TempDir dir;
  dir.write("pyproject.toml", "[project]\nname = \"demo\"\nversion = \"0.1.0\"\n");
  dir.write("calc.py", "def add(a, b):\n    return a + b\n");
  dir.write("test_calc.py", "from calc import add\n\ndef test_add():\n    assert add(2, 2) == 4\n");
  std::atomic<bool> cancel{false};
  std::string cmd = python_program() + " -m pytest";
  EXPECT_EQ(without_durations(run_verify_tool(dir.path(), cancel)),
            "verification PASSED\n[PASS] " + cmd + " (N ms)\n");

  // The test now expects 5 from 2 + 2, so pytest runs normally and reports a failed assertion.
  dir.write("test_calc.py", "from calc import add\n\ndef test_add():\n    assert add(2, 2) == 5\n");
  std::string report = run_verify_tool(dir.path(), cancel);
  EXPECT_EQ(report.rfind("verification FAILED\n[FAIL] " + cmd + " (", 0), 0u) << report;
  // pytest prints its summary on standard output, so this relies on that stream being shown when
  // standard error is empty.
  EXPECT_NE(report.find("1 failed"), std::string::npos) << report;
}

TEST(VerifyTool, NodeProjectWithNpmTest) {
  // Here a missing npm is a failure, not a skip.
  ASSERT_TRUE(platform::program_exists("npm")) << "npm is not installed";
  test::TempDir dir;
  // No lock file is written, so the package marker alone selects npm, and npm test runs the script
  // named here.
  dir.write("package.json",
            "{\"name\":\"demo\",\"version\":\"1.0.0\",\"scripts\":{\"test\":\"node check.js\"}}\n");
  dir.write("check.js", "if (1 + 1 !== 2) { console.error('math broke'); process.exit(1); }\n");
  std::atomic<bool> cancel{false};
  EXPECT_EQ(without_durations(run_verify_tool(dir.path(), cancel)),
            "verification PASSED\n[PASS] npm test (N ms)\n");

  dir.write("check.js", "console.error('math broke'); process.exit(1);\n");
  std::string report = run_verify_tool(dir.path(), cancel);
  EXPECT_EQ(report.rfind("verification FAILED\n[FAIL] npm test (", 0), 0u) << report;
  EXPECT_NE(report.find("math broke"), std::string::npos) << report;
}

TEST(VerifyTool, RustCrateWithCargo) {
  ASSERT_TRUE(platform::program_exists("cargo")) << "cargo is not installed";
  test::TempDir dir;
  dir.write("Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  // The source is already laid out as rustfmt wants, so the format step passes and the run gets as
  // far as cargo test. The assertion compares 4 with 5 and fails there.
  dir.write("src/lib.rs",
            "pub fn add(a: i32, b: i32) -> i32 {\n    a + b\n}\n\n#[cfg(test)]\nmod tests {\n    #[test]\n"
            "    fn adds() {\n        assert_eq!(super::add(2, 2), 5);\n    }\n}\n");
  std::atomic<bool> cancel{false};
  std::string report = run_verify_tool(dir.path(), cancel);
  std::string shown = without_durations(report);
  EXPECT_EQ(shown.rfind("verification FAILED\n[PASS] cargo fmt --all -- --check (N ms)\n"
                        "[FAIL] cargo test (N ms)\n",
                        0),
            0u)
      << report;
  // cargo writes its verdict on standard error, so that tail is the one shown.
  EXPECT_NE(report.find("test failed"), std::string::npos) << report;
}

}  // namespace
}  // namespace orvek::intel
