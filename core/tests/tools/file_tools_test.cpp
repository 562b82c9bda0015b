#include "tools/file_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/workspace.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "tools/executor.hpp"

using namespace orvek::tools;
using orvek::JsonValue;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

using orvek::test::lines_of;

JsonValue args(const char* json) { return JsonValue::parse(json); }

std::string run(const TempDir& root, const std::string& name, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), orvek::agent::ToolCall{"id", name, input}, cancel);
}

}  // namespace

TEST(ReadFileTool, ReadsTextUnchangedAndReportsFailures) {
  TempDir root;
  root.write("src/a.txt", "line 1\r\nline 2\n");
  root.write("utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
  EXPECT_EQ(run(root, "read_file", args(R"({"path":"src/a.txt"})")), "line 1\r\nline 2\n");
  EXPECT_EQ(run(root, "read_file", JsonValue{{"path", (root / "src/a.txt").string()}}), "line 1\r\nline 2\n");

  struct Case {
    const char* input;
    const char* answer;
  };
  const Case failures[] = {
      {R"({"path":"missing.txt"})", "error: No such file or directory (os error 2)"},
      {R"({"path":"src"})", "error: Is a directory (os error 21)"},
      {R"({"path":5})", "error: Is a directory (os error 21)"},  // not a text: the root itself
      {R"({"path":"utf16.txt"})", "error: stream did not contain valid UTF-8"},
  };
  for (const auto& c : failures) EXPECT_EQ(run(root, "read_file", args(c.input)), c.answer) << c.input;
}

TEST(ReadFileTool, LongFilesAreCapped) {
  TempDir root;
  root.write("big.txt", std::string(60001, 'x'));
  root.write("exact.txt", std::string(60000, 'y'));
  EXPECT_EQ(run(root, "read_file", args(R"({"path":"big.txt"})")),
            std::string(60000, 'x') + "\n\u2026 [truncated 1 bytes]");
  EXPECT_EQ(run(root, "read_file", args(R"({"path":"exact.txt"})")), std::string(60000, 'y'));
}

TEST(ReadFileTool, RefusesFilesOutsideTheProject) {
  TempDir root;
  TempDir other;
  const auto secret = other.write("secret.txt", "s3cret");
  const std::string answer = run(root, "read_file", JsonValue{{"path", secret.string()}});
  EXPECT_TRUE(answer.starts_with("error: ")) << answer;
  EXPECT_EQ(answer.find("s3cret"), std::string::npos);
}

TEST(WriteFileTool, CreatesFoldersAndReplacesWhole) {
  TempDir root;
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"notes/today.md","contents":"hello"})")),
            "wrote " + (root / "notes/today.md").string());
  EXPECT_EQ(root.read("notes/today.md"), "hello");
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"notes/today.md","contents":"hi"})")),
            "wrote " + (root / "notes/today.md").string());
  EXPECT_EQ(root.read("notes/today.md"), "hi");
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"empty.txt"})")), "wrote " + (root / "empty.txt").string());
  EXPECT_EQ(root.read("empty.txt"), "");
}

TEST(WriteFileTool, RefusalsWriteNothing) {
  TempDir outside;
  TempDir root;
  stdfs::create_directory_symlink(outside.path(), root / "out");
  const std::string inside_absolute = (root / "x.txt").string();
  struct Case {
    JsonValue input;
    std::string answer;
  };
  const Case cases[] = {
      {args(R"({"path":"../x.txt","contents":"x"})"), "error: `..` is not allowed"},
      {JsonValue{{"path", inside_absolute}, {"contents", "x"}}, "error: invalid path"},
      {args(R"({"path":"C:/proj/x.txt","contents":"x"})"),
       "error: `C:/proj/x.txt` is outside the project. Use a path relative to the project root, such as "
       "`src/index.js`."},
      {args(R"({"path":"out/x.txt","contents":"x"})"),
       "error: `out/x.txt` leads outside the project through a symbolic link. Use a path relative to the "
       "project root, such as `src/index.js`."},
      {args(R"({"contents":"x"})"), "error: empty path"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(root, "write_file", c.input), c.answer) << c.input.dump();
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_FALSE(stdfs::exists(root / "x.txt"));
}

TEST(WriteFileTool, WritingThroughALinkInsideTheProjectUpdatesItsTarget) {
  TempDir root;
  root.write("real.txt", "old");
  stdfs::create_symlink(root / "real.txt", root / "alias.txt");
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"alias.txt","contents":"new"})")),
            "wrote " + (root / "alias.txt").string());
  EXPECT_TRUE(stdfs::is_symlink(root / "alias.txt"));
  EXPECT_EQ(root.read("real.txt"), "new");
}

