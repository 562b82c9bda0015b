/*
 * Checks the outlines that tree_sitter_outline builds from source text, printed through describe()
 * so that kind, name, line, container and export flag compare as one string. TreeSitterExtractor
 * is covered as well: its grammar drives symbols, while its language name picks the keyword
 * scanner that answers for imports and references. The remaining tests feed broken, empty and
 * concurrent input, where the result has to stay present, empty or identical.
 */
#include "intel/treesitter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "symbol_format.hpp"

namespace orvek::intel {
namespace {

using test::describe;
using Lines = std::vector<std::string>;

// A new grammar has to be added here by hand, or the loops below will not cover it.
constexpr Grammar kAllGrammars[] = {Grammar::Rust, Grammar::TypeScript, Grammar::Tsx,
                                    Grammar::JavaScript, Grammar::Python};

// A grammar the runtime cannot load would silently send every file to the
// keyword scanners; this must fail loudly instead.
TEST(TreeSitter, EveryGrammarHasALoadableAbi) {
  for (Grammar grammar : kAllGrammars) {
    std::uint32_t abi = grammar_abi_version(grammar);
    EXPECT_TRUE(abi == 13 || abi == 14) << "grammar " << int(grammar) << " has ABI " << abi;
    EXPECT_TRUE(grammar_abi_supported(grammar)) << "grammar " << int(grammar);
    // Empty text must still give a present, empty outline; nullopt is kept for a parse that could
    // not be done.
    EXPECT_TRUE(tree_sitter_outline("", grammar).has_value()) << "grammar " << int(grammar);
  }
}

TEST(TreeSitter, RustOutline) {
  struct Case {
    const char* source;
    Lines expected;
  };
  // An impl block is named after its type, not the trait, and without generics: Display for
  // Wrapper<T> becomes Wrapper. Any pub form, pub(crate) included, marks an item as exported. A
  // trait function without a body is left out, and functions in a module stay plain functions
  // without a container.
  const Case cases[] = {
      {"impl Worker {\n    pub(crate) fn run(&self) {}\n    fn helper() {}\n}",
       {"Impl Worker @1", "Method run @2 in Worker exported", "Method helper @3 in Worker"}},
      {"pub trait Named {\n    fn name(&self) -> String;\n    fn greet(&self) { }\n}",
       {"Trait Named @1 exported", "Method greet @3 in Named"}},
      {"mod tests {\n    fn check() {}\n}", {"Module tests @1", "Function check @2"}},
      {"impl<T> Display for Wrapper<T> {\n    fn fmt(&self) {}\n}",
       {"Impl Wrapper @1", "Method fmt @2 in Wrapper"}},
      {"pub struct S;\nenum E { A }\npub union U { a: u8 }\ntype T = u8;\npub const C: u8 = 1;\n"
       "static S2: u8 = 2;\nmacro_rules! m { () => {} }",
       {"Struct S @1 exported", "Enum E @2", "Union U @3 exported", "TypeAlias T @4",
        "Constant C @5 exported", "Constant S2 @6", "Macro m @7"}},
      {"fn outer() {\n    fn inner() {}\n}", {"Function outer @1"}},  // function bodies are not entered
  };
  for (const auto& c : cases) {
    auto outline = tree_sitter_outline(c.source, Grammar::Rust);
    ASSERT_TRUE(outline) << c.source;
    EXPECT_EQ(describe(*outline), c.expected) << c.source;
  }
}

TEST(TreeSitter, PythonOutline) {
  struct Case {
    const char* source;
    Lines expected;
  };
  // The line is that of the def, not of the decorator above it, so value is at 3 rather than 2. A
  // leading underscore clears the exported flag. Members name the nearest class as container: m
  // belongs to Inner, not Outer.
  const Case cases[] = {
      {"class A:\n    @property\n    def value(self):\n        def inner(): pass\n    def _hidden(self): pass",
       {"Class A @1 exported", "Method value @3 in A exported", "Method _hidden @5 in A"}},
      {"@decorator\ndef top():\n    pass\nasync def fetch(): pass",
       {"Function top @2 exported", "Function fetch @4 exported"}},
      {"class Outer:\n    class Inner:\n        def m(self): pass",
       {"Class Outer @1 exported", "Class Inner @2 in Outer exported", "Method m @3 in Inner exported"}},
      // Only upper-case assignments: the tree's empty answer is final.
      {"MAX = 1\nMIN = 2\n", {}},
  };
  for (const auto& c : cases) {
    auto outline = tree_sitter_outline(c.source, Grammar::Python);
    ASSERT_TRUE(outline) << c.source;
    EXPECT_EQ(describe(*outline), c.expected) << c.source;
  }
  TreeSitterExtractor extractor(kPythonLanguage, Grammar::Python);
  EXPECT_TRUE(extractor.symbols("MAX = 1\nMIN = 2\n").empty());
}

TEST(TreeSitter, TypeScriptOutline) {
  struct Case {
    Grammar grammar;
    const char* source;
    Lines expected;
  };
  // A variable is listed when its value is an arrow function or function expression, and then as a
  // Function; CONFIG holds an object and is dropped. Interface members are not listed. A method's
  // flag does not follow its class: run is exported while Local is not.
  const Case cases[] = {
      {Grammar::TypeScript,
       "export const handler = async () => {};\nconst CONFIG = {};\nclass Local {\n  run() {}\n}\n"
       "export interface I { m(): void }\nexport type T = string;\nenum E { A }\n"
       "export abstract class Shape {}\nfunction* gen() {}",
       {"Function handler @1 exported", "Class Local @3", "Method run @4 in Local exported",
        "Interface I @6 exported", "TypeAlias T @7 exported", "Enum E @8", "Class Shape @9 exported",
        "Function gen @10"}},
      {Grammar::Tsx, "export function App() {\n  return <div>{x}</div>;\n}", {"Function App @1 exported"}},
      {Grammar::JavaScript, "var f = function () {};\nlet g = function* () {};\nexport default class W {}",
       {"Function f @1", "Function g @2", "Class W @3 exported"}},
  };
  for (const auto& c : cases) {
    auto outline = tree_sitter_outline(c.source, c.grammar);
    ASSERT_TRUE(outline) << c.source;
    EXPECT_EQ(describe(*outline), c.expected) << c.source;
  }
}

TEST(TreeSitter, SignatureIsCutOnCharacterBoundaries) {
  std::string ascii = "fn f(" + std::string(160, 'a') + ") {}";  // 170 bytes
  auto outline = tree_sitter_outline(ascii, Grammar::Rust);
  ASSERT_TRUE(outline && outline->size() == 1);
  // The limit counts bytes of source text: "fn f(" and 155 letters make 160, and the ellipsis
  // comes on top.
  EXPECT_EQ((*outline)[0].signature, ascii.substr(0, 160) + "\u2026");

  // 100 three-byte characters in a comment on the line: 53 whole characters fit in 160 bytes.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xE2\x82\xAC";
  outline = tree_sitter_outline("def f(): pass #" + wide, Grammar::Python);
  ASSERT_TRUE(outline && outline->size() == 1);
  const std::string& sig = (*outline)[0].signature;
  std::string prefix = "def f(): pass #";  // 15 bytes, then 48 whole euro signs
  // 15 + 48 * 3 = 159 bytes. A 49th euro sign would end at 162, past the limit, so the cut steps
  // back instead of splitting the character.
  EXPECT_EQ(sig, prefix + wide.substr(0, 48 * 3) + "\u2026");

  std::string signature_only;
  for (int i = 0; i < 100; ++i) signature_only += "\xE2\x82\xAC";
  outline = tree_sitter_outline("class " + std::string("A") + ":\n    \"" + signature_only + "\"", Grammar::Python);
  ASSERT_TRUE(outline && outline->size() == 1);
  // The signature stops at the end of the declaration's first line, so the long string below it
  // adds nothing and no ellipsis appears.
  EXPECT_EQ((*outline)[0].signature, "class A:");
}

TEST(TreeSitter, ExtractorDelegatesImportsAndReferencesToKeywordScanners) {
  TreeSitterExtractor rust(kRustLanguage, Grammar::Rust);
  EXPECT_EQ(rust.language_name(), "Rust");
  EXPECT_EQ(describe(rust.imports("use a::b;")), (Lines{"a [b] @1"}));
  EXPECT_EQ(rust.references("fn x() {}"), (Lines{"fn", "x"}));

  // No keyword scanner goes by this name, so imports and references come back empty instead of
  // failing. Symbols depend on the grammar and are unaffected.
  TreeSitterExtractor odd("Cobol", Grammar::Rust);
  EXPECT_TRUE(odd.imports("use a::b;").empty());
  EXPECT_TRUE(odd.references("fn x() {}").empty());
  EXPECT_EQ(describe(odd.symbols("fn x() {}")), (Lines{"Function x @1"}));  // the tree still works

  for (const char* name : {"Rust", "Python", "TypeScript", "JavaScript", "TypeScript/JavaScript"}) {
    EXPECT_NE(keyword_extractor(name), nullptr) << name;
  }
  // Lookup is by exact spelling and case; other names give a null pointer, which callers have to
  // check.
  for (const char* name : {"rust", "TSX", "", "Cobol"}) EXPECT_EQ(keyword_extractor(name), nullptr) << name;
}

TEST(TreeSitter, MalformedTextStillGivesAnOutline) {
  for (Grammar grammar : kAllGrammars) {
    // Tree-sitter recovers from syntax errors and still returns a tree, so a result must exist.
    // What it contains is left open here.
    for (const char* text : {"}}}{{{ ((( fn def class", "\xFF\xFE garbage \x01", "fn f( {\n def g(:"}) {
      EXPECT_TRUE(tree_sitter_outline(text, grammar).has_value());
    }
  }
}

TEST(TreeSitter, EmptyTextYieldsNothingFromEveryExtractor) {
  std::vector<std::unique_ptr<SymbolExtractor>> extractors;
  for (const char* name : {"Rust", "Python", "TypeScript/JavaScript"}) extractors.push_back(keyword_extractor(name));
  extractors.push_back(std::make_unique<TreeSitterExtractor>(kRustLanguage, Grammar::Rust));
  extractors.push_back(std::make_unique<TreeSitterExtractor>(kPythonLanguage, Grammar::Python));
  for (Grammar g : {Grammar::TypeScript, Grammar::Tsx, Grammar::JavaScript}) {
    extractors.push_back(std::make_unique<TreeSitterExtractor>(kTsJsLanguage, g));
  }
  for (const auto& extractor : extractors) {
    // The middle text is a lone UTF-8 byte order mark, which must not turn into an identifier.
    for (const char* text : {"", "\xEF\xBB\xBF", "\n\n"}) {
      EXPECT_TRUE(extractor->symbols(text).empty()) << extractor->language_name();
      EXPECT_TRUE(extractor->imports(text).empty()) << extractor->language_name();
      EXPECT_TRUE(extractor->references(text).empty()) << extractor->language_name();
    }
  }
}

// Extractors share no state: many threads outlining at once see what one thread sees.
TEST(TreeSitter, ConcurrentCallsGiveTheSameResults) {
  const std::pair<Grammar, std::string> inputs[] = {
      {Grammar::Rust, "pub mod a {\n  pub fn f() {}\n}\nimpl X { fn g(&self) {} }\n"},
      {Grammar::Python, "class A:\n    def m(self): pass\ndef f(): pass\n"},
      {Grammar::TypeScript, "export class C {\n  m() {}\n}\nexport const h = () => 1;\n"},
  };
  // Filled on one thread before the others start, then just read, so it needs no lock. A failed
  // ASSERT here also returns while no thread is running.
  std::vector<std::vector<std::string>> expected;
  for (const auto& [grammar, text] : inputs) {
    auto outline = tree_sitter_outline(text, grammar);
    ASSERT_TRUE(outline);
    expected.push_back(describe(*outline));
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The lambda holds references to locals of this test, so the threads must be joined before it
    // returns. Differences are counted atomically and asserted once, after the join.
    threads.emplace_back([&] {
      for (int round = 0; round < 30; ++round) {
        for (std::size_t i = 0; i < std::size(inputs); ++i) {
          auto outline = tree_sitter_outline(inputs[i].second, inputs[i].first);
          if (!outline || describe(*outline) != expected[i]) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace orvek::intel
