/*
 * Exercises the file tools through execute_tool on real temporary folders, checking the answer
 * text and then the disk, because a refusal must also leave files as they were. Reading is tested
 * for encoding, binary content, size caps and special files; writing and editing for path rules
 * and symbolic links. Two tests run a second party that keeps swapping a project folder for a link
 * to the outside while tools work on it, and count whatever gets through. Since such races depend
 * on timing, they also require that swaps really took place. Listing, linked repositories and
 * paths with a NUL byte are covered in the same way.
 */
#include "tools/file_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/workspace.hpp"
#include "support/bounded_child.hpp"
#include "support/folder_swap.hpp"
#include "support/scoped_env.hpp"
#include "support/special_files.hpp"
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

// Goes through the executor and not straight to the file functions, so the argument check is part
// of what is tested. The cancel flag is never set.
std::string run(const TempDir& root, const std::string& name, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), orvek::protocol::ToolCall{"id", name, input}, cancel);
}

}  // namespace

TEST(ReadFileTool, ReadsTextUnchangedAndReportsFailures) {
  TempDir root;
  root.write("src/a.txt", "line 1\r\nline 2\n");
  // The length is given because a string built from a bare literal would end at its first NUL.
  // These six bytes hold NULs too, yet the expected answer below speaks of UTF-8, so invalid
  // encoding is reported ahead of binary content.
  root.write("utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
  // Valid UTF-8 throughout, yet binary: a NUL byte, as search judges it.
  root.write("tool.o", std::string("\x7F" "ELF\x02\x01\x01\0\0\0needle", 16));
  // The count is 11 bytes, one NUL and 11 more, 23 in all. The word stands before the NUL as well,
  // so a search that merely stopped there would still find it.
  root.write("notes.txt", std::string("needle one\n\0needle two\n", 23));
  EXPECT_EQ(run(root, "read_file", args(R"({"path":"src/a.txt"})")), "line 1\r\nline 2\n");
  // Reading accepts an absolute path when it lies inside the project, whereas write_file refuses
  // one.
  EXPECT_EQ(run(root, "read_file", JsonValue{{"path", (root / "src/a.txt").string()}}), "line 1\r\nline 2\n");

  struct Case {
    const char* input;
    const char* answer;
  };
  const Case failures[] = {
      {R"({"path":"missing.txt"})", "error: No such file or directory (os error 2)"},
      {R"({"path":"src"})", "error: Is a directory (os error 21)"},
      {R"({"path":5})", "error: argument `path` must be a string, not an integer"},
      {R"({"path":"utf16.txt"})", "error: stream did not contain valid UTF-8"},
      {R"({"path":"tool.o"})", "error: binary file (it contains NUL bytes), not text"},
      {R"({"path":"notes.txt"})", "error: binary file (it contains NUL bytes), not text"},
  };
  for (const auto& c : failures) EXPECT_EQ(run(root, "read_file", args(c.input)), c.answer) << c.input;
  EXPECT_EQ(run(root, "search", JsonValue{{"query", "needle"}}), "no matches for \"needle\"")
      << "search passes by the same files";
}

// A named pipe nobody writes to, a socket or a device in the project: every
// tool that reads a project file says so at once instead of waiting on it
// or reading without end.
TEST(ReadingTools, RefuseWhatIsNotARegularFileAtOnce) {
  TempDir root;
  orvek::test::SpecialFiles special(root.path(), {"lib.rs"});
  // Without the pipe and the socket the cases below would fail for another reason, such as a
  // missing file, so the test stops here.
  ASSERT_TRUE(special.made());
  // The target is relative and resolves from the link's own folder, the root. The three extensions
  // give read_doc a text, a PDF and a Word name for the same pipe.
  for (const char* name : {"notes.txt", "report.pdf", "deck.docx"}) stdfs::create_symlink("pipe", root / name);
  stdfs::create_symlink("socket", root / "socket.md");
  struct Case {
    const char* tool;
    JsonValue input;
  };
  const Case cases[] = {
      {"read_file", JsonValue{{"path", "pipe"}}},
      {"read_file", JsonValue{{"path", "pipe-link"}}},
      {"read_file", JsonValue{{"path", "socket"}}},
      {"edit_file", JsonValue{{"path", "pipe"}, {"old", "a"}, {"new", "b"}}},
      {"edit_file", JsonValue{{"path", "socket"}, {"old", "a"}, {"new", "b"}}},
      {"read_doc", JsonValue{{"path", "notes.txt"}}},
      {"read_doc", JsonValue{{"path", "report.pdf"}}},
      {"read_doc", JsonValue{{"path", "deck.docx"}}},
      {"read_doc", JsonValue{{"path", "socket.md"}}},
      {"outline", JsonValue{{"path", "lib.rs"}}},
  };
  for (const auto& c : cases) {
    const std::string answer = run(root, c.tool, c.input);
    EXPECT_TRUE(answer.starts_with("error: ")) << c.tool << " " << c.input.dump() << ": " << answer;
    // The exact reason is required, because a missing file would also begin with "error: " and
    // would hide that the file type was never looked at.
    EXPECT_NE(answer.find("not a regular file"), std::string::npos) << c.tool << " " << c.input.dump() << ": " << answer;
  }
  // A search over the project, and one for a symbol's uses, pass them by.
  root.write("found.rs", "fn needle() {}\nfn main() { needle(); }\n");
  // The tools name their argument differently, so the key travels with the tool. The pairs turn
  // the literals into pointers, which gives both entries one type although the names differ in
  // length.
  for (const auto& [tool, argument] : {std::pair{"search", "query"}, std::pair{"references", "name"}}) {
    const std::string found = run(root, tool, JsonValue{{argument, "needle"}});
    EXPECT_NE(found.find("found.rs"), std::string::npos) << tool << ": " << found;
  }
}

TEST(ReadFileTool, LongFilesAreCapped) {
  TempDir root;
  // The cap is 60,000 bytes, tested on both sides: one byte more loses that byte and gains a note
  // saying so, while a file of exactly that size comes back whole and without a note.
  root.write("big.txt", std::string(60001, 'x'));
  root.write("exact.txt", std::string(60000, 'y'));
  EXPECT_EQ(run(root, "read_file", args(R"({"path":"big.txt"})")),
            std::string(60000, 'x') + "\n\u2026 [truncated 1 bytes]");
  EXPECT_EQ(run(root, "read_file", args(R"({"path":"exact.txt"})")), std::string(60000, 'y'));
}

// Only what the answer can hold is read: a sparse file of 20 GiB (which
// costs no disk, and reads as NUL bytes) is judged binary on its first
// 60,000 bytes, with memory to spare for far less than its size; a long
// log answers its first 60,000 bytes and how many were left out, and a
// character the cap cuts through is left out whole. A named pipe nobody
// writes to is refused at once.
TEST(ReadFileTool, AHugeFileIsReadOnlyAsFarAsTheAnswerHolds) {
  TempDir root;
  // The shift is done in a 64-bit type because 20 shifted by 30 bits is 21,474,836,480, far beyond
  // what an int can hold.
  constexpr std::uintmax_t kHuge = std::uintmax_t{20} << 30;
  stdfs::resize_file(root.write("disk.img", ""), kHuge);
  // With 59,999 single bytes first, the two-byte character starts on the last byte under the cap
  // and is cut in half. The loop stops at 3,000,001 bytes, so the note counts 2,940,001, measured
  // from the cap, while the text ends at the last `a`.
  std::string log(59'999, 'a');
  while (log.size() < 3'000'000) log += "\u00e9";
  root.write("cut.log", log);
  orvek::test::SpecialFiles special(root.path());
  ASSERT_TRUE(special.made());
  struct Case {
    const char* path;
    std::string answer;
  };
  const Case cases[] = {
      {"disk.img", "error: binary file (it contains NUL bytes), not text"},
      {"cut.log", std::string(59'999, 'a') + "\n\u2026 [truncated " + std::to_string(log.size() - 60'000) + " bytes]"},
      {"pipe", "error: not a regular file"},
  };
  for (const Case& c : cases) {
    // The read runs under a bound, so one that hangs on the pipe or takes in the whole image shows
    // up as a failed case and does not stall the test program.
    const orvek::test::BoundedRun read =
        orvek::test::run_bounded([&] { return run(root, "read_file", JsonValue{{"path", c.path}}); });
    ASSERT_TRUE(read.finished) << c.path << ": " << read.failure;
    EXPECT_EQ(read.answer, c.answer) << c.path;
    // The limit is 16 MiB: ample for a 60,000 byte answer, but out of reach for a read that loads
    // the 20 GiB image.
    EXPECT_LT(read.peak_growth, std::uint64_t{16} << 20) << c.path;
  }
}

TEST(ReadFileTool, RefusesFilesOutsideTheProject) {
  TempDir root;
  TempDir other;
  const auto secret = other.write("secret.txt", "s3cret");
  const std::string answer = run(root, "read_file", JsonValue{{"path", secret.string()}});
  EXPECT_TRUE(answer.starts_with("error: ")) << answer;
  // A refusal that quoted the file would still begin with "error: ", so the contents are looked
  // for separately.
  EXPECT_EQ(answer.find("s3cret"), std::string::npos);
}

TEST(WriteFileTool, CreatesFoldersAndReplacesWhole) {
  TempDir root;
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"notes/today.md","contents":"hello"})")),
            "wrote " + (root / "notes/today.md").string());
  EXPECT_EQ(root.read("notes/today.md"), "hello");
  // The second text is shorter on purpose. Writing over the old bytes without cutting the file
  // would leave "hillo".
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"notes/today.md","contents":"hi"})")),
            "wrote " + (root / "notes/today.md").string());
  EXPECT_EQ(root.read("notes/today.md"), "hi");
  // Empty contents are a valid request and make an empty file; only leaving the argument out is
  // refused, as the last call here shows.
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"empty.txt","contents":""})")),
            "wrote " + (root / "empty.txt").string());
  EXPECT_EQ(root.read("empty.txt"), "");
  // Without its contents nothing is written, and an existing file is kept.
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"notes/today.md"})")),
            "error: missing required argument `contents` (a string)");
  EXPECT_EQ(root.read("notes/today.md"), "hi");
}

