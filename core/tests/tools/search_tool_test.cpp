#include "tools/search_tool.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/workspace.hpp"
#include "support/bounded_child.hpp"
#include "support/folder_swap.hpp"
#include "support/unprivileged.hpp"
#include "support/special_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/text_lines.hpp"
#include "base/utf8.hpp"
#include "tools/executor.hpp"

using namespace orvek::tools;
using orvek::JsonValue;
using orvek::test::TempDir;
namespace stdfs = std::filesystem;

namespace {

using orvek::test::lines_of;

std::string search(const TempDir& root, const JsonValue& input) {
  std::atomic<bool> cancel{false};
  return execute_tool(root.path(), orvek::protocol::ToolCall{"id", "search", input}, cancel);
}

std::string search_for(const TempDir& root, const char* query) { return search(root, JsonValue{{"query", query}}); }

}  // namespace

TEST(SearchTool, IgnoresCaseShowsTrimmedLineWithNumber) {
  TempDir root;
  root.write("notes.txt", "first\n   // todo: one  \r\nnothing\nToDo two\nTODO");
  EXPECT_EQ(search_for(root, "TODO"), "notes.txt:2: // todo: one\nnotes.txt:4: ToDo two\nnotes.txt:5: TODO\n");
}

TEST(SearchTool, UnicodeLowerCaseOnBothSides) {
  TempDir root;
  // The Kelvin sign lower-cases to a plain "k"; "Ä" to "ä".
  root.write("u.txt", "\xE2\x84\xAA" "elvin\n\xC3\x84rger\nplain kelvin\n");
  EXPECT_EQ(search_for(root, "KELVIN"), "u.txt:1: \xE2\x84\xAA" "elvin\nu.txt:3: plain kelvin\n");
  EXPECT_EQ(search_for(root, "\xC3\xA4rger"), "u.txt:2: \xC3\x84rger\n");
}

TEST(SearchTool, LongLinesShowTheirFirst200Bytes) {
  TempDir root;
  std::string line = "match! ";
  while (line.size() < 500) line += "\xC3\xA9";  // two-byte characters: the cut must not split one
  root.write("long.txt", line + "\n");
  const std::string answer = search_for(root, "match");
  const std::string shown = answer.substr(std::string("long.txt:1: ").size());
  EXPECT_EQ(shown, line.substr(0, 199) + "\n");
  root.write("long.txt", "match " + std::string(494, 'x'));
  EXPECT_EQ(search_for(root, "match"), "long.txt:1: match " + std::string(194, 'x') + "\n");
}

TEST(SearchTool, StopsAt200Matches) {
  TempDir root;
  std::string text;
  for (int i = 0; i < 150; ++i) text += "hit " + std::to_string(i) + "\n";
  root.write("a.txt", text);
  root.write("b.txt", text);
  const auto lines = lines_of(search_for(root, "hit"));
  ASSERT_EQ(lines.size(), 201u);
  EXPECT_EQ(lines[0], "a.txt:1: hit 0");
  EXPECT_EQ(lines[150], "b.txt:1: hit 0");
  EXPECT_EQ(lines[199], "b.txt:50: hit 49");
  EXPECT_EQ(lines[200], "\u2026 [more matches omitted]");

  // Exactly 200 also says more may have been left out.
  root.write("b.txt", text.substr(0, text.find("hit 50\n")));
  EXPECT_EQ(lines_of(search_for(root, "hit")).back(), "\u2026 [more matches omitted]");
}

TEST(SearchTool, WalkOrderFilesBeforeFoldersLastListedFolderFirst) {
  TempDir root;
  for (const char* rel : {"b.txt", "A.txt", "alpha/x.txt", "Beta/x.txt", "beta2/deep/x.txt", "beta2/y.txt"}) {
    root.write(rel, "needle\n");
  }
  EXPECT_EQ(search_for(root, "needle"),
            "A.txt:1: needle\nb.txt:1: needle\nbeta2/y.txt:1: needle\nbeta2/deep/x.txt:1: needle\n"
            "Beta/x.txt:1: needle\nalpha/x.txt:1: needle\n");
}

