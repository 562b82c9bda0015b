/*
 * Checks the console's outer contract: which words it knows, what goes to which stream and which
 * exit code follows. The cases call run, which passes the words to run_cli in this process and
 * returns both streams as text. Help and version answers exit 0 on standard output, unknown words
 * and wrong usage exit 2, and a command that fails while working exits 1, the last two reporting
 * on standard error. One table calls diagnostic_form directly, because that function shapes the
 * text printed after "Error: ".
 */
#include "cli.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "command_test_support.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

using testing::fixture;
using testing::run;

TEST(Cli, UsageTextIsTheGolden) {
  const std::string golden = fixture("usage.txt");
  // fixture returns an empty string when the file cannot be opened, so this stops the test with a
  // clear cause before the comparisons.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(usage_text(), golden);
  for (const char* word : {"help", "-h", "--help"}) {
    const auto r = run({word, "extra"});
    EXPECT_EQ(r.code, 0) << word;
    EXPECT_EQ(r.out, golden) << word;
    EXPECT_EQ(r.err, "") << word;
  }
}

// Words after a version word are not even checked, so "--bogus" causes no complaint. The version
// text is written out here and must change along with the program's.
TEST(Cli, VersionWordsPrintOneLineAndIgnoreTheRest) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"version"}, {"-V"}, {"--version"}, {"--version", "--bogus", "x"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.code, 0) << args[0];
    EXPECT_EQ(r.out, "orvek-ziru 0.1.23\n") << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
}

// The usage goes with the complaint to standard error, so that nothing
// reading standard output takes it for a result.
TEST(Cli, UnknownWordsPrintTheMessageAndUsageOnStandardError) {
  ::unsetenv("ORVEK_DEV_DRAFT");
  // Command words are matched whole and with their case: "HELP" and "inspectx" are as unknown as
  // the empty word. ORVEK_DEV_DRAFT is cleared above so that a value from the surrounding shell
  // cannot alter the result for "__draft-demo".
  for (const char* word : {"HELP", "Help", "-help", "--Version", "", "__draft-demo", "inspectx"}) {
    // A help word after an unknown command does not rescue it; the complaint and exit code 2 stay
    // the same.
    for (const bool with_help : {false, true}) {
      const auto r = with_help ? run({word, "--help"}) : run({word});
      EXPECT_EQ(r.code, 2) << word;
      EXPECT_EQ(r.err, std::string("Unknown command: ") + word + "\n" + usage_text()) << word;
      EXPECT_EQ(r.out, "") << word;
    }
  }
}

