/*
 * Checks how the text of a finished command becomes a one-line summary with a tone. One function
 * decides whether text is run output at all, another picks the summary, and clip_line and
 * number_before_word are tested on their own as well. Tables of fixed text come first; the later
 * tests run real shell commands and pytest, and pass what the runner returns to the same
 * functions.
 */
#include "agent/run_summary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/program_search.hpp"
#include "process/command_runner.hpp"
#include "support/temp_dir.hpp"

namespace agent = orvek::agent;
using agent::RunSummary;
using agent::SummaryTone;
using ::testing::StartsWith;

TEST(RunOutputMarker, RecognisesRunOutputOnly) {
  struct Case {
    std::string text;
    bool want;
  };
  // Where a marker may stand differs: `exit code:` counts at the start of the text, `test result:`
  // also in the middle of a line, and `--- stdout ---` at the start or after a line feed.
  const Case cases[] = {
      {"exit code: 0\n(no output)\n", true},
      {"exit code:1", true},
      {"--- stdout ---\nhi\n", true},
      {"✅ PASS — report.docx", true},
      {"❌ FAIL — 2 problems", true},
      {"note\n--- stdout ---\nx", true},
      {"TIMED OUT after 5s\n--- stderr ---\nx", true},
      {"running... test result: ok. 3 passed", true},
      {"Exit code: 0", false},             // case-sensitive
      {" exit code: 0", false},            // only at the start
      {"✅PASS", false},                    // the blank belongs to the marker
      {"I fixed the bug and ran the tests.", false},
      {"--- stderr ---\nonly", false},     // a stderr section counts only after a line feed
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::is_run_output_marker(c.text), c.want) << c.text;
}