TEST(WriteFileTool, RefusalsWriteNothing) {
  TempDir outside;
  TempDir root;
  stdfs::create_directory_symlink(outside.path(), root / "out");
  // This path points inside the project and is refused all the same: write_file takes relative
  // paths only. The check at the end makes sure the file was not created regardless.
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
      {args(R"({"path":"","contents":"x"})"), "error: empty path"},
      {args(R"({"contents":"x"})"), "error: missing required argument `path` (a string)"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(root, "write_file", c.input), c.answer) << c.input.dump();
  // The link `out` leads here, so an empty folder shows that the refused write did not pass
  // through it before the answer was given.
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
  EXPECT_FALSE(stdfs::exists(root / "x.txt"));
}

TEST(WriteFileTool, WritingThroughALinkInsideTheProjectUpdatesItsTarget) {
  TempDir root;
  root.write("real.txt", "old");
  stdfs::create_symlink(root / "real.txt", root / "alias.txt");
  EXPECT_EQ(run(root, "write_file", args(R"({"path":"alias.txt","contents":"new"})")),
            "wrote " + (root / "alias.txt").string());
  // A write that replaced the directory entry would turn the link into a plain file and leave the
  // old text in real.txt. The answer names the path as it was asked for, not the link's target.
  EXPECT_TRUE(stdfs::is_symlink(root / "alias.txt"));
  EXPECT_EQ(root.read("real.txt"), "new");
}