// "-h" or "--help" anywhere after a command shows that command's usage and
// does nothing else: no install, no command run, no session, no request, and
// no folder read (these folders do not exist).
TEST(Cli, HelpAfterACommandShowsItsUsageAndDoesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // Help is recognised before the arguments are judged: "ask --help" succeeds although a bare
  // "ask" is a usage error. The help word also works in last place, after a path or another
  // option.
  const std::vector<Case> cases = {
      {{"update", "--help"}, "Usage: orvek-ziru update [--check]"},
      {{"update", "--check", "-h"}, "Usage: orvek-ziru update [--check]"},
      {{"run", "--help"}, "Usage: orvek-ziru run \"<command>\" [path] [--shell default|powershell|pwsh|cmd|bash]"},
      {{"run", "ls", "/nowhere", "-h"},
       "Usage: orvek-ziru run \"<command>\" [path] [--shell default|powershell|pwsh|cmd|bash]"},
      {{"chat", "--help"}, "Usage: orvek-ziru chat [path]"},
      {{"repl", "/nowhere", "-h"}, "Usage: orvek-ziru repl [path]"},
      {{"ask", "--help"},
       "Usage: orvek-ziru ask \"<question>\" [path] [--budget N] [--model NAME] [--max-tokens N] [--dry-run]"},
      {{"edit", "f.rs", "--help"},
       "Usage: orvek-ziru edit <file> \"<instruction>\" [--apply] [--verify] [--repair[=N]] [--revert-on-fail] "
       "[--model NAME] [--budget N] [--max-tokens N] [--dry-run]"},
      {{"inspect", "/nowhere", "--help"}, "Usage: orvek-ziru inspect [path]"},
      {{"symbols", "--help"}, "Usage: orvek-ziru symbols [path]"},
      {{"graph", "-h"}, "Usage: orvek-ziru graph [path]"},
      {{"verify", "/nowhere", "--help"}, "Usage: orvek-ziru verify [path]"},
      {{"related", "--help"}, "Usage: orvek-ziru related <file>"},
      {{"context", "-h"}, "Usage: orvek-ziru context <file> [--budget N] [--format summary|prompt]"},
      {{"env", "--help"}, "Usage: orvek-ziru env"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.code, 0) << c.args[0];
    // Only the first line is compared word for word. The check after it asks for a blank line, so
    // a description can be reworded without touching this table.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line) << c.args[0];
    EXPECT_NE(r.out.find("\n\n"), std::string::npos) << "what the command does follows: " << r.out;
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  // The version words ignore what follows, help words included.
  EXPECT_EQ(run({"version", "--help"}).out, "orvek-ziru 0.1.23\n");
}

// The word is echoed in the complaint, so a title sequence and a clear-screen sequence inside it
// must lose their escape characters before printing. It still counts as an unknown command.
TEST(Cli, UnknownWordCannotSteerTheTerminal) {
  const auto r = run({"x\x1b]0;title\x07y\x1b[2J"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

TEST(Cli, UsageErrorsExitTwoWithTheirUsageLine) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In the third row "--shell" takes "bash" as its value, so no command is left to run. Each usage
  // text is compared with its final newline and must be the only output.
  const std::vector<Case> cases = {
      {{"related"}, "Usage: orvek-ziru related <file>\n"},
      {{"run"}, "Usage: orvek-ziru run \"<command>\" [path] [--shell default|powershell|pwsh|cmd|bash]\n"},
      {{"run", "--shell", "bash"}, "Usage: orvek-ziru run \"<command>\" [path] [--shell default|powershell|pwsh|cmd|bash]\n"},
      {{"context"},
       "Usage: orvek-ziru context <file> [--budget N] [--format summary|prompt]\n"
       "       orvek-ziru context [path] --query \"...\"\n"},
      // A query given and then cleared by a trailing --query leaves file mode without a file.
      {{"context", "--query", "x", "--budget", "5", "--query"},
       "Usage: orvek-ziru context <file> [--budget N] [--format summary|prompt]\n"
       "       orvek-ziru context [path] --query \"...\"\n"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST(Cli, FailuresReadAsTheirDiagnosticForm) {
  struct Case {
    std::string message;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"No such file or directory (os error 2)",
       "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
      {"Permission denied (os error 13)", "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
      // A path in front makes it a message of ours, quoted whole.
      {"/x: No such file or directory (os error 2)",
       "Custom { kind: Other, error: \"/x: No such file or directory (os error 2)\" }"},
      // The tag must name the same error as the text.
      {"Permission denied (os error 2)", "Custom { kind: Other, error: \"Permission denied (os error 2)\" }"},
      {"say \"hi\"\\\n\tnow", "Custom { kind: Other, error: \"say \\\"hi\\\"\\\\\\n\\tnow\" }"},
      {"bell\x07" "esc\x1b[2J", "Custom { kind: Other, error: \"bell\\u{7}esc\\u{1b}[2J\" }"},
      {"", "Custom { kind: Other, error: \"\" }"},
  };
  for (const auto& c : cases) EXPECT_EQ(diagnostic_form(Error{c.message}), c.want) << c.message;
}

TEST(Cli, MissingFolderIsAFailureWithTheErrorLine) {
  test::TempDir dir;
  // The temporary folder is new and nothing is created in it, so the path is certain to be missing
  // on whatever machine the test runs.
  const std::string missing = (dir / "nope").string();
  for (const char* word : {"inspect", "verify"}) {
    const auto r = run({word, missing});
    EXPECT_EQ(r.code, 1) << word;
    // Calling rfind with position 0 can match only at the very start, so this is a prefix test.
    // The path in front of the system message is what selects the Custom form.
    EXPECT_EQ(r.err.rfind("Error: Custom { kind: Other, error: \"", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("nope"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << word;
  }
  // The folder is taken as written, even when it looks like an option.
  const auto r = run({"verify", "--check"});
  // "--check" is an option of update, not of verify, so it is looked up as a folder and the
  // failure names it.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: Custom { kind: Other, error: \"--check: No such file or directory (os error 2)\" }\n");
}

}  // namespace
}  // namespace orvek::console
