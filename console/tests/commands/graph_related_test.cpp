/*
 * Tests the graph command, which lists dependencies between a project's files, and the related
 * command, which shows both directions for one file. Each test writes a small source tree or
 * copies the sample one, runs the command and compares its text with a fixture or an exact string.
 * The two commands work from an index of a folder, so which folder is chosen decides the paths
 * shown and which imports resolve. The last tests therefore change the current folder and put it
 * back afterwards.
 */
#include "graph_cmd.hpp"
#include "related_cmd.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "command_test_support.hpp"
#include "files/walker.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using testing::copy_sample_repository;
using testing::fixture;
using testing::replace_all;
using testing::run;

TEST(Graph, SampleRepositoryFromASubfolderUsesTheRootIndex) {
  test::TempDir dir;
  const stdfs::path root = copy_sample_repository(dir);
  // The command gets a subfolder, but the index must be made at the root. One made in the
  // subfolder would miss the files beside it.
  const auto r = run({"graph", (root / "sub").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, fixture("graph_sample.txt"));
  EXPECT_TRUE(stdfs::exists(root / ".orvek-ziru" / "index.json"));
  EXPECT_FALSE(stdfs::exists(root / "sub" / ".orvek-ziru"));

  // A damaged index is rebuilt from the files, with the same result.
  dir.write("sample/.orvek-ziru/index.json", "{not json");
  const auto again = run({"graph", root.string()});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, r.out);
}

