/*
 * Covers the context command at two levels: whole runs over a copy of the sample repository, and
 * render_context_pack fed with packs built by hand. The golden test joins the output of several
 * runs into one text and compares it with a fixture. The hand-built packs reach cases that are
 * awkward to get from a real selection, such as files that vanish or hold invalid text. The
 * summary form needs only the pack, while the prompt form also reads the files below the given
 * root.
 */
#include "context_cmd.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "command_test_support.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

namespace stdfs = std::filesystem;
using testing::copy_sample_repository;
using testing::fixture;
using testing::run;

// Every form of the command over the sample repository, one after another,
// each run's arguments written above its output.
TEST(ContextCommand, SampleRepositoryGolden) {
  // The folder has to outlive the runs below, since root points into it.
  test::TempDir dir;
  const stdfs::path root = copy_sample_repository(dir);
  const std::string r = root.string();
  // The same file and budget of 20 appear in both output forms, so the fixture shows how each one
  // reports files that do not fit. The last row names a folder without a query, which is still
  // expected to succeed.
  const std::vector<std::vector<std::string>> runs = {
      {"context", r + "/web/greet.ts"},
      {"context", r + "/web/greet.ts", "--format", "prompt"},
      {"context", r + "/src/main.rs", "--prompt", "--budget", "20"},
      {"context", r + "/src/main.rs", "-b", "20"},
      {"context", r, "--query", "greet"},
      {"context", r, "-q", "start", "--format=prompt"},
      {"context", r, "--query=nothing_like_this"},
      {"context", r + "/web"},
  };
  std::string got;
  for (const auto& args : runs) {
    const auto result = run(args);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    got += "$";
    // Index 0 is the word "context", the same in each run, so the loop starts at 1. The temporary
    // root becomes <ROOT> both here and in the output, or the fixture would match on one machine
    // only.
    for (std::size_t i = 1; i < args.size(); ++i) got += " " + testing::replace_all(args[i], r, "<ROOT>");
    got += "\n" + testing::replace_all(result.out, r, "<ROOT>");
  }
  EXPECT_EQ(got, fixture("context_sample.txt"));
}

TEST(ContextCommand, UsageWithoutFileOrQuery) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"context"}, {"context", "--prompt", "-b", "9"}, {"context", "-q", "x", "--query"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Usage: orvek-ziru context <file> [--budget N] [--format summary|prompt]\n"
              "       orvek-ziru context [path] --query \"...\"\n");
  }
}