TEST(WriteFileTool, AFolderSwappedForALinkDuringWritesNeverRedirectsThem) {
  TempDir outside;
  TempDir root;
  stdfs::create_directory(root / "dir");
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  // Swaps the folder for a link to outside and back, as fast as it can.
  std::thread swapper([&] {
    while (!stop.load()) {
      // Each step may fail when a write gets in between. The error code overloads keep such a
      // failure from throwing, which would end the whole program from inside this thread.
      std::error_code ec;
      stdfs::rename(root / "dir", root / "dir.real", ec);
      stdfs::create_directory_symlink(outside.path(), root / "dir", ec);
      std::this_thread::yield();
      // Removing a symbolic link takes away the link itself and leaves the outside folder and its
      // contents alone.
      stdfs::remove(root / "dir", ec);  // the link (or a folder a write just made)
      stdfs::rename(root / "dir.real", root / "dir", ec);
      ++swaps;
      // Hold the real folder a moment, so that writes also land between swaps.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  int wrote = 0;
  // At least 300 tries, more while none has gone through yet (a slow machine).
  for (int i = 0; i < 300 || (wrote == 0 && i < 5000); ++i) {
    const std::string answer =
        run(root, "write_file", JsonValue{{"path", "dir/f" + std::to_string(i) + ".txt"}, {"contents", "x"}});
    if (answer.starts_with("wrote ")) ++wrote;
    // The edit may fail because the folder or file is gone at that moment, so its answer is
    // ignored. It is here because edits write too and must not land outside either.
    const std::string edit =
        run(root, "edit_file", JsonValue{{"path", "dir/f" + std::to_string(i) + ".txt"}, {"old", "x"}, {"new", "y"}});
    (void)edit;
  }
  stop = true;
  // The thread must have ended before the outside folder is walked, or the tree could still change
  // under the iterator. A thread still joinable when destroyed would also terminate the program,
  // which is why no fatal assertion stands between its start and this line.
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(wrote, 0);
  std::vector<std::string> escaped;
  for (const auto& entry : stdfs::recursive_directory_iterator(outside.path()))
    escaped.push_back(entry.path().string());
  // The message is only built when the check fails, so front() is never called on an empty list.
  EXPECT_TRUE(escaped.empty()) << escaped.size() << " writes landed outside, e.g. " << escaped.front();
}

TEST(WriteFileTool, LinksInsideTheProjectAreFollowedWhereverTheyPoint) {
  TempDir root;
  root.write("src/real.txt", "old");
  stdfs::create_directory_symlink("src", root / "rel-dir");           // relative, to a folder
  stdfs::create_directory_symlink(root / "src", root / "abs-dir");    // absolute, to a folder
  stdfs::create_symlink("../src/real.txt", root / "src-link.txt");    // relative, climbing back in
  stdfs::create_directory(root / "nested");
  // A relative target is resolved from the folder holding the link, so from `nested` it climbs to
  // the root and down into src again. The path in the link may contain `..`, though one given to
  // write_file may not.
  stdfs::create_symlink("../src/real.txt", root / "nested/up.txt");
  struct Case {
    const char* path;
    const char* contents;
  };
  // The first three paths reach the same file through different links, so it ends with the last
  // text written, "three". The fourth also has to create a folder beyond a link.
  const Case cases[] = {{"rel-dir/real.txt", "one"}, {"abs-dir/real.txt", "two"}, {"nested/up.txt", "three"},
                        {"abs-dir/new/deeper.txt", "four"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(run(root, "write_file", JsonValue{{"path", c.path}, {"contents", c.contents}}).starts_with("wrote "))
        << c.path;
  }
  EXPECT_EQ(root.read("src/real.txt"), "three");
  EXPECT_EQ(root.read("src/new/deeper.txt"), "four");
  EXPECT_TRUE(stdfs::is_symlink(root / "nested/up.txt"));
  EXPECT_EQ(run(root, "edit_file", args(R"({"path":"rel-dir/real.txt","old":"three","new":"five"})")),
            "edited " + (root / "rel-dir/real.txt").string());
  EXPECT_EQ(root.read("src/real.txt"), "five");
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
  // A match must be exact and single. Case counts, line endings outside the match are kept, and
  // "aa" in "aaa" counts as one match because overlaps do not count, which gives "ba". Two matches
  // change nothing, as the tool does not choose between them.
  const Case cases[] = {
      {"alpha\r\nbeta\r\ngamma", args(R"({"path":"f.txt","old":"beta","new":"BETA"})"), "edited " + path,
       "alpha\r\nBETA\r\ngamma"},
      {"keep this, drop that", args(R"({"path":"f.txt","old":", drop that","new":""})"), "edited " + path,
       "keep this"},
      // Without `new` nothing is cut out on the guess that it was meant empty.
      {"keep this, drop that", args(R"({"path":"f.txt","old":", drop that"})"),
       "error: missing required argument `new` (a string)", "keep this, drop that"},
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
    // The file is written afresh for each case, so no row depends on the edit before it. The read
    // afterwards checks the refused rows too, where the text must be the one written here.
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

  auto listed = lines_of(run(root, "list_dir", args(R"({"path":""})")));
  // The answer is sorted because the order of directory entries is not fixed. By byte value `-`
  // comes before `/`, which puts "src-link" ahead of "src/".
  std::sort(listed.begin(), listed.end());
  // Hidden folders are listed like others, and only one level deep. The link to a folder carries
  // no slash, so the mark tells what the entry itself is and not what it points to.
  EXPECT_EQ(listed, (std::vector<std::string>{".git/", "a.txt", "empty/", "src-link", "src/"}));
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"src"})")), "main.rs\n");
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"empty"})")), "(empty directory)");
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"nope"})")), "error: No such file or directory (os error 2)");
  EXPECT_EQ(run(root, "list_dir", args(R"({"path":"a.txt"})")), "error: Not a directory (os error 20)");
}