TEST(Graph, NoEdgesAndSkippedFiles) {
  test::TempDir dir;
  dir.write("p/alone.py", "def alone():\n    return 1\n");
  dir.write("p/bad.py", "import alone\n\xff\xfe not text\n");  // not UTF-8: left out
  // One comment line of 1,500,001 characters makes this file too large to be indexed, although its
  // first line is a good import.
  dir.write("p/big.py", "import alone\n" + std::string(1'500'001, '#'));
  dir.write("p/notes.txt", "import alone\n");  // no extractor
  // The link's target doesn't exist. Walking the folder must pass over it without failing the
  // command.
  stdfs::create_symlink(dir / "p" / "missing.py", dir / "p" / "dangling.py");
  const auto r = run({"graph", (dir / "p").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // The bad, big and notes files each import alone, so indexing one of the Python files among them
  // would raise the file count and could add an edge.
  EXPECT_EQ(r.out,
            "Orvek Ziru Dependency Graph \xE2\x80\x94 1 files, 0 edges\n"
            "\n"
            "No cross-file dependencies inferred.\n");
}

TEST(Graph, ListsSixtyEdgesThenCountsTheRest) {
  test::TempDir dir;
  dir.write("p/base.py", "def shared():\n    return 1\n");
  // Numbering from 100 gives the names equal length, so sorting by name matches counting order.
  // With plain numbers, m10 would come before m2.
  for (int i = 0; i < 61; ++i) dir.write("p/m" + std::to_string(100 + i) + ".py", "import base\n");
  const auto r = run({"graph", (dir / "p").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // The header, a blank line, 60 edges and one closing line make 63 lines.
  ASSERT_EQ(all.size(), 2u + 60u + 1u) << r.out;
  EXPECT_EQ(all[0], "Orvek Ziru Dependency Graph \xE2\x80\x94 62 files, 61 edges");
  EXPECT_EQ(all[1], "");
  EXPECT_EQ(all[2], "  m100.py  ->  base.py   [1] imports base");
  // The edges start at index 2, so index 61 is the 60th, m159. The edge of m160 is the one left to
  // the closing count.
  EXPECT_EQ(all[61], "  m159.py  ->  base.py   [1] imports base");
  EXPECT_EQ(all[62], "  \xE2\x80\xA6 1 more edges");
}

TEST(Graph, FileNamesLoseTerminalControls) {
  test::TempDir dir;
  dir.write("p/base.py", "def shared():\n    return 1\n");
  // A file name may hold control characters, here a sequence that would set the terminal's title
  // if it were printed as it stands.
  dir.write("p/evil\x1b]0;owned\x07.py", "import base\n");
  const auto r = run({"graph", (dir / "p").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  // The controls are removed but the row is kept, so the file still shows up in the graph.
  EXPECT_NE(r.out.find("  evil"), std::string::npos) << r.out;
}

TEST(Graph, MissingFolderFails) {
  test::TempDir dir;
  const auto r = run({"graph", (dir / "nope").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
}

TEST(Related, SampleFilesByAbsolutePath) {
  test::TempDir dir;
  const stdfs::path root = copy_sample_repository(dir);
  std::string got;
  // The outputs are joined in this order and compared with one fixture, so the order here has to
  // match that file.
  for (const char* file : {"web/greet.ts", "web/app.ts", "src/main.rs", "src/util.rs"}) {
    const auto r = run({"related", (root / file).string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    got += r.out + "----\n";
  }
  EXPECT_EQ(got, fixture("related_sample.txt"));
}

TEST(Related, UnknownFilesAndFilesWithoutEdges) {
  test::TempDir dir;
  const stdfs::path root = copy_sample_repository(dir);
  struct Case {
    std::string path;
    std::string out;
  };
  const std::vector<Case> cases = {
      // A folder is indexed itself, and is no file of its index.
      {(root / "web").string(), "No indexed file matched `" + (root / "web").string() +
                                    "`. It may be unsupported, empty, or ignored.\n"},
      {(root / "Cargo.toml").string(), "No indexed file matched `" + (root / "Cargo.toml").string() +
                                           "`. It may be unsupported, empty, or ignored.\n"},
      {(root / "src" / "gone.rs").string(), "No indexed file matched `" + (root / "src" / "gone.rs").string() +
                                                "`. It may be unsupported, empty, or ignored.\n"},
  };
  for (const auto& c : cases) {
    const auto r = run({"related", c.path});
    // Finding no match is an answer and not a failure, so the exit code stays 0 and the message
    // goes to stdout.
    EXPECT_EQ(r.code, 0) << c.path;
    EXPECT_EQ(r.out, c.out) << c.path;
  }

  // Two functions and no import give the counts in the heading, and with no other file to link to,
  // both lists must say that they are empty.
  dir.write("solo/only.py", "def only():\n    pass\n\ndef other():\n    pass\n");
  const auto r = run({"related", (dir / "solo" / "only.py").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Related files for only.py\n"
            "  (2 symbols, 0 imports)\n"
            "\n"
            "Depends on (0):\n"
            "  (none inferred)\n"
            "\n"
            "Depended on by (0):\n"
            "  (none inferred)\n");
}

TEST(Related, UsageWithoutAFile) {
  const auto r = run({"related"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "Usage: orvek-ziru related <file>\n");
  EXPECT_EQ(r.out, "");
}

// Runs the body with the current folder set to `folder`, then restores it.
template <class Body>
void in_folder(const stdfs::path& folder, Body body) {
  const stdfs::path old = stdfs::current_path();
  stdfs::current_path(folder);
  body();
  // The current folder belongs to the whole process, so without this line later tests would
  // resolve their relative paths against a temporary folder.
  stdfs::current_path(old);
}

TEST(Related, FolderToIndexIsTheFilesProject) {
  test::TempDir dir;
  test::TempDir elsewhere;
  // A repository above the temporary folder would be found as the work tree of these files and
  // change the expected folders.
  if (files::find_git_root(dir.path()) || files::find_git_root(elsewhere.path())) GTEST_SKIP() << "temp below a repository";
  dir.write("work/real/a.py", "x = 1\n");
  dir.write("repo/.git/HEAD", "ref");
  dir.write("repo/src/b.py", "y = 2\n");
  elsewhere.write("far/c.py", "z = 3\n");
  // The system reports the current folder with its links resolved, so the expected paths must be
  // resolved too or they would not compare equal.
  const stdfs::path work = stdfs::canonical(dir / "work");
  stdfs::create_directory_symlink(work / "real", work / "link");
  in_folder(work, [&] {
    const std::vector<std::pair<stdfs::path, stdfs::path>> cases = {
        {work / "real", work / "real"},              // a folder is indexed itself
        {work / "link", work},                       // a link to a folder is not taken as the folder
        {work / "real" / "a.py", work},              // inside the current folder: all of it
        {"real/a.py", work},
        {"a.py", work},
        {dir / "repo" / "src" / "b.py", stdfs::absolute(dir / "repo")},  // the work tree holding it
        {elsewhere / "far" / "c.py", elsewhere / "far"},                   // elsewhere: its own folder
    };
    // The current folder is tried before the work tree, and the file's own folder comes last. The
    // plain "a.py" doesn't exist in the current folder, yet it still gives that folder, so the
    // choice doesn't need the file to exist.
    for (const auto& [path, want] : cases) EXPECT_EQ(folder_to_index(path), want) << path;
  });
}

// A file of a package outside any work tree, named from the folder above the
// package, resolves its absolute imports against that folder.
TEST(Related, AbsoluteImportsResolveFromTheCurrentFolder) {
  test::TempDir dir;
  if (files::find_git_root(dir.path())) GTEST_SKIP() << "temp below a repository";
  dir.write("lib/json/__init__.py", "from .decoder import JSONDecoder\n");
  // This absolute import resolves only if the index starts at lib, where the package is the folder
  // json. Indexed from inside json, there would be no path beginning with that name.
  dir.write("lib/json/decoder.py", "from json import scanner\n\nclass JSONDecoder:\n    pass\n");
  dir.write("lib/json/scanner.py", "def make_scanner(context):\n    return context\n");
  in_folder(dir / "lib", [&] {
    const auto r = run({"related", "json/decoder.py"});
    EXPECT_EQ(r.code, 0) << r.err;
    // One import statement gives two edges, one to the package's own file and one to the module it
    // takes from the package.
    EXPECT_NE(r.out.find("Depends on (2):\n  [1] json/__init__.py   imports json\n"
                         "  [1] json/scanner.py   imports json\n"),
              std::string::npos)
        << r.out;
    // This edge has weight 2 where a plain import has 1, because the package file imports the
    // module and also names JSONDecoder, which is defined there.
    EXPECT_NE(r.out.find("Depended on by (1):\n  [2] json/__init__.py   imports .decoder; via JSONDecoder\n"),
              std::string::npos)
        << r.out;
  });
}

}  // namespace
}  // namespace orvek::console
