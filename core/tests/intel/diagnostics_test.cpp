/*
 * Tests turning the output of cargo, tsc and ruff into a list of problems, and what a whole
 * checker run reports when it goes wrong. The parser tests hand text straight to a parse function
 * and compare the result as strings made by show_all. The run tests put a marker file in a
 * temporary directory, which decides the checker, then call run_diagnostics and look at both its
 * problems and its failure text. Most of them replace the checker with a short shell script
 * through FakeBin, while two need a real cargo on the machine.
 */
#include "intel/diagnostics.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/fs.hpp"
#include "platform/program_search.hpp"
#include "support/eventually.hpp"
#include "support/fake_bin.hpp"
#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Flattens a problem to file|line|column|E or W|message, so one comparison covers all five and a
// mismatch prints readably. Anything that is not an Error shows as W.
std::string show(const Diagnostic& d) {
  return d.file + "|" + std::to_string(d.line) + "|" + std::to_string(d.column) + "|" +
         (d.severity == DiagnosticSeverity::Error ? "E" : "W") + "|" + d.message;
}
std::vector<std::string> show_all(const std::vector<Diagnostic>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(show(d));
  return out;
}
// Reads from the source tree, so the working directory of the test run does not matter. EXPECT is
// used because ASSERT cannot return from a non-void function; an unreadable file is recorded as a
// failure and the caller goes on with empty text.
std::string fixture(const char* name) {
  auto text = fs::read_file(stdfs::path(ORVEK_SOURCE_DIR) / "core/tests/intel/fixtures" / name);
  EXPECT_TRUE(text.ok()) << name;
  return text.ok() ? text.value() : std::string();
}

TEST(Diagnostics, CargoOutputCapturedFromCargo) {
  EXPECT_EQ(show_all(parse_cargo_short(fixture("cargo_short_output.txt"))),
            (std::vector<std::string>{
                "src/main.rs|3|17|E|mismatched types: expected `u8`, found `&str`",
                "src/main.rs|2|9|W|unused variable: `unused`: help: if this is intentional, prefix it with an "
                "underscore: `_unused`",
            }));
}

// The colon of a drive letter belongs to the path, so the path cannot simply end at the first
// colon. A bracketed error code and a trailing CRLF stay out of the message, +2 reads as 2 while
// -2 drops the line, and a line ending at its severity uses that word as the message.
TEST(Diagnostics, CargoLineShapes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"src/lib.rs:3:9: error[E0425]: cannot find value x", {"src/lib.rs|3|9|E|cannot find value x"}},
      {"C:\\w\\src\\lib.rs:3:9: warning: dead code\r\n", {"C:\\w\\src\\lib.rs|3|9|W|dead code"}},
      {"src/a.rs:1:+2: error: bare", {"src/a.rs|1|2|E|bare"}},
      {"warning: 2 warnings emitted", {}},
      {"src/a.rs:x:2: error: bad line", {}},
      {"3:9: error: too few pieces", {}},
      {"src/a.rs:1:-2: error: negative", {}},
      {"src/a.rs:1:2: error", {"src/a.rs|1|2|E|error"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(show_all(parse_cargo_short(text)), want) << text;
}

TEST(Diagnostics, TscOutputCapturedFromTsc) {
  EXPECT_EQ(show_all(parse_tsc(fixture("tsc_output.txt"))),
            (std::vector<std::string>{
                "app.ts|1|5|E|Type 'string' is not assignable to type 'number'.",
                "app.ts|3|3|E|Argument of type 'number' is not assignable to parameter of type 'string'.",
                "app.ts|4|13|E|Cannot find name 'y'.",
            }));
}

// The column is optional but the line is not: (7) and (7,x) both give column 1, while (x,2) drops
// the line. The TS code is removed from the message, and a severity other than error or warning
// gives no problem.
TEST(Diagnostics, TscLineShapes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"src/app.ts(7): error TS1005: ';' expected.", {"src/app.ts|7|1|E|';' expected."}},
      {"src/app.ts(7,x): warning TS1: w", {"src/app.ts|7|1|W|w"}},
      {"src/app.ts(7,2):: error", {"src/app.ts|7|2|E|error"}},
      {"src/app.ts(7,2): info TS1: nope", {}},
      {"src/app.ts(x,2): error TS1: nope", {}},
      {"Found 3 errors in the same file, starting at: app.ts:1", {}},
      {"no parens: error", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(show_all(parse_tsc(text)), want) << text;
}

// Ruff's lines carry no severity, so each problem is a warning, and the rule code stays in the
// message. A position with no text after it is not a problem.
TEST(Diagnostics, RuffLineShapes) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"src/app.py:1:8: F401 [*] `os` imported but unused", {"src/app.py|1|8|W|F401 [*] `os` imported but unused"}},
      {"src/app.py:10:1: E501 Line too long (120 > 88)", {"src/app.py|10|1|W|E501 Line too long (120 > 88)"}},
      {"Found 2 errors.", {}},
      {"src/app.py:1:8", {}},
      {"src/app.py:a:8: F401 x", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(show_all(parse_ruff_concise(text)), want) << text;
}

