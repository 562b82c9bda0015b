#include "intel/codenav.hpp"

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;

TEST(WordOccurrences, Table) {
  struct Case {
    std::string text;
    std::string word;
    std::vector<std::size_t> want;
  };
  const std::vector<Case> cases = {
      {"run(); rerun(); run_x; run", "run", {0, 23}},
      {"", "run", {}},
      {"run", "", {}},
      {"aaaa", "aa", {}},             // rejected occurrences hide the overlapping ones
      {"aa aaa aa", "aa", {0, 7}},     // the middle run is one word
      {"éfoo foo_ 9foo foo", "foo", {16}},  // Unicode letters and digits are word characters
      {"x.foo·foo", "foo", {2, 7}},    // the middle dot is punctuation, not a letter
      {"a -> b, x->y", "->", {2}},     // a word of punctuation checks only its neighbours
      {"naïve naïveté", "naïve", {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(word_occurrences(c.text, c.word), c.want) << c.text << " / " << c.word;
}

TEST(WordOccurrences, ReplaceKeepsEverythingElse) {
  EXPECT_EQ(replace_whole_words("run(run_x);\r\nrun", "run", "go"), std::make_pair(std::string("go(run_x);\r\ngo"),
                                                                                     std::size_t{2}));
  EXPECT_EQ(replace_whole_words("rerun", "run", "go"), std::make_pair(std::string("rerun"), std::size_t{0}));
}

// A small git repository with a nested project folder.
struct Project {
  test::TempDir dir;
  Project() {
    dir.write(".git/HEAD", "ref: refs/heads/main\n");
    dir.write("src/lib.rs", "pub fn parse_config() {}\npub struct Config;\n");
    dir.write("src/app/main.rs", "use crate::parse_config;\nfn main() {\n    parse_config(); // parse_config again\r\n}\n");
    dir.write("web/a.ts", "export function parse_config(): void {}\n");
    dir.write("notes.txt", "call parse_config\nparse_configuration is another thing");
    dir.write("bad.txt", std::string("parse_config \xFF\n"));
  }
};

TEST(FindReferences, LinesAcrossTheWorkingTree) {
  Project p;
  auto refs = find_references(p.dir / "src", "parse_config", 200);  // a sub-folder searches the whole tree
  ASSERT_TRUE(refs.ok()) << refs.error();
  std::vector<std::string> got;
  for (const auto& r : refs.value()) got.push_back(r.file + ":" + std::to_string(r.line) + ": " + r.text);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "notes.txt:1: call parse_config",
                     "src/app/main.rs:1: use crate::parse_config;",
                     "src/app/main.rs:3: parse_config(); // parse_config again",
                     "src/lib.rs:1: pub fn parse_config() {}",
                     "web/a.ts:1: export function parse_config(): void {}",
                 }));
  auto limited = find_references(p.dir.path(), "parse_config", 2);
  ASSERT_TRUE(limited.ok());
  EXPECT_EQ(limited.value().size(), 2u);
  EXPECT_EQ(references_answer("zzz", find_references(p.dir.path(), "zzz", 200)), "No references found for \"zzz\".");
  EXPECT_EQ(references_answer("", find_references(p.dir.path(), "", 200)), "No references found for \"\".");
}

TEST(FindReferences, LongLineIsCutToTwoHundredCharacters) {
  test::TempDir dir;
  std::string line = "  key ";
  for (int i = 0; i < 300; ++i) line += "é";
  dir.write("a.txt", line + "  \n");
  auto refs = find_references(dir.path(), "key", 200);
  ASSERT_TRUE(refs.ok());
  ASSERT_EQ(refs.value().size(), 1u);
  EXPECT_EQ(refs.value()[0].text.substr(0, 4), "key ");
  EXPECT_EQ(utf8::char_count(refs.value()[0].text), 200u);
}

TEST(FindDefinitions, SortedByPathWithAnswer) {
  Project p;
  auto defs = find_definitions(p.dir.path(), "parse_config");
  ASSERT_TRUE(defs.ok()) << defs.error();
  const std::string answer = definition_answer("parse_config", defs);
  EXPECT_EQ(answer,
            "src/lib.rs:1  (function)  pub fn parse_config() {}\n"
            "web/a.ts:1  (function)  function parse_config(): void {}\n");
  EXPECT_EQ(definition_answer("nothing", find_definitions(p.dir.path(), "nothing")),
            "No definition found for \"nothing\".");
}

TEST(FindDefinitions, UnreadableSourceFailsWholeOperation) {
  Project p;
  p.dir.write("src/broken.rs", std::string("fn x() {} \xFF"));
  auto defs = find_definitions(p.dir.path(), "parse_config");
  EXPECT_FALSE(defs.ok());
  EXPECT_EQ(definition_answer("parse_config", defs).rfind("error: ", 0), 0u);
}