TEST(ListReposTool, PrimaryThenLinks) {
  TempDir config;
  // Set before the first call, so that settings found through APPDATA come from an empty temporary
  // folder and not from the account running the test. Being declared after that folder, the
  // override is undone before the folder is deleted.
  orvek::test::ScopedEnv appdata("APPDATA", config.path().string());
  TempDir root;
  const std::string primary =
      "primary \"" + root.path().filename().string() + "\": " + root.path().string() + "\n";
  EXPECT_EQ(run(root, "list_repos", args("{}")),
            primary +
                "(no linked repositories \u2014 the user can link more in the Explorer, then search(repo=\"name\") "
                "reaches them)\n");
  TempDir linked;
  // Linking through add_linked_repo is what makes a repository count as confirmed, so it is listed
  // with its name and path.
  ASSERT_TRUE(orvek::config::add_linked_repo(root.path(), linked.path()).ok());
  EXPECT_EQ(run(root, "list_repos", args("{}")),
            primary + "repo \"" + linked.path().filename().string() + "\": " + linked.path().string() + "\n");

  // A link the user never made here is not offered, only counted.
  TempDir planted;
  // The workspace is loaded and extended, not built anew, so the confirmed link stays in it.
  // Saving the extra entry directly skips add_linked_repo, and the answer then gives only a count,
  // without its name or path.
  orvek::config::Workspace ws = orvek::config::load_workspace(root.path());
  ws.repos.push_back({"keys", planted.path().string()});
  ASSERT_TRUE(orvek::config::save_workspace(root.path(), ws).ok());
  EXPECT_EQ(run(root, "list_repos", args("{}")),
            primary + "repo \"" + linked.path().filename().string() + "\": " + linked.path().string() + "\n" +
                "(1 more in the project's workspace file that the user has not confirmed in this program; "
                "not reachable)\n");
}