// Each of the 800 input lines has its own line number, so finding 500 at the end shows that the
// first problems are kept and the later ones dropped.
TEST(Diagnostics, StopsAtFiveHundred) {
  std::string text;
  for (int i = 1; i <= 800; ++i) text += "a.py:" + std::to_string(i) + ":1: E1 x\n";
  auto ds = parse_ruff_concise(text);
  ASSERT_EQ(ds.size(), kDiagnosticsLimit);
  EXPECT_EQ(ds.back().line, 500u);
}

// Markers have a precedence: Cargo.toml wins over tsconfig.json, which wins over pyproject.toml.
// Only presence counts, since the files are written empty, and package.json alone chooses nothing.
TEST(Diagnostics, CheckerChoiceByMarker) {
  struct Case {
    std::vector<std::string> markers;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"Cargo.toml", "tsconfig.json"}, "cargo check"},
      {{"tsconfig.json", "pyproject.toml"}, "tsc --noEmit"},
      {{"setup.py"}, "ruff check"},
      {{"requirements.txt"}, "ruff check"},
      {{"package.json"}, std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& m : c.markers) dir.write(m, "");
    EXPECT_EQ(diagnostics_checker_label(dir.path()), c.label) << ::testing::PrintToString(c.markers);
  }
  // A directory without a checker is not a failure: the run gives no problems and an empty failure
  // text.
  test::TempDir dir;
  const CheckerReport none = run_diagnostics(dir.path());
  EXPECT_TRUE(none.problems.empty());
  EXPECT_EQ(none.failure, "");
  auto tsc = choose_checker(dir.path());
  EXPECT_FALSE(tsc.has_value());
  dir.write("tsconfig.json", "{}");
  ASSERT_TRUE(choose_checker(dir.path()).has_value());
  // Without this flag npx may download a package that is not installed, and a check must not do
  // that.
  EXPECT_NE(choose_checker(dir.path())->command.find("--no-install"), std::string::npos);
}

TEST(Diagnostics, RunsRealCargoCheck) {
  ASSERT_TRUE(platform::program_exists("cargo")) << "cargo is not installed";
  test::TempDir dir;
  dir.write("Cargo.toml", "[package]\nname = \"cap\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  dir.write("src/main.rs", "fn main() {\n    let s: u8 = \"a\";\n    println!(\"{}\", s);\n}\n");
  const CheckerReport report = run_diagnostics(dir.path());
  EXPECT_EQ(report.failure, "");
  const auto& ds = report.problems;
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].file, "src/main.rs");
  EXPECT_EQ(ds[0].line, 2u);
  EXPECT_EQ(ds[0].severity, DiagnosticSeverity::Error);
}

using test::FakeBin;