TEST(SearchTool, SkipsWhatItShouldNotRead) {
  TempDir root;
  TempDir outside;
  outside.write("x.txt", "needle outside\n");
  outside.write("secret.txt", "needle secret\n");
  root.write("keep.txt", "needle\n");
  for (const char* folder : {".git", "dist", "target", ".orvek-ziru", "node_modules"}) {
    root.write(std::string(folder) + "/x.txt", "needle\n");
  }
  root.write("dist.txt", "needle in a file named like a skipped folder\n");
  root.write("big.txt", std::string(1'000'001, 'a') + "needle\n");
  root.write("edge.txt", std::string(1'000'000 - 7, 'a') + "needle\n");
  root.write("latin1.txt", "needle caf\xE9\n");
  stdfs::create_directory_symlink(outside.path(), root / "linked-folder");
  stdfs::create_symlink(outside / "secret.txt", root / "linked-secret.txt");
  root.write("real.txt", "plain\n");
  stdfs::create_symlink(root / "real.txt", root / "alias.txt");

  EXPECT_EQ(search_for(root, "needle"),
            "big.txt:1: " + std::string(200, 'a') +
                "\ndist.txt:1: needle in a file named like a skipped folder\nedge.txt:1: " + std::string(200, 'a') +
                "\nkeep.txt:1: needle\n");
  // A linked file inside the project is searched like its target.
  EXPECT_EQ(search_for(root, "plain"), "alias.txt:1: plain\nreal.txt:1: plain\n");
}

TEST(SearchTool, ArgumentsAndPlainAnswers) {
  TempDir root;
  root.write("src/a.txt", "found here\n");
  root.write("docs/b.txt", "found there\n");
  struct Case {
    JsonValue input;
    std::string answer;
  };
  const Case cases[] = {
      {JsonValue{{"query", "  \t"}}, "error: empty query"},
      {JsonValue::object(), "error: empty query"},
      {JsonValue{{"query", "absent"}}, "no matches for \"absent\""},
      {JsonValue{{"query", "found"}, {"path", "src"}}, "src/a.txt:1: found here\n"},
      {JsonValue{{"query", "found"}, {"path", "docs/b.txt"}}, "docs/b.txt:1: found there\n"},
      {JsonValue{{"query", "found"}, {"path", "missing"}}, "no matches for \"found\""},
      {JsonValue{{"query", "found"}, {"repo", "Primary"}, {"path", "src"}}, "src/a.txt:1: found here\n"},
      {JsonValue{{"query", "found"}, {"repo", "elsewhere"}},
       "error: no repository named \"elsewhere\" in this workspace (use list_repos to see the available "
       "repositories)"},
      {JsonValue{{"query", "found\nhere"}}, "no matches for \"found\nhere\""},
  };
  for (const auto& c : cases) EXPECT_EQ(search(root, c.input), c.answer) << c.input.dump();
}

TEST(SearchTool, LinkedRepositoryIsItsOwnBase) {
  TempDir config;
  orvek::test::ScopedEnv appdata("APPDATA", config.path().string());
  TempDir root;
  TempDir linked;
  linked.write("lib/util.txt", "shared helper\n");
  ASSERT_TRUE(orvek::config::add_linked_repo(root.path(), linked.path()).ok());
  const std::string name = linked.path().filename().string();
  EXPECT_EQ(search(root, JsonValue{{"query", "helper"}, {"repo", name}}), "lib/util.txt:1: shared helper\n");
  EXPECT_EQ(search(root, JsonValue{{"query", "helper"}, {"path", (linked / "lib").string()}}),
            (linked / "lib/util.txt").string() + ":1: shared helper\n");

  // A link only the project's file names, as a cloned repository can bring
  // one, is neither a repository to search nor a place to read.
  TempDir outside;
  outside.write("notes.txt", "needle\n");
  orvek::config::Workspace planted = orvek::config::load_workspace(root.path());
  planted.repos.push_back({"docs", outside.path().string()});
  ASSERT_TRUE(orvek::config::save_workspace(root.path(), planted).ok());
  EXPECT_EQ(search(root, JsonValue{{"query", "needle"}, {"repo", "docs"}}),
            "error: no repository named \"docs\" in this workspace (use list_repos to see the available "
            "repositories)");
  EXPECT_TRUE(search(root, JsonValue{{"query", "needle"}, {"path", outside.path().string()}}).starts_with("error: "));
  EXPECT_EQ(search(root, JsonValue{{"query", "helper"}, {"repo", name}}), "lib/util.txt:1: shared helper\n");
}

