/*
 * Tests the `verify` command along with two of its parts: naming the configured steps and printing
 * a finished run. The parts are called directly, the command through `run` in temporary projects.
 * Its steps come from a configuration file or, failing that, from what is detected in the project;
 * they run in order up to the first failure. The report goes to the error stream, and the exit
 * code is 1 after a failed step and 0 when all passed or there was nothing to run. Durations and
 * temporary paths are replaced before whole reports are compared.
 */
#include "verify_cmd.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "command_test_support.hpp"
#include "edit_apply.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/python_with_pytest.hpp"
#include "support/temp_dir.hpp"
#include "support/verify_config_cases.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using testing::replace_all;
using testing::run;
using testing::without_durations;

TEST(ConfiguredVerifySteps, NamesAreTheFirstWord) {
  // The escaped bytes are a no-break space and an em space in UTF-8, so trimming and splitting
  // must know more than ASCII blanks to arrive at "pytest". A command of blanks has no first word
  // and is called "step".
  const std::vector<std::string> commands = {"cargo test", "   ", "", "  npm run lint  ", "\xc2\xa0pytest\xe2\x80\x83-q",
                                             "make"};
  const auto steps = configured_verify_steps(commands);
  // Blank commands keep their place in the result. The loop relies on this, as it matches names
  // and commands by index.
  ASSERT_EQ(steps.size(), commands.size());
  const std::vector<std::string> names = {"cargo", "step", "step", "npm", "pytest", "make"};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].name, names[i]) << i;
    EXPECT_EQ(steps[i].command, commands[i]) << "commands go on unchanged";
  }
}

TEST(PrintStepResult, FailedStepShowsItsErrorTailElseItsOutputTail) {
  intel::VerificationRun run;
  run.all_passed = false;
  // After name and command come passed, exit code, milliseconds, output and error text. The passed
  // step keeps its output to itself; "test" has both texts and shows the error one, without the
  // carriage return; "build" has no error text and falls back to its output; "lint" has neither,
  // nor an exit code, and gets its one line.
  run.results = {
      {"format", "cargo fmt --check", true, 0, 12, "ignored\n", ""},
      {"test", "cargo test", false, 101, 3400, "out line\n", "boom 1\r\nboom 2"},
      {"build", "make", false, 2, 5, "only out\nsecond", ""},
      {"lint", "true", false, std::nullopt, 0, "", ""},
  };
  // A skipped step did not run, so it has just a name and a command and is printed without a
  // duration.
  run.skipped = {{"deploy", "./deploy.sh"}};
  std::ostringstream err;
  print_step_result(run, err);
  EXPECT_EQ(err.str(),
            "  [PASS] format — `cargo fmt --check` (12 ms)\n"
            "  [FAIL] test — `cargo test` (3400 ms)\n"
            "      boom 1\n"
            "      boom 2\n"
            "  [FAIL] build — `make` (5 ms)\n"
            "      only out\n"
            "      second\n"
            "  [FAIL] lint — `true` (0 ms)\n"
            "  [SKIP] deploy — `./deploy.sh`\n"
            "Verification FAILED\n");

  // A default run has no results and counts as passed, which leaves the verdict as the only line.
  intel::VerificationRun passed;
  std::ostringstream ok;
  print_step_result(passed, ok);
  EXPECT_EQ(ok.str(), "Verification PASSED\n");
}

TEST(VerifyCommand, ConfiguredStepsStopAtTheFirstFailure) {
  test::TempDir dir;
  // The second step writes to both streams and exits with 4. Its quotes and redirection need a
  // shell, and the report must show the command exactly as configured.
  dir.write("orvek-ziru.toml",
            "[verify]\nsteps = [\"true first\", \"sh -c 'echo to-out; echo to-err >&2; exit 4'\", \"echo never\"]\n");
  const stdfs::path root = stdfs::canonical(dir.path());
  const auto r = run({"verify", root.string()});
  // The step's own code 4 is not passed on: a failed verification answers 1.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(replace_all(without_durations(r.err), root.string(), "<ROOT>"),
            "Orvek Ziru verify — 3 step(s) (orvek-ziru.toml) in <ROOT>\n"
            "  [PASS] true — `true first` (N ms)\n"
            "  [FAIL] sh — `sh -c 'echo to-out; echo to-err >&2; exit 4'` (N ms)\n"
            "      to-err\n"
            "  [SKIP] echo — `echo never`\n"
            "Verification FAILED\n");
}