// Whatever way a checker fails without a problem we could read, the run
// says it failed and how, instead of passing for a clean project; a checker
// that ends well says nothing beside its list.
TEST(Diagnostics, ACheckerThatFailsUnreadIsAFailureNotACleanProject) {
  // The failure is compared as a whole and is empty when nothing went wrong. The problem count
  // defaults to 0, so only rows whose output can be parsed need to give it.
  struct Case {
    const char* marker;   // chooses the checker
    const char* program;  // the program its command line starts
    std::string script;
    std::string failure;
    std::size_t problems = 0;
  };
  // The quoted complaint is trimmed, skips blank lines and keeps three lines, so "four" is missing
  // below. The printf row pads a zero to 300 digits, of which 200 remain, followed by an ellipsis.
  const std::vector<Case> cases = {
      {"Cargo.toml", "cargo", "echo boom >&2\nexit 1\n",
       "cargo check exited with 1 and reported no problems we could read: boom"},
      {"tsconfig.json", "npx", "echo boom >&2\nexit 1\n",
       "tsc --noEmit exited with 1 and reported no problems we could read: boom"},
      {"pyproject.toml", "ruff", "echo boom >&2\nexit 2\n",
       "ruff check exited with 2 and reported no problems we could read: boom"},
      // Only the first few lines, each cut short, of a long complaint.
      {"Cargo.toml", "cargo", "printf '\\n  one  \\ntwo\\n\\nthree\\nfour\\n' >&2\nexit 101\n",
       "cargo check exited with 101 and reported no problems we could read: one\ntwo\nthree"},
      {"Cargo.toml", "cargo", "printf '%0300d\\n' 0 >&2\nexit 1\n",
       "cargo check exited with 1 and reported no problems we could read: " + std::string(200, '0') + "…"},
      // Said on standard output alone, it is still named; nothing said at all ends the sentence.
      {"tsconfig.json", "npx", "echo 'npm error could not determine executable to run'\nexit 1\n",
       "tsc --noEmit exited with 1 and reported no problems we could read: npm error could not determine "
       "executable to run"},
      {"pyproject.toml", "ruff", "exit 3\n", "ruff check exited with 3 and reported no problems we could read."},
      // A clean run, and a failing exit that comes with problems (ruff's way of saying it found some).
      {"Cargo.toml", "cargo", "exit 0\n", ""},
      {"tsconfig.json", "npx", "echo ok >&2\nexit 0\n", ""},
      {"pyproject.toml", "ruff", "echo 'a.py:1:1: F401 unused'\nexit 1\n", "", 1},
      {"tsconfig.json", "npx", "echo 'a.ts(2,3): error TS1: x'\nexit 2\n", "", 1},
  };
  for (const Case& c : cases) {
    FakeBin bin;
    bin.program(c.program, c.script);
    // A new directory for each row keeps its marker the only one there; a Cargo.toml left from an
    // earlier row would win over the next row's tsconfig.json.
    test::TempDir dir;
    dir.write(c.marker, "");
    const CheckerReport report = run_diagnostics(dir.path());
    EXPECT_EQ(report.failure, c.failure) << c.program << ": " << c.script;
    EXPECT_EQ(report.problems.size(), c.problems) << c.program << ": " << c.script;
  }
}

TEST(Diagnostics, ACheckerThatRunsOutOfTimeSaysSo) {
  FakeBin bin;
  bin.program("cargo", "echo compiling >&2\nsleep 300\n");
  test::TempDir dir;
  dir.write("Cargo.toml", "");
  // The script sleeps for 300 s, so only the 1 s limit can end this run early. The null pointer
  // means there is no cancel flag.
  const CheckerReport report = run_diagnostics(dir.path(), nullptr, 1s);
  EXPECT_TRUE(report.problems.empty());
  // The line may or may not be out before the deadline on a busy machine.
  EXPECT_TRUE(report.failure.starts_with("cargo check did not finish within 1 s")) << report.failure;
}