TEST(SearchTool, PathOutsideTheProjectIsRefused) {
  TempDir root;
  TempDir outside;
  outside.write("x.txt", "needle\n");
  const std::string answer = search(root, JsonValue{{"query", "needle"}, {"path", outside.path().string()}});
  EXPECT_TRUE(answer.starts_with("error: ")) << answer;
}

TEST(SearchTool, ManyFilesKeepWalkOrderAcrossChunks) {
  TempDir root;
  // More files than one parallel chunk, matches spread out: the answer must
  // still follow the walk order exactly.
  std::vector<std::string> expected;
  for (int d = 0; d < 3; ++d) {
    for (int f = 0; f < 1500; ++f) {
      char name[64];
      std::snprintf(name, sizeof name, "d%d/f%04d.txt", d, f);
      const bool hit = f % 37 == 0;
      root.write(name, hit ? "the needle\n" : "hay\n");
    }
  }
  // Folders are walked last-listed first: d2, d1, d0.
  for (int d = 2; d >= 0; --d) {
    for (int f = 0; f < 1500; f += 37) {
      char line[64];
      std::snprintf(line, sizeof line, "d%d/f%04d.txt:1: the needle", d, f);
      expected.push_back(line);
    }
  }
  auto lines = lines_of(search_for(root, "NEEDLE"));
  ASSERT_EQ(expected.size(), 123u);
  EXPECT_EQ(lines, expected);
}

TEST(SearchTool, FilesOverTheWholeReadLimitAreSearchedLineByLine) {
  TempDir root;
  // Three megabytes of numbered lines; matches sit at the start, across the
  // 1 MiB read blocks and on a last line without its line feed.
  std::string big;
  std::vector<std::size_t> expected_lines;
  for (std::size_t n = 1; big.size() < 3'000'000; ++n) {
    std::string line = "line " + std::to_string(n) + " " + std::string(40, 'x');
    if (n == 1 || n % 24000 == 0) {
      line += " Needle";
      expected_lines.push_back(n);
    }
    big += line + "\r\n";
  }
  const std::size_t lines = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n'));
  big += "tail needle";
  expected_lines.push_back(lines + 1);
  root.write("big.log", big);
  const std::string answer = search_for(root, "needle");
  std::vector<std::size_t> found;
  for (const auto& line : orvek::test::lines_of(answer)) {
    ASSERT_TRUE(line.starts_with("big.log:")) << line;
    found.push_back(std::stoul(line.substr(8)));
  }
  EXPECT_EQ(found, expected_lines);
  EXPECT_NE(answer.find(":1: line 1 "), std::string::npos);

  // A large file that turns out not to be text counts as none.
  root.write("big.log", std::string(2'000'000, 'a') + "\nneedle\n\xff\n");
  EXPECT_EQ(search_for(root, "needle"), "no matches for \"needle\"");
}