TEST(VerifyCommand, NothingToRunPasses) {
  test::TempDir dir;
  dir.write("notes.txt", "x\n");
  // An empty steps list is no list.
  dir.write("orvek-ziru.toml", "[verify]\nsteps = []\n");
  const auto r = run({"verify", dir.path().string()});
  EXPECT_EQ(r.code, 0);
  // With no steps there is neither a header nor a verdict, just this sentence, and the exit code
  // counts as success.
  EXPECT_EQ(r.err, "No verification commands detected for this project.\n");
  EXPECT_EQ(r.out, "");
}

TEST(VerifyCommand, InvalidConfigurationWarnsAndUsesTheDetectedLadder) {
  test::TempDir dir;
  // The table header is not closed, so the file as a whole is invalid TOML and its steps value
  // does not matter.
  dir.write("orvek-ziru.toml", "[verify\nsteps = 3\n");
  const auto r = run({"verify", dir.path().string()});
  EXPECT_EQ(r.code, 0);
  const std::string prefix = "Warning: ignoring invalid orvek-ziru.toml (";
  ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  // The prefix has the file name followed by a bracket, so the name with a colon must come from
  // the reason given inside the brackets.
  EXPECT_NE(r.err.find("orvek-ziru.toml: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(").\nNo verification commands detected for this project.\n")) << r.err;
}

// `verify` and `edit --verify` agree with every other way of verifying: a
// configuration file that cannot be read is named and the detected steps run.
TEST(VerifyCommand, VerifyAndEditAgreeOnConfigurationsThatCannotBeRead) {
  if (!platform::program_exists("npm")) GTEST_SKIP() << "npm is not installed (scripts/setup installs it)";
  for (const auto& c : test::verify_config_cases()) {
    SCOPED_TRACE(c.file + ": " + c.text);
    test::TempDir dir;
    test::write_verify_case(dir, c);
    const auto r = run({"verify", dir.path().string()});
    EXPECT_EQ(r.code, 0) << r.err;
    // A case may expect no warning, and an empty text matches here whatever was printed. That no
    // warning appears is checked on the edit path below.
    EXPECT_EQ(r.err.rfind(c.warning, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("[PASS] "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" — `" + c.ran + "` ("), std::string::npos) << r.err;
    // The configured step leaves this file behind, so its presence tells which of the two kinds of
    // step really ran, whatever the report says.
    EXPECT_EQ(stdfs::exists(dir / "configured-ran"), c.ran == test::kConfiguredStep);
    // Removed so that the edit below has to create it anew; otherwise the second check would see
    // the file of the first run.
    stdfs::remove(dir / "configured-ran");

    dir.write("notes.txt", "old\n");
    // The same project is now verified through an edit: with `verify` set, `apply_edit` runs the
    // steps found for `project_root` and returns an exit code inside its result.
    EditApplyPlan plan;
    plan.file = dir / "notes.txt";
    plan.project_root = dir.path();
    plan.display_path = "notes.txt";
    plan.proposed_text = "new\n";
    plan.verify = true;
    std::ostringstream out;
    std::ostringstream err;
    const auto applied = apply_edit(plan, out, err);
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_EQ(*applied, 0) << err.str();
    EXPECT_NE(err.str().find(c.warning), std::string::npos) << err.str();
    // Ties the two together in both directions: a warning is printed exactly when the case expects
    // one.
    EXPECT_EQ(err.str().find("Warning: ") != std::string::npos, !c.warning.empty()) << err.str();
    EXPECT_NE(err.str().find(" — `" + c.ran + "` ("), std::string::npos) << err.str();
    EXPECT_EQ(stdfs::exists(dir / "configured-ran"), c.ran == test::kConfiguredStep);
  }
}

TEST(VerifyCommand, TheHeaderNamesTheConfigurationFileItRead) {
  struct Case {
    const char* file;
    const char* text;
    std::string err_start;
  };
  // Each expected text stops where the temporary path or the parser's reason would begin, as those
  // vary. The name with the leading dot is accepted too, and header and warning must repeat the
  // spelling that was found.
  const Case cases[] = {
      {".orvek-ziru.toml", "[verify]\nsteps = [\"true\"]\n", "Orvek Ziru verify — 1 step(s) (.orvek-ziru.toml) in "},
      {"orvek-ziru.toml", "[verify]\nsteps = [\"true\"]\n", "Orvek Ziru verify — 1 step(s) (orvek-ziru.toml) in "},
      {".orvek-ziru.toml", "[verify\n", "Warning: ignoring invalid .orvek-ziru.toml ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + c.text);
    test::TempDir dir;
    dir.write(c.file, c.text);
    const auto r = run({"verify", dir.path().string()});
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
}

TEST(VerifyCommand, SubfolderRunsInTheRepositoryRoot) {
  test::TempDir dir;
  // An empty .git folder is enough to mark the root of the repository.
  stdfs::create_directories(dir / "repo/.git");
  // The step tests for a relative path, so it passes only when the working folder is the root and
  // not pkg/inner, where the command was pointed.
  dir.write("repo/orvek-ziru.toml", "[verify]\nsteps = [\"test -f orvek-ziru.toml\"]\n");
  dir.write("repo/pkg/inner/file.txt", "x\n");
  const stdfs::path root = stdfs::canonical(dir / "repo");
  const auto r = run({"verify", (root / "pkg/inner").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(without_durations(r.err), "Orvek Ziru verify — 1 step(s) (orvek-ziru.toml) in " + root.string() +
                                          "\n  [PASS] test — `test -f orvek-ziru.toml` (N ms)\nVerification PASSED\n");
}

using test::PythonWithPytest;

TEST(VerifyCommand, PytestProjectPassingThenFailing) {
  // Declared ahead of the runs and kept to the end of the test, so that whatever it sets up for
  // Python holds for both of them.
  PythonWithPytest python;
  ASSERT_TRUE(python.ready()) << "pytest is not installed (scripts/setup installs python3-pytest)";
  test::TempDir dir;
  dir.write("pyproject.toml", "[project]\nname = \"demo\"\nversion = \"0.1.0\"\n");
  dir.write("calc.py", "def add(a, b):\n    return a + b\n");
  dir.write("test_calc.py", "from calc import add\n\ndef test_add():\n    assert add(2, 2) == 4\n");
  const stdfs::path root = stdfs::canonical(dir.path());
  // The name of the interpreter is asked for rather than written out, because it can differ
  // between machines and is part of the command shown.
  const std::string cmd = intel::python_program() + " -m pytest";

  const auto pass = run({"verify", root.string()});
  EXPECT_EQ(pass.code, 0) << pass.err;
  EXPECT_EQ(without_durations(pass.err), "Orvek Ziru verify — 1 step(s) (detected) in " + root.string() +
                                             "\n  [PASS] test — `" + cmd + "` (N ms)\nVerification PASSED\n");

  // Just the expectation changes, to a sum that 2 + 2 does not give; the project and so the
  // detected step stay the same.
  dir.write("test_calc.py", "from calc import add\n\ndef test_add():\n    assert add(2, 2) == 5\n");
  const auto fail = run({"verify", root.string()});
  EXPECT_EQ(fail.code, 1);
  const std::string err = without_durations(fail.err);
  // The six blanks after the line break require at least one indented line of output under the
  // failed step. The full text of pytest is not compared, since it varies.
  EXPECT_NE(err.find("\n  [FAIL] test — `" + cmd + "` (N ms)\n      "), std::string::npos) << err;
  // pytest reports on standard output; with nothing on standard error that is what is shown.
  EXPECT_NE(err.find("      FAILED test_calc.py::test_add"), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\nVerification FAILED\n")) << err;
  EXPECT_EQ(fail.out, "");
}

}  // namespace
}  // namespace orvek::console