// The bin gets no cargo, so the command cannot start. That has its own wording, "could not run",
// distinct from a checker that ran and exited with a failing code.
TEST(Diagnostics, ACheckerThatIsNotInstalledCouldNotRun) {
  FakeBin bin(FakeBin::Path::Alone);
  test::TempDir dir;
  dir.write("Cargo.toml", "");
  const CheckerReport report = run_diagnostics(dir.path());
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(report.failure.starts_with("cargo check could not run: ")) << report.failure;
  // The failure starts with "cargo", so find gives 0. A different result from rfind means the word
  // occurs again later, in the quoted complaint.
  EXPECT_NE(report.failure.find("cargo"), report.failure.rfind("cargo")) << "the shell's complaint names it: "
                                                                         << report.failure;
}

// The real cargo on a manifest it cannot parse exits 101 having checked nothing.
TEST(Diagnostics, RealCargoOnAManifestThatDoesNotParse) {
  ASSERT_TRUE(platform::program_exists("cargo")) << "cargo is not installed";
  test::TempDir dir;
  // The table header lacks its closing bracket, which makes the file invalid TOML.
  dir.write("Cargo.toml", "[package\nname = \"broken\"\n");
  dir.write("src/main.rs", "fn main() {}\n");
  const CheckerReport report = run_diagnostics(dir.path());
  EXPECT_TRUE(report.problems.empty());
  EXPECT_TRUE(report.failure.starts_with("cargo check exited with 101 and reported no problems we could read: "))
      << report.failure;
  // The file name appears nowhere in the fixed wording, so finding it shows that cargo's own
  // complaint was passed on.
  EXPECT_NE(report.failure.find("Cargo.toml"), std::string::npos) << report.failure;
}

// A stand-in checker that reports one problem and then hangs. It leaves a
// mark once the report is out, so a test can stop it after that.
class HangingCargo {
 public:
  HangingCargo() {
    // The order matters: the mark is made after the echo, so once it exists the problem has been
    // written. The long sleep then keeps the checker running until it is stopped from outside.
    bin_.program("cargo", "echo 'src/a.rs:1:2: error: early'\ntouch '" + (bin_ / "reported").string() +
                              "'\nsleep 300\n");
  }
  bool reported() const { return stdfs::exists(bin_ / "reported"); }
  // Removing a mark that does not exist is no error, so this can be called before the first run.
  void forget_report() const { stdfs::remove(bin_ / "reported"); }

 private:
  FakeBin bin_;
};

TEST(Diagnostics, CheckerHasADeadlineAndHonoursCancel) {
  HangingCargo cargo;
  test::TempDir dir;
  dir.write("Cargo.toml", "");
  // The deadline must fall after the report, so one that came before the
  // checker got that far is doubled and tried again.
  CheckerReport timed;
  std::chrono::seconds limit{1};
  // The limits tried are 1, 2, 4, 8, 16 and 32 s, ending with the first run that leaves the mark.
  // Only the last run's report is kept.
  for (int attempt = 0; attempt < 6 && !cargo.reported(); ++attempt, limit *= 2) {
    cargo.forget_report();
    timed = run_diagnostics(dir.path(), nullptr, limit);
  }
  // Output that arrived before the deadline is still parsed, so stopping a checker does not lose
  // the problems it had reported.
  EXPECT_EQ(show_all(timed.problems), std::vector<std::string>{"src/a.rs|1|2|E|early"});

  // The mark from the timed runs must go first, or the stopper would cancel before the new checker
  // had reported anything.
  cargo.forget_report();
  std::atomic<bool> cancel{false};
  // The flag is set from a second thread because run_diagnostics blocks this one. It is set
  // whatever the wait returns, so a checker that never reports is cancelled too.
  std::thread stopper([&] {
    test::eventually([&] { return cargo.reported(); });
    cancel = true;
  });
  auto start = std::chrono::steady_clock::now();
  auto cancelled = run_diagnostics(dir.path(), &cancel);
  stopper.join();
  // The script alone would take 300 s, so a return within 120 s cannot come from its sleep running
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 120s) << "the checker ran into its own end";
  EXPECT_EQ(cancelled.problems.size(), 1u);
}

}  // namespace
}  // namespace orvek::intel
