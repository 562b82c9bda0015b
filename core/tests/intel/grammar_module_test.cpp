/*
 * Checks that the tree-sitter grammars, which live in a shared library loaded at run time, are
 * found, loaded and handed out correctly. One table pairs each entry point with a line of its
 * language, and a small parse helper turns such a line into an error flag and a node kind. The
 * tests use both to tell the grammars apart, to call the entry points from several threads, and to
 * load the library from lists of candidate paths.
 */
#include "intel/grammar_module.hpp"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

namespace fs = std::filesystem;

// The order of the entries matters: the tests below pick rust, typescript and tsx by index, and
// the loaded module's `languages` array is read in the same order.
struct Entry {
  const char* name;
  const TSLanguage* (*language)();
  // A line of the language and the kind of its first top-level node.
  const char* line;
  const char* kind;
};

// The TypeScript line is a type assertion, which TSX reads as an unclosed
// element; the TSX line is an element. So each fails under the other grammar.
const Entry kEntries[] = {
    {"rust", tree_sitter_rust, "fn main() { let x = 1; }", "function_item"},
    {"typescript", tree_sitter_typescript, "let n = <number>value;", "lexical_declaration"},
    {"tsx", tree_sitter_tsx, "<div className=\"a\">hi</div>;", "expression_statement"},
    {"javascript", tree_sitter_javascript, "function f(a, b) { return a + b; }", "function_declaration"},
    {"python", tree_sitter_python, "def f(a, b): return a + b", "function_definition"},
};

struct Parsed {
  // Starts as true so that a refused language or a missing tree counts as a failed parse.
  bool error = true;
  std::string first_kind;
};

Parsed parse(const TSLanguage* language, std::string_view text) {
  Parsed out;
  TSParser* parser = ts_parser_new();
  // The call returns false when the grammar's ABI version does not fit the linked tree-sitter
  // runtime.
  if (ts_parser_set_language(parser, language)) {
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
    if (tree) {
      TSNode root = ts_tree_root_node(tree);
      // Tree-sitter returns a tree even for broken input, so errors have to be looked for in the
      // nodes.
      out.error = ts_node_has_error(root);
      // The kind is copied into a string, and so is independent of the tree deleted next.
      if (ts_node_named_child_count(root) > 0) out.first_kind = ts_node_type(ts_node_named_child(root, 0));
      ts_tree_delete(tree);
    }
  }
  ts_parser_delete(parser);
  return out;
}

TEST(GrammarModule, EachEntryPointReturnsItsOwnLanguageThatParsesALine) {
  std::set<const TSLanguage*> distinct;
  // Different pointers could still lead to the same grammar, so the symbol counts are compared
  // too. This relies on the five grammars having different counts.
  std::set<std::uint32_t> symbol_counts;
  for (const auto& entry : kEntries) {
    const TSLanguage* language = entry.language();
    ASSERT_NE(language, nullptr) << entry.name;
    EXPECT_EQ(entry.language(), language) << entry.name << ": a second call loads nothing new";
    distinct.insert(language);
    symbol_counts.insert(ts_language_symbol_count(language));
    const Parsed parsed = parse(language, entry.line);
    EXPECT_FALSE(parsed.error) << entry.name << ": " << entry.line;
    EXPECT_EQ(parsed.first_kind, entry.kind) << entry.name << ": " << entry.line;
  }
  EXPECT_EQ(distinct.size(), std::size(kEntries));
  EXPECT_EQ(symbol_counts.size(), std::size(kEntries)) << "two entry points hand out the same grammar";
  // A line that fails under a neighbouring grammar shows that the entry points are not swapped,
  // which a line valid in both would not reveal.
  EXPECT_TRUE(parse(tree_sitter_tsx(), kEntries[1].line).error) << "typescript's line under tsx";
  EXPECT_TRUE(parse(tree_sitter_typescript(), kEntries[2].line).error) << "tsx's line under typescript";
  EXPECT_TRUE(parse(tree_sitter_python(), kEntries[0].line).error) << "rust's line under python";
}

TEST(GrammarModule, ThreadsAskingAtOnceAllGetTheSameLanguages) {
  constexpr int kThreads = 8;
  std::vector<std::array<const TSLanguage*, std::size(kEntries)>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own row of `seen`, whose size is fixed beforehand, so the rows
    // need no lock. They are read after the joins.
    threads.emplace_back([&seen, t] {
      for (std::size_t i = 0; i < std::size(kEntries); ++i) seen[t][i] = kEntries[i].language();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
      EXPECT_NE(seen[t][i], nullptr);
      EXPECT_EQ(seen[t][i], kEntries[i].language()) << kEntries[i].name << " in thread " << t;
    }
  }
}

TEST(GrammarModule, LooksBesideTheProgramFirstThenWhereTheBuildPutIt) {
  const auto candidates = grammar_module_candidates();
  ASSERT_EQ(candidates.size(), 2u);
  // /proc/self/exe is a link to the running program, so this is the program's own folder whatever
  // the working directory is.
  EXPECT_EQ(candidates[0], fs::read_symlink("/proc/self/exe").parent_path() / kGrammarModuleFile);
  EXPECT_EQ(candidates[1], fs::path(grammar_module_build_path()));
  EXPECT_TRUE(candidates[1].is_absolute());
  ASSERT_TRUE(grammar_module().ok()) << grammar_module().error();
  // This holds only while the build puts no copy of the module next to the test program.
  EXPECT_EQ(grammar_module()->path, candidates[1]) << "no module sits beside the test program";
}

TEST(GrammarModule, LoadingTakesTheFirstCandidateThatLoads) {
  test::TempDir dir;
  const fs::path built = grammar_module_build_path();
  const fs::path copy = dir / kGrammarModuleFile;
  // A second, equally loadable file lets the reported path show which candidate was taken.
  fs::copy_file(built, copy);
  const fs::path missing = dir / "nowhere" / kGrammarModuleFile;
  // This file exists but cannot be opened as a library, so a mere check for existence would stop
  // at it wrongly.
  const fs::path not_a_library = dir.write("junk/liborvek-grammars.so", "not a shared object\n");

  struct Case {
    const char* what;
    std::vector<fs::path> candidates;
    fs::path loaded;  // empty: nothing loads
  };
  const Case cases[] = {
      {"the first that exists", {copy, built}, copy},
      {"past a missing one", {missing, built}, built},
      {"past one that is no library", {not_a_library, copy}, copy},
      {"none loads", {missing, not_a_library}, {}},
      {"nothing to try", {}, {}},
  };
  for (const auto& c : cases) {
    auto module = load_grammar_module(c.candidates);
    if (c.loaded.empty()) {
      ASSERT_FALSE(module.ok()) << c.what;
      // The error must name every path that was tried. With an empty list the loop does nothing,
      // and only the failure itself is checked.
      for (const auto& path : c.candidates) {
        EXPECT_NE(module.error().find(path.string()), std::string::npos) << c.what << ": " << module.error();
      }
      continue;
    }
    ASSERT_TRUE(module.ok()) << c.what << ": " << module.error();
    EXPECT_EQ(module->path, c.loaded) << c.what;
    for (std::size_t i = 0; i < std::size(kEntries); ++i) {
      ASSERT_NE(module->languages[i], nullptr) << c.what << ": " << kEntries[i].name;
      EXPECT_FALSE(parse(module->languages[i], kEntries[i].line).error) << c.what << ": " << kEntries[i].name;
    }
  }
}

}  // namespace
}  // namespace orvek::intel