TEST(EditFileTool, ReplacesTheSingleExactMatch) {
  struct Case {
    const char* before;
    JsonValue input;
    std::string answer_after_path;  // appended to "<verb> <path>" or the whole error
    const char* after;              // the file afterwards
  };
  TempDir root;
  const std::string path = (root / "f.txt").string();
  const Case cases[] = {
      {"alpha\r\nbeta\r\ngamma", args(R"({"path":"f.txt","old":"beta","new":"BETA"})"), "edited " + path,
       "alpha\r\nBETA\r\ngamma"},
      {"keep this, drop that", args(R"({"path":"f.txt","old":", drop that"})"), "edited " + path, "keep this"},
      {"aaa", args(R"({"path":"f.txt","old":"aa","new":"b"})"), "edited " + path, "ba"},
      {"x  y", args(R"({"path":"f.txt","old":"  ","new":"_"})"), "edited " + path, "x_y"},
      {"Beta beta", args(R"({"path":"f.txt","old":"BETA","new":"x"})"),
       "error: `old` text was not found in " + path, "Beta beta"},
      {"one two one", args(R"({"path":"f.txt","old":"one","new":"1"})"),
       "error: `old` text appears 2 times in " + path + "; include more context so it is unique", "one two one"},
      {"abc", args(R"({"path":"f.txt","old":"","new":"x"})"), "error: `old` text is empty", "abc"},
      {"abc", args(R"({"path":"../f.txt","old":"a","new":"x"})"), "error: `..` is not allowed", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.dump());
    root.write("f.txt", c.before);
    EXPECT_EQ(run(root, "edit_file", c.input), c.answer_after_path);
    EXPECT_EQ(root.read("f.txt"), c.after);
  }
  EXPECT_EQ(run(root, "edit_file", args(R"({"path":"missing.txt","old":"a","new":"b"})")),
            "error: No such file or directory (os error 2)");
}

TEST(ListDirTool, OneLinePerEntryFoldersMarked) {
  TempDir root;
  root.write("a.txt", "a");
  root.write("src/main.rs", "fn main() {}");
  root.write(".git/HEAD", "ref");
  stdfs::create_directory(root / "empty");
  stdfs::create_directory_symlink(root / "src", root / "src-link");

  auto listed = lines_of(run(root, "list_dir", args("{}")));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{".git/", "a.txt", "empty/", "src-link", "src/"}));
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"src"})")), "main.rs\n");
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"empty"})")), "(empty directory)");
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"nope"})")), "error: No such file or directory (os error 2)");
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"a.txt"})")), "error: Not a directory (os error 20)");
}

TEST(ListReposTool, PrimaryThenLinks) {
  TempDir root;
  const std::string primary =
      "primary \"" + root.path().filename().string() + "\": " + root.path().string() + "\n";
  EXPECT_EQ(run(root, "list_repos", args("{}")),
            primary +
                "(no linked repositories \u2014 the user can link more in the Explorer, then search(repo=\"name\") "
                "reaches them)\n");
  TempDir linked;
  ASSERT_TRUE(orvek::config::add_linked_repo(root.path(), linked.path()).ok());
  EXPECT_EQ(run(root, "list_repos", args("{}")),
            primary + "repo \"" + linked.path().filename().string() + "\": " + linked.path().string() + "\n");
}

TEST(OpenFileTool, MissingPathIsNamed) {
  TempDir root;
  EXPECT_EQ(run(root, "open_file", args(R"({"path":"nope.pdf"})")),
            "error: no such file: " + (root / "nope.pdf").string());
}

TEST(CountOccurrences, NonOverlapping) {
  EXPECT_EQ(count_occurrences("aaa", "aa"), 1u);
  EXPECT_EQ(count_occurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(count_occurrences("abc", ""), 0u);
  EXPECT_EQ(count_occurrences("abc", "d"), 0u);
}