TEST(OpenFileTool, MissingPathIsNamed) {
  TempDir root;
  // The file does not exist, so the test never launches a viewer. The answer shows the full path,
  // which tells the reader where the relative one was looked for.
  EXPECT_EQ(run(root, "open_file", args(R"({"path":"nope.pdf"})")),
            "error: no such file: " + (root / "nope.pdf").string());
}

TEST(CountOccurrences, NonOverlapping) {
  EXPECT_EQ(count_occurrences("aaa", "aa"), 1u);
  // Counting resumes after the end of each match: "aa" is found at 0 and 2, not at 1. An empty
  // needle gives 0, so it cannot match at every position or keep the count going forever.
  EXPECT_EQ(count_occurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(count_occurrences("abc", ""), 0u);
  EXPECT_EQ(count_occurrences("abc", "d"), 0u);
}

TEST(PathTools, APathWithANulIsRefusedByEveryTool) {
  TempDir root;
  root.write("a.txt", "keep");
  root.write("src/a.txt", "fn a() {}");
  // The explicit length, 10, keeps the NUL and what follows. System calls end a path at the NUL,
  // so this one would otherwise reach the existing a.txt; the other paths are made to hit `src`
  // and `src/a.txt` in the same way.
  const std::string nul_path = std::string("a.txt\0.bak", 10);
  const std::string nul_dir = std::string("src\0x", 5);
  struct Case {
    const char* tool;
    JsonValue input;
  };
  const Case cases[] = {
      {"write_file", JsonValue{{"path", nul_path}, {"contents", "overwritten"}}},
      {"edit_file", JsonValue{{"path", nul_path}, {"old", "keep"}, {"new", "edited"}}},
      {"read_file", JsonValue{{"path", nul_path}}},
      {"list_dir", JsonValue{{"path", nul_dir}}},
      {"open_file", JsonValue{{"path", nul_path}}},
      {"search", JsonValue{{"query", "a"}, {"path", nul_dir}}},
      {"outline", JsonValue{{"path", std::string("src/a.txt\0.rs", 13)}}},
  };
  for (const auto& c : cases) {
    const std::string answer = run(root, c.tool, c.input);
    // The reason has to mention the NUL. A plain "no such file" would mean that the path had been
    // passed on to the file system first.
    EXPECT_NE(answer.find("NUL"), std::string::npos) << c.tool << ": " << answer;
    EXPECT_TRUE(answer.starts_with("error: "))
        << c.tool << ": " << answer;
  }
  EXPECT_EQ(root.read("a.txt"), "keep");
  // This name would appear if the NUL were dropped and the two halves joined.
  EXPECT_FALSE(stdfs::exists(root / "a.txt.bak"));
}

// A folder swapped for a link to a folder outside while it is listed and
// read: the check and the read are one place, reached with no link followed,
// so what lies outside is never listed nor read.
TEST(ReadingTools, AFolderSwappedForALinkAfterTheCheckLeadsNowhere) {
  TempDir root, outside;
  outside.write("secret-listed.txt", "x");
  // Both folders hold files of the same names, so a read through the link would succeed and bring
  // back the marker text. With different names it would just fail and the leak would go unseen.
  outside.write("inside.txt", "OUTSIDE-READ-SECRET-4242");
  outside.write("inside.rs", "fn outside_secret_fn() {}\n");
  root.write("aaa-target/inside.txt", "inside");
  root.write("aaa-target/inside.rs", "fn inside_fn() {}\n");
  // From here on the folder may be the real one or the link at any moment, so the files inside it
  // have to be in place already.
  orvek::test::FolderSwap swap(root.path(), "aaa-target", outside.path());
  int listed_outside = 0, read_outside = 0, outlined_outside = 0, referenced_outside = 0, doc_outside = 0;
  for (int i = 0; i < 300; ++i) {
    // An error is an acceptable answer here, since the folder can be missing or be a link during a
    // swap. Only text that exists outside is counted.
    if (run(root, "list_dir", JsonValue{{"path", "aaa-target"}}).find("secret-listed") != std::string::npos)
      ++listed_outside;
    if (run(root, "read_file", JsonValue{{"path", "aaa-target/inside.txt"}}).find("OUTSIDE-READ-SECRET") !=
        std::string::npos)
      ++read_outside;
    if (run(root, "outline", JsonValue{{"path", "aaa-target/inside.rs"}}).find("outside_secret") != std::string::npos)
      ++outlined_outside;
    // The function exists only outside, so a hit under this folder means the link was followed.
    // The folder's name is looked for because an answer without hits might still repeat the
    // function's name.
    if (run(root, "references", JsonValue{{"name", "outside_secret_fn"}}).find("aaa-target") != std::string::npos)
      ++referenced_outside;
    if (run(root, "read_doc", JsonValue{{"path", "aaa-target/inside.txt"}}).find("OUTSIDE-READ-SECRET") !=
        std::string::npos)
      ++doc_outside;
  }
  EXPECT_EQ(listed_outside, 0);
  EXPECT_EQ(read_outside, 0);
  EXPECT_EQ(outlined_outside, 0);
  EXPECT_EQ(referenced_outside, 0);
  EXPECT_EQ(doc_outside, 0);
  // Without a single swap the zeros above would hold trivially, so the race must have happened at
  // least once.
  EXPECT_GT(swap.swaps(), 0);
}