TEST(Outline, AnswersAndConfinement) {
  Project p;
  p.dir.write(".orvek-ziru/x.rs", "fn hidden() {}\n");
  test::TempDir outside;
  outside.write("o.rs", "fn o() {}\n");

  auto outline = outline_file(p.dir.path(), "src/lib.rs");
  ASSERT_TRUE(outline.ok()) << outline.error();
  EXPECT_EQ(outline_answer("src/lib.rs", outline), "1:  function parse_config\n2:  struct Config\n");
  EXPECT_EQ(outline_answer("notes.txt", outline_file(p.dir.path(), "notes.txt")),
            "No symbols found in notes.txt (unsupported language or empty).");

  for (const stdfs::path& bad : {stdfs::path("../o.rs"), outside / "o.rs", stdfs::path(".orvek-ziru/x.rs"),
                                 stdfs::path("src/../.orvek-ziru/x.rs")}) {
    auto r = outline_file(p.dir.path(), bad);
    EXPECT_FALSE(r.ok()) << bad;
  }
  // A symbolic link pointing out of the project is refused as well.
  stdfs::create_symlink(outside / "o.rs", p.dir / "link.rs");
  EXPECT_FALSE(outline_file(p.dir.path(), "link.rs").ok());
  EXPECT_EQ(outline_answer("missing.rs", outline_file(p.dir.path(), "missing.rs")).rfind("error: ", 0), 0u);
}

std::string git(const stdfs::path& cwd, std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = "git";
  o.args = std::move(args);
  o.cwd = cwd;
  auto out = platform::run(o, platform::RunOptions{});
  return out.ok() ? out.value().out : std::string("git failed: ") + out.error();
}

TEST(Rename, OnlyWholeWordsChangeInAGitRepository) {
  test::TempDir dir;
  dir.write("src/lib.rs", "pub fn parse_config() {}\n// parse_configuration stays\n");
  dir.write("src/main.rs", "fn main() { parse_config(); parse_config(); }\r\n");
  dir.write("README.md", "nothing here\n");
  dir.write(".orvek-ziru/index.json", "{\"parse_config\":1}");
  git(dir.path(), {"init", "-q"});
  git(dir.path(), {"-c", "user.email=t@e", "-c", "user.name=t", "add", "-A"});
  git(dir.path(), {"-c", "user.email=t@e", "-c", "user.name=t", "commit", "-qm", "init"});

  const std::string answer = rename_symbol_answer(dir.path(), "parse_config", "load_config");
  EXPECT_EQ(answer.substr(0, answer.find(':') + 1), "Renamed \"parse_config\" \xE2\x86\x92 \"load_config\":");
  EXPECT_NE(answer.find("3 occurrence(s) across 2 file(s):\n"), std::string::npos) << answer;
  EXPECT_EQ(answer.back(), 's');  // no line feed after the last file

  EXPECT_EQ(git(dir.path(), {"diff", "--numstat"}), "1\t1\tsrc/lib.rs\n1\t1\tsrc/main.rs\n");
  EXPECT_EQ(dir.read("src/main.rs"), "fn main() { load_config(); load_config(); }\r\n");
  EXPECT_EQ(dir.read(".orvek-ziru/index.json"), "{\"parse_config\":1}");
  EXPECT_EQ(rename_symbol_answer(dir.path(), "parse_config", "x"),
            "No whole-word occurrences of \"parse_config\" found \xE2\x80\x94 nothing renamed.");
  EXPECT_EQ(rename_symbol_answer(dir.path(), "  ", "x"), "error: both `old` and `new` are required");
  EXPECT_EQ(rename_symbol_answer(dir.path(), "load_config", "\t"), "error: both `old` and `new` are required");
}

TEST(Rename, WriteFailureNamesFilesAlreadyChanged) {
  test::TempDir dir;
  dir.write("one.txt", "old\n");
  dir.write("two.txt", "old\n");
  dir.write("three.txt", "old\n");
  int writes = 0;
  std::vector<std::string> written;
  const FileWriter second_fails = [&](const stdfs::path& path, std::string_view data) -> Status {
    if (++writes == 2) return make_error("disk full");
    written.push_back(path.filename().string());
    return fs::write_file_atomic(path, data);
  };
  auto r = rename_symbol_tool(dir.path(), "old", "new", second_fails);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(r.error(), "disk full (already renamed before the failure: " + written[0] + ")");
  EXPECT_EQ(dir.read(written[0]), "new\n");

  writes = 1;
  written.clear();
  auto first = rename_symbol_tool(dir.path(), "old", "new", second_fails);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "disk full (no file was changed)");
}

}  // namespace
}  // namespace orvek::intel
