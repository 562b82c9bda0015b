/*
 * Checks the project report of `inspect`, the labels written on import edges and the lookup of a
 * path among indexed files. The report is reached in two ways: through `run`, which hands back
 * exit code, output and error text, and by giving `print_inspection` a profile filled in by hand,
 * which needs no source files on disk. Temporary folders have a new path in every run, so whole
 * reports are compared after the root has been replaced by "<ROOT>". The edge and lookup functions
 * are called directly with tables of cases.
 */
#include "inspect_cmd.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "command_test_support.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture;
using testing::replace_all;
using testing::run;

TEST(Inspect, ReportOfTheSampleRepositoryFromASubfolder) {
  test::TempDir dir;
  const stdfs::path root = testing::copy_sample_repository(dir);
  // The path given lies below the root while the root is what gets replaced, so a mention of the
  // requested path turns into "<ROOT>/sub" before the comparison.
  const auto r = run({"inspect", (root / "sub").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(replace_all(r.out, root.string(), "<ROOT>"), fixture("inspect_sample.txt"));
}

TEST(Inspect, FolderOutsideAnyRepositoryWithoutLanguages) {
  test::TempDir dir;
  dir.write("plain/notes.txt", "hello\n");
  // These 300 bytes and the 6 of "hello\n" make the 306 of the report, and their different sizes
  // fix the order under "Largest files".
  dir.write("plain/data/big.bin", std::string(300, 'x'));
  // Links are resolved here, so the replacement works whether or not the temporary folder is
  // itself reached through a link.
  const stdfs::path root = stdfs::canonical(dir / "plain");
  const auto r = run({"inspect", root.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(replace_all(r.out, root.string(), "<ROOT>"),
            "Orvek Ziru Project Inspection\n"
            "Requested path: <ROOT>\n"
            "Project root: <ROOT>\n"
            "Git root: not detected\n"
            "\n"
            "Inventory\n"
            "  Files: 2\n"
            "  Bytes: 306\n"
            "\n"
            "Languages\n"
            "  No known language files detected\n"
            "\n"
            "Symbols\n"
            "  No structural symbols extracted yet\n"
            "\n"
            "Project markers\n"
            "  None detected\n"
            "\n"
            "Likely commands\n"
            "  No commands inferred yet\n"
            "\n"
            "Largest files\n"
            "  300 bytes: data/big.bin\n"
            "  6 bytes: notes.txt\n");
}

// A folder the user may not read is named under the counts, which leave its
// files out, instead of passing for an empty one. Run as a user (root reads
// it anyway).
TEST(Inspect, NamesTheFoldersItCouldNotRead) {
  test::TempDir dir;
  dir.write("open/a.txt", "a");
  dir.write("locked/b.txt", "b");
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir / "locked").c_str(), 0);
  std::string failure;
  // The answer comes back as one string, so the exit code goes on a first line of its own, ahead
  // of output and error text; the last check reads it from there.
  const auto answer = orvek::test::run_unprivileged(
      [&] {
        const auto r = run({"inspect", dir.path().string()});
        return std::to_string(r.code) + "\n" + r.out + r.err;
      },
      failure);
  ::chmod((dir / "locked").c_str(), 0755);
  // An ASSERT leaves the test at once, so it waits until the mode is restored: an ordinary user
  // could not empty a folder left at mode 0.
  ASSERT_TRUE(answer) << failure;
  // The one file of one byte is open/a.txt; locked/b.txt adds to neither count.
  EXPECT_NE(answer->find("Inventory\n"
                         "  Files: 1\n"
                         "  Bytes: 1\n"
                         "  Could not read the folder locked/ (Permission denied (os error 13)); its files are not "
                         "counted.\n\n"),
            std::string::npos)
      << *answer;
  EXPECT_TRUE(answer->starts_with("0\n")) << *answer;
}

TEST(Inspect, SymbolSectionAndEscapesInNames) {
  intel::ProjectProfile p;
  p.requested_path = "/p";
  p.root = "/p";
  p.git_root = "/p";
  // With no scan behind it, the profile has to agree with itself: 5 functions and 2 structs make
  // 7, spread over 2 files.
  p.symbol_count = 7;
  p.symbol_files = 2;
  p.symbol_kinds = {{"function", 5}, {"struct", 2}};
  // The second name carries a complete terminal sequence, from ESC to BEL. It has to go as a unit
  // and leave "evil.rs"; dropping just the control bytes would leave "]0;t" in the name.
  p.dense_files = {{"src/a.rs", 5}, {"evil\x1b]0;t\x07.rs", 2}};
  std::ostringstream out;
  print_inspection(p, out);
  const std::string text = out.str();
  EXPECT_NE(text.find("Symbols\n"
                      "  7 symbols across 2 files\n"
                      "  By kind: 5 function, 2 struct\n"
                      "  Most symbol-dense files:\n"
                      "    5 symbols: src/a.rs\n"
                      "    2 symbols: evil.rs\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // No largest files were set, so the heading ends the report without a placeholder line under it.
  EXPECT_TRUE(text.ends_with("Largest files\n")) << text;

  // The kind line stands even when no pair is known.
  p.symbol_kinds.clear();
  // Without dense files their heading goes as well, and the section closes right after the empty
  // kind line.
  p.dense_files.clear();
  std::ostringstream bare;
  print_inspection(p, bare);
  EXPECT_NE(bare.str().find("  7 symbols across 2 files\n  By kind: \n\nProject markers\n"), std::string::npos)
      << bare.str();
}

// Three specifiers are spelled out and the rest counted, so five give "a, b, c, +2 more". "; "
// joins the two halves when both have entries, and two empty lists give an empty label.
TEST(EdgeDescriptions, SummariesAndLabels) {
  struct Case {
    std::vector<std::string> specifiers, names;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, {}, ""},
      {{"./a"}, {}, "imports ./a"},
      {{"./a", "./b", "./c"}, {}, "imports ./a, ./b, ./c"},
      {{"./a", "./b", "./c", "./d"}, {}, "imports ./a, ./b, ./c, +1 more"},
      {{"a", "b", "c", "d", "e"}, {"greet"}, "imports a, b, c, +2 more; via greet"},
      {{}, {"greet", "Shape"}, "via greet, Shape"},
  };
  for (const auto& c : cases) EXPECT_EQ(edge_label(c.specifiers, c.names), c.want);
  EXPECT_EQ(summarize_list({}), "");
}

// An indexed path matches when all its components, compared whole and with case, end the path
// asked for. So "/home/u/proj/src/main.rs" finds "src/main.rs", while "main.rs" is too short to do
// so.
TEST(FindIndexedFile, MatchesTrailingComponents) {
  const std::vector<std::string> files = {"src/main.rs", "web/app.ts", "app.ts", "lib\\win.rs", "src/util.rs"};
  struct Case {
    std::string path;
    std::optional<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {"/home/u/proj/src/main.rs", 0},
      {"src/main.rs", 0},
      {"./src/main.rs", 0},
      {"main.rs", std::nullopt},  // a bare name does not reach into a subfolder
      {"web/app.ts", 1},
      {"app.ts", 2},
      {"/proj/web/app.ts", 1},  // the longer match wins over "app.ts"
      {"lib/win.rs", 3},        // indexed paths may use backslashes
      {"src//util.rs", 4},
      {"SRC/main.rs", std::nullopt},
      {"", std::nullopt},
      {"src", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_indexed_file(files, c.path), c.want) << c.path;
  // On a tie the earlier file stays.
  EXPECT_EQ(find_indexed_file({"a/x.rs", "a/x.rs"}, "/r/a/x.rs"), 0u);
}

}  // namespace
}  // namespace orvek::console