// Letter case is folded eight bytes at a time: the query is found at every
// offset within and across those words, and the characters next to the
// letters in ASCII ("@", "[", "`", "{") never count as letters.
TEST(SearchTool, CaseFoldingHoldsAtEveryOffsetAndLetterEdge) {
  TempDir root;
  std::string text;
  for (int offset = 0; offset < 16; ++offset) {
    text += std::string(static_cast<std::size_t>(offset), '.') + "xAzZy\n";
  }
  text += "x@zZy\nx[z{y\nX`ZZY\n";
  root.write("cases.txt", text);
  std::string expected;
  for (int offset = 0; offset < 16; ++offset) {
    expected += "cases.txt:" + std::to_string(offset + 1) + ": " + std::string(static_cast<std::size_t>(offset), '.') +
                "xAzZy\n";
  }
  EXPECT_EQ(search_for(root, "XaZzY"), expected);
  EXPECT_EQ(search_for(root, "x@ZZY"), "cases.txt:17: x@zZy\n");
  EXPECT_EQ(search_for(root, "X[Z{Y"), "cases.txt:18: x[z{y\n");
  EXPECT_EQ(search_for(root, "x`zzy"), "cases.txt:19: X`ZZY\n");
  EXPECT_EQ(search_for(root, "x`zzy\u00e9"), "no matches for \"x`zzy\u00e9\"");
}