TEST(RunSummary, RulesInOrder) {
  struct Case {
    std::string text;
    std::optional<RunSummary> want;
  };
  // More specific findings beat the exit code: with code 101 and `10 passed; 2 failed` the result
  // is `2 of 12 tests failed`, 12 being 10 + 2. For `test result:` lines the word sets the tone,
  // so FAILED with 0 failed is still Fail, while in the `=====` line the count does, so `0 failed`
  // is Pass. Of several PASS or FAIL lines the last one wins. An exit code that is no number or
  // doesn't fit, such as `x1` or 99999999999, reads as -1 and therefore fails. Blank text gives no
  // summary; other unrecognised text gives the neutral `output`.
  const Case cases[] = {
      {"exit code: 0\n--- stdout ---\nhello\n", RunSummary{"completed", SummaryTone::Pass}},
      {"exit code: 101\n--- stdout ---\nrunning 12 tests\n"
       "test result: FAILED. 10 passed; 2 failed; 0 ignored\n",
       RunSummary{"2 of 12 tests failed", SummaryTone::Fail}},
      {"test result: ok. 12 passed; 0 failed; 0 ignored", RunSummary{"12 tests passed", SummaryTone::Pass}},
      {"test result: FAILED. 3 passed; 0 failed", RunSummary{"0 of 3 tests failed", SummaryTone::Fail}},
      {"test result: ok. no counts here", RunSummary{"0 tests passed", SummaryTone::Pass}},
      {"collected 13 items\n\n===== 3 failed, 10 passed in 0.12s =====\n",
       RunSummary{"3 failed, 10 passed in 0.12s", SummaryTone::Fail}},
      {"collected 10 items\n\n===== 0 failed, 10 passed in 0.12s =====\n",
       RunSummary{"0 failed, 10 passed in 0.12s", SummaryTone::Pass}},
      // The last count-like line has no count: rule 4 gives up, rule 5 counts.
      {"exit code: 1\n--- stderr ---\nerror[E0425]: cannot find value `x`\n  error: expected `;`\n"
       "could not compile due to 2 previous errors; an error stopped it\n",
       RunSummary{"2 errors", SummaryTone::Fail}},
      {"error: bad thing\n", RunSummary{"1 error", SummaryTone::Fail}},
      {"❌ FAIL — broken link\n✅ PASS — 3 pages checked\n", RunSummary{"PASS — 3 pages checked", SummaryTone::Pass}},
      {"header\r\n❌ FAIL — missing title\r\n", RunSummary{"FAIL — missing title", SummaryTone::Fail}},
      {"exit code: x1\n", RunSummary{"exited with code -1", SummaryTone::Fail}},
      {"exit code: +7\n", RunSummary{"exited with code 7", SummaryTone::Fail}},
      {"exit code: -2\n", RunSummary{"exited with code -2", SummaryTone::Fail}},
      {"exit code: +-2\n", RunSummary{"exited with code -1", SummaryTone::Fail}},
      {"exit code: 99999999999\n", RunSummary{"exited with code -1", SummaryTone::Fail}},
      {"exit code:  0  \r\n", RunSummary{"completed", SummaryTone::Pass}},
      {"Just a plain sentence.", RunSummary{"output", SummaryTone::Neutral}},
      {" \n\t \r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::summarize_run_output(c.text), c.want) << c.text;
}

TEST(RunSummary, LongLinesAreClippedByCharacters) {
  // The icon is dropped before clipping, so `PASS ` takes 5 of the 87 characters kept and 82 x's
  // remain before the ellipsis.
  const std::string long_line = "✅ PASS " + std::string(200, 'x');
  auto s = agent::summarize_run_output(long_line);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "PASS " + std::string(82, 'x') + "…");

  EXPECT_EQ(agent::clip_line("  short  "), "short");
  // 90 characters are still left whole; a longer line is cut to 87 plus the ellipsis.
  EXPECT_EQ(agent::clip_line(std::string(90, 'a')), std::string(90, 'a'));
  std::string accented;
  // Each é is two bytes, so a cut by bytes would keep fewer letters or split one; 87 letters here
  // are 174 bytes.
  for (int i = 0; i < 100; ++i) accented += "é";
  std::string want;
  for (int i = 0; i < 87; ++i) want += "é";
  EXPECT_EQ(agent::clip_line(accented), want + "…");
}

TEST(NumberBeforeWord, Table) {
  struct Case {
    std::string text, word;
    std::optional<std::uint32_t> want;
  };
  // The number must directly precede the word, with or without a blank. An opening bracket is
  // ignored, but `3/4` is not a number. 4294967295 is the largest value the result type holds, and
  // one more gives nothing instead of wrapping to 0.
  const Case cases[] = {
      {"12 passed, 3 failed", "failed", 3},
      {"12 passed, 3 failed", "passed", 12},
      {"[5 passed]", "passed", 5},
      {"3/4 passed", "passed", std::nullopt},
      {"passed first", "passed", std::nullopt},
      {"none here", "passed", std::nullopt},
      {"x passed", "passed", std::nullopt},
      {"4294967295 passed", "passed", 4294967295u},
      {"4294967296 passed", "passed", std::nullopt},
      {"5\u00a0passed", "passed", 5},        // no-break space separates words too
      {"7passed", "passed", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::number_before_word(c.text, c.word), c.want) << c.text;
}

// Real command output, through the same runner the agent uses.
namespace {
// The stop flag stays false throughout, so a command ends by itself or at the limit of 120, not by
// cancellation.
std::string run(const std::filesystem::path& cwd, const std::string& command) {
  std::atomic<bool> stop{false};
  return orvek::process::run_shell_command(cwd, command, 120, stop);
}
}  // namespace

TEST(RunSummary, ShellExitCodes) {
  orvek::test::TempDir dir;
  struct Case {
    std::string command;
    RunSummary want;
  };
  // Text on stdout or stderr does not change the result here: `oops` matches no earlier rule, so
  // the exit code decides.
  const Case cases[] = {
      {"true", {"completed", SummaryTone::Pass}},
      {"echo fine", {"completed", SummaryTone::Pass}},
      {"exit 3", {"exited with code 3", SummaryTone::Fail}},
      {"echo oops >&2; exit 1", {"exited with code 1", SummaryTone::Fail}},
  };
  for (const auto& c : cases) {
    std::string text = run(dir.path(), c.command);
    EXPECT_TRUE(agent::is_run_output_marker(text)) << text;
    EXPECT_EQ(agent::summarize_run_output(text), c.want) << text;
  }
}

TEST(RunSummary, RealPytestOutput) {
  // GTEST_SKIP returns from the test, so nothing below runs where pytest is absent.
  if (!orvek::platform::program_exists("pytest")) GTEST_SKIP() << "pytest is not installed";
  orvek::test::TempDir dir;
  dir.write("test_sample.py",
            "def test_one():\n    assert 1 + 1 == 2\n\n"
            "def test_two():\n    assert 'a' in 'abc'\n\n"
            "def test_three():\n    assert 2 * 2 == 5\n");
  // `-p no:cacheprovider` turns off pytest's cache, so the first run leaves no record of its
  // failure for the second.
  const std::string failing = run(dir.path(), "pytest -p no:cacheprovider test_sample.py");
  ASSERT_TRUE(agent::is_run_output_marker(failing)) << failing;
  auto fail = agent::summarize_run_output(failing);
  // An empty result must end the test here, because the next lines dereference it.
  ASSERT_TRUE(fail) << failing;
  EXPECT_EQ(fail->tone, SummaryTone::Fail) << failing;
  // Only the beginning is compared, since the elapsed time that follows differs from run to run.
  EXPECT_THAT(fail->text, StartsWith("1 failed, 2 passed in ")) << failing;

  // Overwrites the same file with two passing tests, so the summary has no failed part and starts
  // at the passed count.
  dir.write("test_sample.py", "def test_one():\n    assert True\n\ndef test_two():\n    assert True\n");
  const std::string passing = run(dir.path(), "pytest -p no:cacheprovider test_sample.py");
  auto pass = agent::summarize_run_output(passing);
  ASSERT_TRUE(pass) << passing;
  EXPECT_EQ(pass->tone, SummaryTone::Pass) << passing;
  EXPECT_THAT(pass->text, StartsWith("2 passed in ")) << passing;
}
