/*
 * Tests the `symbols` command and the printer of its per-file blocks. Most tests build a temporary
 * tree, run the command on a folder or a single file and compare the text. A folder gives a line
 * of totals and then a block for each file with symbols; a single file gives its block alone. The
 * two also treat trouble differently: a file that cannot be decoded is passed over within a folder
 * but fails the command when it is named itself. The last test hands symbols straight to
 * `print_file_symbols` to pin the layout of a line.
 */
#include "symbols_cmd.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "command_test_support.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using testing::fixture;
using testing::run;

TEST(Symbols, FolderListingOfTheSampleRepository) {
  test::TempDir dir;
  const stdfs::path root = testing::copy_sample_repository(dir);
  // From a sub-folder the whole repository is listed, with root-relative headings.
  const auto r = run({"symbols", (root / "sub").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Compared without replacing any path, so the listing must be free of the temporary folder's
  // name.
  EXPECT_EQ(r.out, fixture("symbols_sample.txt"));
}

TEST(Symbols, SingleFileModes) {
  test::TempDir dir;
  const stdfs::path root = testing::copy_sample_repository(dir);
  struct Case {
    stdfs::path path;
    int code;
    std::string out;
  };
  // For a single file the heading is its bare name, "util.rs" and not "src/util.rs", and no totals
  // come before it.
  const std::vector<Case> cases = {
      {root / "src" / "util.rs", 0, "util.rs [Rust]\n  + function  greet  @1\n\n"},
      // An unsupported type or a file without symbols answers with the path as written.
      {root / "Cargo.toml", 0, "No structural symbols found in " + (root / "Cargo.toml").string() + ".\n"},
  };
  for (const auto& c : cases) {
    const auto r = run({"symbols", c.path.string()});
    EXPECT_EQ(r.code, c.code) << c.path;
    EXPECT_EQ(r.out, c.out) << c.path;
  }
  // A supported language with nothing declared ends in the same sentence as an unsupported type.
  dir.write("empty.py", "# nothing declared\n");
  EXPECT_EQ(run({"symbols", (dir / "empty.py").string()}).out,
            "No structural symbols found in " + (dir / "empty.py").string() + ".\n");

  // A supported file that cannot be read as text is the command's failure.
  dir.write("bad.py", std::string("def f():\n    pass\n\xff\xfe\n"));
  // The byte 0xFF occurs nowhere in valid UTF-8, so the file fails as a whole: even the function
  // declared before it is not printed.
  const auto bad = run({"symbols", (dir / "bad.py").string()});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("Error: ")) << bad.err;
}

TEST(Symbols, FolderSkipsOversizedUnreadableAndBrokenFiles) {
  test::TempDir dir;
  dir.write("p/a.py", "def first():\n    pass\n");
  // Exactly at the limit is still read; one byte more is left out silently.
  std::string at_limit = "def at_limit():\n    pass\n";
  // The padding is one long comment at the end of the file, which brings it to the wanted size
  // without adding a symbol. The count is the limit less what the text already takes, and one more
  // for the file that must be left out.
  at_limit.append(kSymbolsFileLimit - at_limit.size(), '#');
  dir.write("p/at_limit.py", at_limit);
  std::string over = "def over_limit():\n    pass\n";
  over.append(kSymbolsFileLimit + 1 - over.size(), '#');
  dir.write("p/over.py", over);
  dir.write("p/not_utf8.py", std::string("def broken():\n    pass\n\xff\n"));
  dir.write("p/locked.py", "def locked():\n    pass\n");
  ::chmod((dir / "p/locked.py").c_str(), 0);
  // The target does not exist, so the link shows up in the folder but cannot be opened.
  stdfs::create_symlink(dir / "p/missing.py", dir / "p/dangling.py");
  const stdfs::path root = stdfs::canonical(dir / "p");

  const auto r = run({"symbols", root.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Of the six entries two remain for an ordinary user: the oversized, undecodable, locked and
  // dangling ones are missing without a message, and the exit code stays 0. The three escaped
  // bytes are the long dash in UTF-8.
  std::string want =
      "Orvek Ziru Symbols \xE2\x80\x94 2 symbols across 2 files\n"
      "\n"
      "a.py [Python]\n"
      "  + function  first  @1\n"
      "\n"
      "at_limit.py [Python]\n"
      "  + function  at_limit  @1\n"
      "\n";
  // Root reads every file regardless of its mode bits.
  if (::geteuid() == 0)
    want = "Orvek Ziru Symbols \xE2\x80\x94 3 symbols across 3 files\n\n"
           "a.py [Python]\n  + function  first  @1\n\n"
           "at_limit.py [Python]\n  + function  at_limit  @1\n\n"
           "locked.py [Python]\n  + function  locked  @1\n\n";
  EXPECT_EQ(r.out, want);
}

TEST(Symbols, FolderWithoutSymbolsAndMissingPath) {
  test::TempDir dir;
  dir.write("docs/readme.md", "# title\n");
  const auto none = run({"symbols", (dir / "docs").string()});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "No structural symbols found in supported source files.\n");

  // Finding no symbols is a success, while a path that does not exist gives code 1 with the
  // message on the error stream and nothing on the output.
  const auto missing = run({"symbols", (dir / "no-such-folder").string()});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with("Error: ")) << missing.err;
}

TEST(Symbols, FolderOrderIsByPathComponents) {
  test::TempDir dir;
  // Plain text order would put "a-b.py" before "a/z.py" ('-' < '/'); component order puts "a" first.
  dir.write("p/a-b.py", "def dash():\n    pass\n");
  dir.write("p/a/z.py", "def nested():\n    pass\n");
  // Capitals come before small letters in byte order, so "B.py" leads. Then "a" precedes "a-b.py",
  // being its beginning, which gives B.py, a/z.py, a-b.py.
  dir.write("p/B.py", "def upper():\n    pass\n");
  const auto r = run({"symbols", stdfs::canonical(dir / "p").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto b = r.out.find("B.py ["), nested = r.out.find("a/z.py ["), dash = r.out.find("a-b.py [");
  // Each position is checked first because npos is the largest value of its type: a missing
  // "a-b.py" would otherwise pass as coming last.
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(nested, std::string::npos);
  ASSERT_NE(dash, std::string::npos);
  EXPECT_LT(b, nested);
  EXPECT_LT(nested, dash);
}

TEST(PrintFileSymbols, LineLayout) {
  // The fifth value of a symbol picks the leading "+" or "-". Kind labels are filled up to nine
  // characters, the length of "interface", so that the names line up; a TypeAlias is printed as
  // "type".
  std::vector<intel::Symbol> symbols = {
      {"Shape", intel::SymbolKind::Class, 3, std::nullopt, true, ""},
      {"area", intel::SymbolKind::Method, 7, std::string("Shape"), true, ""},
      {"Id", intel::SymbolKind::TypeAlias, 12, std::nullopt, false, ""},
      {"Drawable", intel::SymbolKind::Interface, 20, std::nullopt, true, ""},
      {"evil\x1b]52;c;aGk=\x07name", intel::SymbolKind::Constant, 30, std::string("in\x1b[2Jner"), false, ""},
  };
  std::ostringstream out;
  print_file_symbols("src/shape.ts", "TypeScript/JavaScript", symbols, out);
  // Both kinds of escape sequence go whole, the one closed by BEL in the name and the one closed
  // by its letter J in the container, which leaves "evilname" and "inner".
  EXPECT_EQ(out.str(),
            "src/shape.ts [TypeScript/JavaScript]\n"
            "  + class     Shape  @3\n"
            "  + method    area (in Shape)  @7\n"
            "  - type      Id  @12\n"
            "  + interface Drawable  @20\n"
            "  - constant  evilname (in inner)  @30\n"
            "\n");
}

}  // namespace
}  // namespace orvek::console