// A long file is glanced at before it is read whole: binary data at its
// start skips it, while text whose character the glance cut in two, or
// whose first byte that is not UTF-8 lies past the glance, is judged whole.
TEST(SearchTool, LongFilesAreJudgedByTheirStartThenWhole) {
  TempDir root;
  root.write("binary.bin", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10) + std::string(200'000, 'a') + "\nneedle\n");
  // "é" is two bytes; the first ends the first 64 KiB exactly.
  root.write("cut.txt", std::string(64 * 1024 - 1, 'a') + "\u00e9\nneedle here\n");
  root.write("late.txt", std::string(100'000, 'a') + "\xff\nneedle late\n");
  root.write("wide.txt", std::string(100'000, 'b') + "\n\u00c9t\u00e9 NEEDLE\n");
  EXPECT_EQ(search_for(root, "needle"), "cut.txt:2: needle here\nwide.txt:2: \u00c9t\u00e9 NEEDLE\n");
}

// Neither a file's size nor a line's length is held whole. A 64 MiB file
// without a line break (a minified bundle, a dump) is searched a part at a
// time: its needle near the end is found and its line shown from the start.
// Long lines with their needle placed across the first MiB, where such a
// line is first cut in two, among one-, two- and three-byte characters, are
// all found, once each. A sparse file of 20 GiB reads as zeros: a NUL byte
// says binary data, in a large file as in a small one, and the file is let
// go at once. Each search runs in a child whose memory may grow by far less
// than these files.
TEST(SearchTool, LongLinesAndHugeFilesAreSearchedInBoundedMemory) {
  TempDir root;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  {
    std::string bundle(64 * kMiB, 'a');
    bundle.replace(bundle.size() - 100, 6, "NEEDLE");
    root.write("a/bundle.min.js", bundle);
  }
  stdfs::resize_file(root.write("b/disk.img", ""), std::uintmax_t{20} << 30);
  root.write("c/blob.bin", std::string("needle\0\x01\x02", 9));  // small, and binary all the same
  orvek::test::SpecialFiles special(root.path());
  ASSERT_TRUE(special.made());

  struct Seams {
    std::string file;
    std::string unit;    // what the long lines are made of
    std::string needle;  // as written in the file
    std::string query;
  };
  const Seams cases[] = {{"c/seams-1.txt", "x", "needle", "needle"},
                         {"c/seams-2.txt", "\u00e9", "N\u00c9edle", "n\u00e9edle"},
                         {"c/seams-3.txt", "\u20ac", "\u212Aelvin", "KELVIN"}};
  std::vector<std::vector<std::string>> expected;
  for (const Seams& c : cases) {
    std::string filler;
    while (filler.size() < kMiB + kMiB / 2) filler += c.unit;
    std::string text;
    std::vector<std::string> lines;
    for (std::size_t back = 1; back <= 10; ++back) {
      const std::size_t before = (kMiB - back) / c.unit.size() * c.unit.size();
      const std::size_t after = kMiB / 2 / c.unit.size() * c.unit.size();
      const std::string line = filler.substr(0, before) + c.needle + filler.substr(0, after);
      text += line + "\n";
      lines.push_back(c.file + ":" + std::to_string(back) + ": " + std::string(orvek::utf8::cut_bytes(line, 200)));
    }
    root.write(c.file, text);
    expected.push_back(std::move(lines));
  }

  struct Search {
    std::string path;
    std::string query;
    std::vector<std::string> lines;
    bool one_file;  // searched on one core, so its memory is one reader's
  };
  std::vector<Search> searches = {
      {"a/bundle.min.js", "needle", {"a/bundle.min.js:1: " + std::string(200, 'a')}, true},
      {"b/disk.img", "needle", {"no matches for \"needle\""}, true},
      {"pipe", "needle", {"no matches for \"needle\""}, true},
      {cases[1].file, cases[1].query, expected[1], true},
      {cases[2].file, cases[2].query, expected[2], true},
      // The whole project, folders walked last-listed first.
      {"", "needle", expected[0], false},
  };
  searches.back().lines.push_back("a/bundle.min.js:1: " + std::string(200, 'a'));
  for (const Search& c : searches) {
    const orvek::test::BoundedRun run = orvek::test::run_bounded([&] {
      return search(root, c.path.empty() ? JsonValue{{"query", c.query}}
                                         : JsonValue{{"query", c.query}, {"path", c.path}});
    });
    ASSERT_TRUE(run.finished) << c.path << ": " << run.failure;
    EXPECT_EQ(lines_of(run.answer), c.lines) << c.path;
    if (c.one_file) {
      EXPECT_LT(run.peak_growth, std::uint64_t{48} << 20) << c.path;
    }
  }
}

// A folder swapped for a link to a folder outside while searches run: the
// walk opens each folder from its parent's handle and each file below the
// start folder's, never following a link, so what lies outside is never
// searched.
TEST(SearchTool, AFolderSwappedForALinkMidSearchLeadsNowhere) {
  TempDir root, outside;
  outside.write("secret.txt", "needle OUTSIDE-SEARCH-SECRET-5150\n");
  outside.write("inside.txt", "needle OUTSIDE-SEARCH-SECRET-5150\n");
  root.write("aaa-target/inside.txt", "needle inside\n");
  for (int i = 0; i < 20; ++i) root.write("zzz/f" + std::to_string(i) + ".txt", "needle\n");
  orvek::test::FolderSwap swap(root.path(), "aaa-target", outside.path());
  for (int i = 0; i < 300; ++i) {
    const std::string found = search_for(root, "needle");
    ASSERT_EQ(found.find("OUTSIDE-SEARCH-SECRET"), std::string::npos) << "search " << i << ":\n" << found;
  }
  EXPECT_GT(swap.swaps(), 0);
}

// A folder the user may not read is named at the end of the answer with the
// reason; the rest is searched. Run as a user (root reads it anyway).
TEST(SearchTool, AnUnreadableFolderIsNamedAtTheEnd) {
  TempDir root;
  root.write("open/a.txt", "needle\n");
  root.write("locked/b.txt", "needle\n");
  ::chmod(root.path().c_str(), 0755);
  ::chmod((root / "locked").c_str(), 0);
  std::string failure;
  const auto found = orvek::test::run_unprivileged([&] { return search_for(root, "needle"); }, failure);
  const auto nothing = orvek::test::run_unprivileged([&] { return search_for(root, "absent"); }, failure);
  ::chmod((root / "locked").c_str(), 0755);
  ASSERT_TRUE(found && nothing) << failure;
  EXPECT_EQ(*found, "open/a.txt:1: needle\n\n[not searched: locked/ (Permission denied (os error 13)) could not be read]");
  EXPECT_EQ(*nothing, "no matches for \"absent\"\n[not searched: locked/ (Permission denied (os error 13)) could not be read]");
}