// The query form needs an existing folder to search. A missing one is a failure with exit code 1,
// not the usage error with code 2.
TEST(ContextCommand, QueryInAMissingFolderFails) {
  test::TempDir dir;
  const auto r = run({"context", (dir / "nope").string(), "-q", "x"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
}

// Fills in the fields the summary does not show, so the tests state only name, kind and whether
// the symbol is exported.
intel::Symbol sym(std::string name, intel::SymbolKind kind, bool exported) {
  return intel::Symbol{std::move(name), kind, 1, std::nullopt, exported, ""};
}

std::string rendered(const stdfs::path& root, const intel::ContextPack& pack, bool prompt) {
  std::ostringstream out;
  render_context_pack(root, pack, prompt, out);
  return out.str();
}

TEST(RenderContextPack, SummaryListsEightSymbolsAtMost) {
  intel::ContextPack pack;
  pack.target = "file a.rs";
  pack.budget = 100;
  pack.used = 7;
  // Exactly eight symbols, the most the summary lists, so no "more" line may follow. Only f0 is
  // exported and gets a plus sign; the others get a minus.
  intel::ContextFile eight{"a.rs", "Rust", "seed file", {}, 0, 1.0, 3};
  for (int i = 0; i < 8; ++i) eight.symbols.push_back(sym("f" + std::to_string(i), intel::SymbolKind::Function, i == 0));
  // Copies the eight finished symbols and adds a ninth, one past the limit: Alias is not listed
  // but counted in "1 more symbols". The copy must come after the loop that fills them.
  intel::ContextFile nine{"b.py", "Python", "depends on the seed via a", eight.symbols, 1, 1.0, 4};
  nine.symbols.push_back(sym("Alias", intel::SymbolKind::TypeAlias, true));
  pack.included = {eight, nine};
  // The root does not exist, which shows that the summary is rendered without opening the files.
  const std::string text = rendered("/nowhere", pack, false);
  EXPECT_EQ(text,
            "Orvek Ziru Context Pack \xE2\x80\x94 file a.rs\n"
            "Budget: 7 / 100 tokens used across 2 files (0 omitted)\n"
            "\n"
            "a.rs  [Rust]  ~3 tok   seed file\n"
            "    + function f0\n    - function f1\n    - function f2\n    - function f3\n"
            "    - function f4\n    - function f5\n    - function f6\n    - function f7\n"
            "\n"
            "b.py  [Python]  ~4 tok   depends on the seed via a\n"
            "    + function f0\n    - function f1\n    - function f2\n    - function f3\n"
            "    - function f4\n    - function f5\n    - function f6\n    - function f7\n"
            "    \xE2\x80\xA6 1 more symbols\n"
            "\n");
}

TEST(RenderContextPack, PromptFencesUnreadableFilesAndOmitted) {
  test::TempDir dir;
  dir.write("a.rs", "fn a() {}");          // no final newline: the fence still closes on its own line
  dir.write("b.py", "x = 1\n");            // a final newline: no empty line before the fence
  dir.write("c.ts", "");                   // empty
  dir.write("d.md", "# t\n");              // a language without a fence name
  dir.write("e.py", "x = '\x1b[2J'\n");    // controls never reach the terminal
  dir.write("bad.rs", "\xff\xfe");
  intel::ContextPack pack;
  pack.target = "query \"x\"";
  pack.used = 9;
  // gone.rs is listed but was never written, and bad.rs holds two bytes that are not valid UTF-8.
  // Both keep their heading with a note in place of the code, and both count towards the 7 files
  // in the title.
  pack.included = {{"a.rs", "Rust", "r1", {}, 0, 1.0, 3},
                   {"b.py", "Python", "r2", {}, 0, 1.0, 2},
                   {"c.ts", "TypeScript/JavaScript", "r3", {}, 0, 1.0, 0},
                   {"d.md", "Markdown", "r4", {}, 0, 1.0, 1},
                   {"e.py", "Python", "r5", {}, 0, 1.0, 1},
                   {"gone.rs", "Rust", "r6", {}, 0, 1.0, 1},
                   {"bad.rs", "Rust", "r7", {}, 0, 1.0, 1}};
  // Omitted files are not opened, so neither needs to exist in the folder.
  pack.omitted = {{"big.rs", "Rust", "r8", {}, 1, 0.5, 900}, {"huge.rs", "Rust", "r9", {}, 1, 0.5, 9000}};
  // The prompt names omitted files with their size only, inside a comment block at the end; the
  // reasons r8 and r9 must not appear there.
  EXPECT_EQ(rendered(dir.path(), pack, true),
            "# Context for query \"x\" (7 files, ~9 tokens)\n"
            "\n"
            "The following files were selected as the most relevant context for query \"x\".\n"
            "\n"
            "## a.rs \xE2\x80\x94 r1\n```rust\nfn a() {}\n```\n\n"
            "## b.py \xE2\x80\x94 r2\n```python\nx = 1\n```\n\n"
            "## c.ts \xE2\x80\x94 r3\n```typescript\n\n```\n\n"
            "## d.md \xE2\x80\x94 r4\n```\n# t\n```\n\n"
            "## e.py \xE2\x80\x94 r5\n```python\nx = ''\n```\n\n"
            "## gone.rs \xE2\x80\x94 r6\n_(could not read file: No such file or directory (os error 2))_\n\n"
            "## bad.rs \xE2\x80\x94 r7\n_(could not read file: stream did not contain valid UTF-8)_\n\n"
            "<!-- Omitted for budget:\n"
            "  big.rs (~900 tok)\n"
            "  huge.rs (~9000 tok)\n"
            "-->\n");
  // The summary of the same pack lists the omitted files with their reasons.
  const std::string summary = rendered(dir.path(), pack, false);
  EXPECT_TRUE(summary.ends_with("Omitted (relevant, over budget):\n"
                                "  big.rs  ~900 tok   r8\n"
                                "  huge.rs  ~9000 tok   r9\n"))
      << summary;
}

}  // namespace
}  // namespace orvek::console
