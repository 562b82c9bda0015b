/*
 * Exercises the choice of a formatter by file extension and the running of that formatter as a
 * child process fed with the source text. The choice is checked as plain data, without starting
 * anything. Failure paths use small shell scripts that a scoped helper puts on PATH, which makes a
 * missing program, a rejection, a timeout and a cancel repeatable. The last tests run the real
 * rustfmt, black and prettier, the first two on input larger than a pipe can hold.
 */
#include "intel/formatter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/program_search.hpp"
#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

TEST(Formatter, ChoiceByExtension) {
  struct Case {
    std::string file;
    std::optional<std::vector<std::string>> want;  // program then arguments
  };
  // The extension is matched without regard to case, and only in the last path component:
  // "dir.rs/file" has none. A name such as ".prettierrc" is all stem, so it has no extension
  // either. Prettier gets the path as given, since it picks its parser from the file name.
  const std::vector<Case> cases = {
      {"src/MAIN.RS", std::vector<std::string>{"rustfmt", "--edition", "2021"}},
      {"x.go", std::vector<std::string>{"gofmt"}},
      {"a.py", std::vector<std::string>{"black", "-q", "-"}},
      {"a.PYI", std::vector<std::string>{"black", "-q", "-"}},
      {"web/App.tsx", std::vector<std::string>{"prettier", "--stdin-filepath", "web/App.tsx"}},
      {"notes.markdown", std::vector<std::string>{"prettier", "--stdin-filepath", "notes.markdown"}},
      {"README", std::nullopt},
      {".prettierrc", std::nullopt},
      {"a.c", std::nullopt},
      {"dir.rs/file", std::nullopt},
  };
  for (const auto& c : cases) {
    // Program and arguments are joined into one list so that a single comparison covers both, and
    // an absent command stays distinct from an empty one.
    auto got = formatter_command(c.file);
    std::optional<std::vector<std::string>> flat;
    if (got) {
      flat = std::vector<std::string>{got->program};
      flat->insert(flat->end(), got->args.begin(), got->args.end());
    }
    EXPECT_EQ(flat, c.want) << c.file;
    EXPECT_EQ(has_formatter(c.file), c.want.has_value()) << c.file;
  }
  auto none = format_source("README", "text");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No formatter is configured for this file type.");
}

// Puts a folder of stand-in programs first on PATH, or replaces PATH.
class FakeBin {
 public:
  // With `only`, PATH is just the temporary folder, so an installed formatter cannot be found by
  // accident. Otherwise the folder goes in front of the old PATH, and scripts can still find tools
  // such as cat and sleep.
  explicit FakeBin(bool only) {
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "";
    ::setenv("PATH", only ? bin_.path().c_str() : (bin_.path().string() + ":" + saved_).c_str(), 1);
  }
  // PATH belongs to the whole process, so it has to be put back before the tests that need the
  // real formatters run.
  ~FakeBin() { ::setenv("PATH", saved_.c_str(), 1); }
  void add(const std::string& name, const std::string& script) {
    bin_.write(name, "#!/bin/sh\n" + script);
    // The search and the exec both need the execute bit.
    stdfs::permissions(bin_ / name, stdfs::perms::owner_all);
  }

 private:
  test::TempDir bin_;
  std::string saved_;
};

TEST(Formatter, MissingProgramAndCmdFallback) {
  FakeBin bin(/*only=*/true);
  auto missing = format_source("a.py", "x = 1\n");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "black isn't installed or on PATH.");

  // Only "prettier.cmd" exists, so success shows that the search falls back to that suffix. The
  // script names tr by its full path because PATH holds nothing but the temporary folder.
  bin.add("prettier.cmd", "exec /usr/bin/tr a-z A-Z\n");
  auto via_cmd = format_source("a.ts", "let x = 1;\n");
  ASSERT_TRUE(via_cmd.ok()) << via_cmd.error();
  EXPECT_EQ(via_cmd.value(), "LET X = 1;\n");
}

TEST(Formatter, RejectionDeadlineAndCancel) {
  FakeBin bin(/*only=*/false);
  // The script drains its input before it fails, so the outcome is its exit status and not a
  // broken pipe. The blanks around the message must be trimmed from the reported error.
  bin.add("gofmt", "cat >/dev/null; echo '  <standard input>:1:1: expected package  ' >&2; exit 2\n");
  auto rejected = format_source("main.go", "nonsense");
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(), "gofmt failed: <standard input>:1:1: expected package");

  bin.add("rustfmt", "sleep 60\n");
  auto slow = format_source("a.rs", "fn main() {}\n", nullptr, 1s);
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), "rustfmt timed out after 1s and was stopped.");

  // The flag is already set when the call starts, so the 60-second script must not be waited for.
  std::atomic<bool> cancel{true};
  auto cancelled = format_source("a.rs", "fn main() {}\n", &cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "rustfmt was cancelled.");
}

TEST(Formatter, RealRustfmtOnALargeFile) {
  ASSERT_TRUE(platform::program_exists("rustfmt")) << "rustfmt is not installed";
  std::string source;
  std::string want;
  for (int i = 0; i < 2500; ++i) {
    std::string n = std::to_string(i);
    // For i = 7 the input line is "fn f7( a:i32 )->i32{ a+7 }", which rustfmt spreads over three
    // lines. The 2500 functions come to about 80 KB.
    source += "fn f" + n + "( a:i32 )->i32{ a+" + n + " }\n";
    want += "fn f" + n + "(a: i32) -> i32 {\n    a + " + n + "\n}\n";
  }
  ASSERT_GT(source.size(), 65'536u);  // past a pipe's buffer both ways
  auto got = format_source("big.rs", source);
  ASSERT_TRUE(got.ok()) << got.error();
  // Comparing inside EXPECT_TRUE keeps two very long strings out of the failure message.
  EXPECT_TRUE(got.value() == want) << "formatted text differs; first 200 bytes: " << got.value().substr(0, 200);

  auto broken = format_source("bad.rs", "fn main( {\n");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("rustfmt failed: ", 0), 0u) << broken.error();
  // The message must go on after the prefix, that is, carry what rustfmt itself reported.
  EXPECT_GT(broken.error().size(), std::string("rustfmt failed: ").size());
}

TEST(Formatter, RealBlackOnALargeFile) {
  ASSERT_TRUE(platform::program_exists("black")) << "black is not installed (scripts/setup installs it)";
  std::string source;
  std::string want;
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(i);
    // For i = 7 this is variable_number_7={'k':7,'v':'7'}, and black adds the spaces and turns the
    // single quotes into double ones.
    source += "variable_number_" + n + "={'k':" + n + ",'v':'" + n + "'}\n";
    want += "variable_number_" + n + " = {\"k\": " + n + ", \"v\": \"" + n + "\"}\n";
  }
  ASSERT_GT(source.size(), 65'536u);
  auto got = format_source("big.py", source);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_TRUE(got.value() == want) << "formatted text differs; first 200 bytes: " << got.value().substr(0, 200);

  auto broken = format_source("bad.py", "def (:\n");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("black failed: ", 0), 0u) << broken.error();
}

TEST(Formatter, RealPrettier) {
  if (!platform::program_exists("prettier")) {
    GTEST_SKIP() << "prettier is not installed here (neither Debian nor scripts/setup provide it)";
  }
  auto got = format_source("a.ts", "let   x={a:1}\n");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), "let x = { a: 1 };\n");
}

}  // namespace
}  // namespace orvek::intel
