/*
 * Tests how a path's extension picks the grammar and language for a source file, and what asking
 * for that file's symbols can give. extractor_for_path is checked on bare strings, with no files
 * behind them. file_symbols is checked on real files for its three outcomes: an outline, a failure
 * with a message, or an unsupported name. The last test runs the same fixtures through
 * file_symbols and through the keyword extractors and expects matching declarations.
 */
#include "intel/extractor_choice.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "intel/python_extractor.hpp"
#include "intel/rust_extractor.hpp"
#include "intel/tsjs_extractor.hpp"
#include "base/fs.hpp"
#include "support/temp_dir.hpp"
#include "symbol_format.hpp"

namespace orvek::intel {
namespace {

using test::describe;

// The extension is what follows the last dot of the last named component, compared with letter
// case. So types.d.ts counts as .ts, lib.RS is unknown, and .py is a name without an extension
// while ..py has one. Trailing slashes and a final "." are skipped, but a final ".." is not.
TEST(ExtractorForPath, ExtensionTable) {
  struct Case {
    const char* path;
    // Empty means that no extractor is expected; the language is then not looked at.
    std::optional<Grammar> grammar;
    const char* language;
  };
  const Case cases[] = {
      {"src/main.rs", Grammar::Rust, "Rust"},
      {"types.d.ts", Grammar::TypeScript, "TypeScript/JavaScript"},
      {"a.mts", Grammar::TypeScript, "TypeScript/JavaScript"},
      {"a.cts", Grammar::TypeScript, "TypeScript/JavaScript"},
      {"App.tsx", Grammar::Tsx, "TypeScript/JavaScript"},
      {"index.mjs", Grammar::JavaScript, "TypeScript/JavaScript"},
      {"server.cjs", Grammar::JavaScript, "TypeScript/JavaScript"},
      {"a.js", Grammar::JavaScript, "TypeScript/JavaScript"},
      {"a.jsx", Grammar::JavaScript, "TypeScript/JavaScript"},
      {"script.pyw", Grammar::Python, "Python"},
      {"pkg/mod.py/", Grammar::Python, "Python"},  // the last named component decides
      {"pkg/mod.py/.", Grammar::Python, "Python"},
      {"pkg//mod.py//", Grammar::Python, "Python"},
      {"/abs/./lib.rs", Grammar::Rust, "Rust"},
      {"./x.ts", Grammar::TypeScript, "TypeScript/JavaScript"},
      {"x.ts/..", std::nullopt, ""},
      {"..py", Grammar::Python, "Python"},
      {"./", std::nullopt, ""},
      {"lib.RS", std::nullopt, ""},
      {"Main.Rs", std::nullopt, ""},
      {".py", std::nullopt, ""},
      {"Makefile", std::nullopt, ""},
      {"name.", std::nullopt, ""},
      {"..", std::nullopt, ""},
      {"a.rs/..", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"/", std::nullopt, ""},
      {"notes.md", std::nullopt, ""},
      {"archive.tar.gz", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto extractor = extractor_for_path(c.path);
    if (!c.grammar) {
      EXPECT_EQ(extractor, nullptr) << c.path;
      // There is no extractor to ask, so the checks below would dereference null.
      continue;
    }
    ASSERT_NE(extractor, nullptr) << c.path;
    EXPECT_EQ(extractor->grammar(), *c.grammar) << c.path;
    EXPECT_EQ(extractor->language_name(), c.language) << c.path;
  }
}

TEST(FileSymbols, Outcomes) {
  orvek::test::TempDir dir;
  // An empty source file is a success with no symbols, which callers can tell apart from a
  // failure.
  auto empty_rs = dir.write("empty.rs", "");
  auto outlined = file_symbols(empty_rs);
  ASSERT_TRUE(std::holds_alternative<FileSymbolsOutlined>(outlined));
  EXPECT_EQ(std::get<FileSymbolsOutlined>(outlined).language, "Rust");
  EXPECT_TRUE(std::get<FileSymbolsOutlined>(outlined).symbols.empty());

  auto py = dir.write("m.py", "def f():\n    pass\n");
  outlined = file_symbols(py);
  ASSERT_TRUE(std::holds_alternative<FileSymbolsOutlined>(outlined));
  EXPECT_EQ(describe(std::get<FileSymbolsOutlined>(outlined).symbols),
            (std::vector<std::string>{"Function f @1 exported"}));

  // Invalid UTF-8 is a failure, not an empty outline.
  auto bad = dir.write("bad.py", "def f():\n    x = '\xff\xfe'\n");
  auto failed = file_symbols(bad);
  ASSERT_TRUE(std::holds_alternative<FileSymbolsFailed>(failed));
  // The message must name both the file and the reason.
  EXPECT_NE(std::get<FileSymbolsFailed>(failed).error.find("bad.py"), std::string::npos);
  EXPECT_NE(std::get<FileSymbolsFailed>(failed).error.find("UTF-8"), std::string::npos);

  EXPECT_TRUE(std::holds_alternative<FileSymbolsFailed>(file_symbols(dir / "missing.ts")));
  // The name passes the extension check, so this fails only when the directory is read as a file.
  std::filesystem::create_directory(dir / "folder.rs");
  EXPECT_TRUE(std::holds_alternative<FileSymbolsFailed>(file_symbols(dir / "folder.rs")));

  // Unsupported names are never opened, so a missing Markdown file is still unsupported.
  EXPECT_TRUE(std::holds_alternative<FileSymbolsUnsupported>(file_symbols(dir / "missing.md")));
}

// On plain, well-formed files the syntax tree and the keyword scanner should
// find the same declarations; a difference means one of them misreads code.
TEST(FileSymbols, TreeAndKeywordScannerAgreeOnPlainCode) {
  const std::filesystem::path fixtures = std::filesystem::path(ORVEK_SOURCE_DIR) / "core/tests/intel/fixtures/agree";
  RustExtractor rust;
  PythonExtractor python;
  TsJsExtractor tsjs;
  struct Case {
    const char* file;
    // Points at one of the extractors declared above, which must outlive the table.
    const SymbolExtractor* keyword;
  };
  const Case cases[] = {{"shapes.rs", &rust}, {"shapes.py", &python}, {"shapes.ts", &tsjs}};
  for (const auto& c : cases) {
    auto path = fixtures / c.file;
    auto outlined = file_symbols(path);
    ASSERT_TRUE(std::holds_alternative<FileSymbolsOutlined>(outlined)) << c.file;
    const auto& tree = std::get<FileSymbolsOutlined>(outlined).symbols;
    auto text = fs::read_file(path);
    ASSERT_TRUE(text.ok()) << text.error();
    auto scanned = c.keyword->symbols(text.value());
    // Two empty lists would agree with each other, so a minimum number of symbols is required
    // first.
    EXPECT_GE(tree.size(), 5u) << c.file;
    // Exported flags of methods differ by design (the tree counts class methods
    // as exported, the TS/JS scanner never does), so compare the rest.
    auto strip = [](std::vector<Symbol> symbols) {
      for (auto& s : symbols) {
        if (s.kind == SymbolKind::Method) s.exported = false;
      }
      return describe(symbols);
    };
    EXPECT_EQ(strip(tree), strip(scanned)) << c.file;
    // The tree's signature starts at the declaration node, so it may lack a
    // leading "export" or "const" that the scanner's whole line keeps.
    for (std::size_t i = 0; i < std::min(tree.size(), scanned.size()); ++i) {
      // Every string ends with an empty one, so an empty tree signature would slip through the
      // next check.
      EXPECT_FALSE(tree[i].signature.empty()) << c.file << " symbol " << tree[i].name;
      // For example, "export function f()" from the scanner ends with "function f()" from the
      // tree.
      EXPECT_TRUE(scanned[i].signature.ends_with(tree[i].signature))
          << c.file << ": " << scanned[i].signature << " vs " << tree[i].signature;
    }
  }
}

}  // namespace
}  // namespace orvek::intel
