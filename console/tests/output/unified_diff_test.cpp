/*
 * Tests render_unified_diff from two sides. Some tests compare its text byte for byte or look at
 * the hunk headers, which fixes the context size, the line counts and the marker for a missing
 * final newline. Another hands the diff to the patch program in a temporary directory and compares
 * the resulting file with the wanted text, so mistakes in the line numbers or counts can show up
 * without an expected diff being written by hand. Equal texts give no value rather than an empty
 * diff.
 */
#include "unified_diff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

std::string numbered(int from, int to, const std::string& suffix = "") {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + suffix + "\n";
  return out;
}

TEST(UnifiedDiff, EqualTextsGiveNothing) {
  EXPECT_FALSE(render_unified_diff("", "", "a.txt").has_value());
  EXPECT_FALSE(render_unified_diff("x\ny\n", "x\ny\n", "a.txt").has_value());
  // Only byte equality counts: line ends and the final newline make a diff.
  EXPECT_TRUE(render_unified_diff("x\n", "x\r\n", "a.txt").has_value());
  EXPECT_TRUE(render_unified_diff("x\n", "x", "a.txt").has_value());
}

struct ExactCase {
  const char* name;
  std::string old_text;
  std::string new_text;
  std::string path;
  std::string expected;
};

TEST(UnifiedDiff, ExactTexts) {
  // A range of one line leaves out its count, as in "-1 +1", and an empty side is written as
  // "0,0". The marker for a missing final newline comes right after the line it belongs to, so it
  // sits after the removed or the added line depending on which side lacks it.
  const ExactCase cases[] = {
      {"one line to one line", "a\n", "b\n", "f.txt", "--- a/f.txt\n+++ b/f.txt\n@@ -1 +1 @@\n-a\n+b\n"},
      {"insert into empty file", "", "x\ny\n", "new.txt", "--- a/new.txt\n+++ b/new.txt\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"empty the file", "x\ny\n", "", "gone.txt", "--- a/gone.txt\n+++ b/gone.txt\n@@ -1,2 +0,0 @@\n-x\n-y\n"},
      {"final newline removed", "a\nb\n", "a\nb", "f",
       "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
      {"final newline added", "a\nb", "a\nb\n", "f",
       "--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"windows path kept", "a\n", "b\n", "src\\main.cpp", "--- a/src\\main.cpp\n+++ b/src\\main.cpp\n@@ -1 +1 @@\n-a\n+b\n"},
      {"carriage returns stay in lines", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n", "w.txt",
       "--- a/w.txt\n+++ b/w.txt\n@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"},
      {"context is three lines", numbered(1, 10), numbered(1, 4) + "five\n" + numbered(6, 10), "n",
       "--- a/n\n+++ b/n\n@@ -2,7 +2,7 @@\n line 2\n line 3\n line 4\n-line 5\n+five\n line 6\n line 7\n line 8\n"},
      {"insertion inside a file", "a\nb\nc\nd\n", "a\nb\nX\nc\nd\n", "i",
       "--- a/i\n+++ b/i\n@@ -1,4 +1,5 @@\n a\n b\n+X\n c\n d\n"},
  };
  for (const auto& c : cases) {
    const auto got = render_unified_diff(c.old_text, c.new_text, c.path);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

int count_hunks(const std::string& diff) {
  int n = 0;
  // The line feed in front limits matches to line starts. Text lines in a diff begin with a space,
  // plus or minus, so "@@ " inside the compared text is not counted, and the two file lines ahead
  // of the first hunk supply its line feed.
  for (std::size_t at = diff.find("\n@@ "); at != std::string::npos; at = diff.find("\n@@ ", at + 1)) ++n;
  return n;
}

TEST(UnifiedDiff, ChangesFarApartSplitIntoHunks) {
  // Changes at lines 1 and 9 leave 7 unchanged lines between them: two hunks.
  std::string far = numbered(1, 20);
  std::string far_new = "ONE\n" + numbered(2, 8) + "NINE\n" + numbered(10, 20);
  const auto two = render_unified_diff(far, far_new, "f");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(count_hunks(*two), 2) << *two;
  EXPECT_NE(two->find("@@ -1,4 +1,4 @@\n"), std::string::npos) << *two;
  EXPECT_NE(two->find("@@ -6,7 +6,7 @@\n"), std::string::npos) << *two;

  // Lines 1 and 8: 6 unchanged lines between them stay in one hunk.
  std::string near_new = "ONE\n" + numbered(2, 7) + "EIGHT\n" + numbered(9, 20);
  const auto one = render_unified_diff(far, near_new, "f");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(count_hunks(*one), 1) << *one;
  EXPECT_NE(one->find("@@ -1,11 +1,11 @@\n"), std::string::npos) << *one;
}

struct RoundTrip {
  const char* name;
  std::string old_text;
  std::string new_text;
};

// Applying our diff with patch(1) must give back exactly the new text.
TEST(UnifiedDiff, PatchReproducesTheNewText) {
  // The repeated and reversed lines have several possible matchings. Any diff that patch turns
  // into the new text passes, so these cases do not depend on which one is picked.
  const RoundTrip cases[] = {
      {"replace a line", numbered(1, 30), numbered(1, 14) + "changed\n" + numbered(16, 30)},
      {"many scattered edits", numbered(1, 60),
       "top\n" + numbered(1, 9) + numbered(11, 25) + "mid a\nmid b\n" + numbered(26, 50) + numbered(55, 60) + "tail\n"},
      {"no trailing newline in either", "a\nb\nc", "a\nB\nc"},
      {"drop trailing newline", numbered(1, 12), numbered(1, 12).substr(0, numbered(1, 12).size() - 1)},
      {"add trailing newline", "x\ny", "x\ny\nz\n"},
      {"from empty", "", numbered(1, 5)},
      {"to empty", numbered(1, 5), ""},
      {"crlf lines", "a\r\nb\r\nc\r\nd\r\n", "a\r\nc\r\nd\r\ne\r\n"},
      {"repeated lines", "x\nx\nx\ny\nx\nx\n", "x\ny\nx\nx\nx\ny\n"},
      {"reverse order", numbered(1, 8), numbered(8, 8) + numbered(7, 7) + numbered(6, 6) + numbered(5, 5) +
                                            numbered(4, 4) + numbered(3, 3) + numbered(2, 2) + numbered(1, 1)},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps files left by one patch run away from the next.
    test::TempDir dir;
    dir.write("f.txt", c.old_text);
    const auto diff = render_unified_diff(c.old_text, c.new_text, "f.txt");
    ASSERT_TRUE(diff.has_value()) << c.name;
    platform::SpawnOptions spawn;
    spawn.program = "patch";
    // -p1 strips the "a/" and "b/" in front of the path, so patch finds f.txt in its working
    // directory. --batch keeps it from waiting for answers.
    spawn.args = {"-p1", "--quiet", "--batch", "--no-backup-if-mismatch"};
    spawn.cwd = dir.path();
    spawn.stdin_mode = platform::Input::Pipe;
    platform::RunOptions run;
    run.stdin_data = *diff;
    run.timeout = std::chrono::seconds(30);
    const auto out = platform::run(spawn, run);
    ASSERT_TRUE(out.ok()) << c.name;
    // The diff and both outputs of patch go into the message, since the exit code alone would not
    // tell which hunk was refused.
    EXPECT_EQ(out.value().exit_code, 0) << c.name << "\n" << *diff << out.value().out << out.value().err;
    if (c.new_text.empty()) {
      // patch removes a file emptied by a diff; an existing-but-empty file is just as good.
      const auto p = dir / "f.txt";
      if (std::filesystem::exists(p)) {
        EXPECT_EQ(dir.read("f.txt"), "") << c.name;
      }
    } else {
      EXPECT_EQ(dir.read("f.txt"), c.new_text) << c.name << "\n" << *diff;
    }
  }
}

}  // namespace
}  // namespace orvek::console
