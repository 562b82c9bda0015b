// A program whose grammar module cannot be found: this test program's
// definition of where the build put the module stands in for the library's,
// and no module sits beside it. Every source file must still get its symbols,
// from the keyword scanners.
#include <gtest/gtest.h>

#include <string>

#include "intel/grammar_module.hpp"
#include "intel/treesitter.hpp"

namespace orvek::intel {

const char* grammar_module_build_path() { return "/nonexistent/orvek-grammars/liborvek-grammars.so"; }

namespace {

std::string describe(const std::vector<Symbol>& symbols) {
  std::string out;
  for (const auto& s : symbols) out += s.name + "@" + std::to_string(s.line) + " ";
  return out;
}

TEST(MissingGrammars, EntryPointsReturnNullAndTheKeywordScannersTakeOver) {
  ASSERT_FALSE(grammar_module().ok()) << "a grammar module was found at " << grammar_module()->path;
  EXPECT_NE(grammar_module().error().find("/nonexistent/orvek-grammars"), std::string::npos) << grammar_module().error();

  struct Case {
    const char* language;
    Grammar grammar;
    const TSLanguage* (*entry)();
    const char* source;
  };
  const Case cases[] = {
      {"Rust", Grammar::Rust, tree_sitter_rust, "pub struct Point { x: i32 }\nfn main() {}\n"},
      {"TypeScript", Grammar::TypeScript, tree_sitter_typescript, "export interface Shape {}\nexport function area() {}\n"},
      {"TypeScript", Grammar::Tsx, tree_sitter_tsx, "export class View {}\nexport function render() { return <div/>; }\n"},
      {"JavaScript", Grammar::JavaScript, tree_sitter_javascript, "function start() {}\nclass Engine {}\n"},
      {"Python", Grammar::Python, tree_sitter_python, "class Store:\n    def get(self):\n        pass\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.grammar));
    EXPECT_EQ(c.entry(), nullptr);
    EXPECT_EQ(grammar_abi_version(c.grammar), 0u);
    EXPECT_FALSE(tree_sitter_outline(c.source, c.grammar).has_value());
    const auto got = TreeSitterExtractor(c.language, c.grammar).symbols(c.source);
    const auto scanned = keyword_extractor(c.language)->symbols(c.source);
    EXPECT_GE(got.size(), 2u) << describe(got);
    EXPECT_TRUE(got == scanned) << describe(got) << "vs " << describe(scanned);
  }
}

}  // namespace
}  // namespace orvek::intel
