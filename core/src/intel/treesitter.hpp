#pragma once
// The extractor every source file actually gets: symbols from the tree-sitter
// syntax tree (top level and the bodies of modules, impls, traits and classes),
// with the language's keyword scanner as fallback and as the source of imports
// and references.
#include <cstdint>
#include <memory>
#include <optional>

#include "intel/symbols.hpp"

namespace orvek::intel {

enum class Grammar : std::uint8_t {
  Rust = 0,
  TypeScript = 1,
  Tsx = 2,
  JavaScript = 3,
  Python = 4,
};

// The language ABI version the grammar was generated for.
std::uint32_t grammar_abi_version(Grammar grammar);
// Whether the linked tree-sitter runtime can load that ABI (13 or 14).
bool grammar_abi_supported(Grammar grammar);

// How much of the text is parsed. `Skeleton` parses only the definition
// headers of a Python text when that gives the same tree shape (see
// python_skeleton.hpp) and the whole text otherwise; `Whole` always parses
// everything.
enum class OutlineParse : std::uint8_t { Skeleton, Whole };

// The symbols from the syntax tree; nullopt when the grammar cannot be used or
// parsing yields no tree (an empty list is a real answer).
std::optional<std::vector<Symbol>> tree_sitter_outline(std::string_view text, Grammar grammar,
                                                       OutlineParse how = OutlineParse::Skeleton);

// The keyword scanner for "Rust", "Python", "TypeScript", "JavaScript" or
// "TypeScript/JavaScript" (exact match); nullptr for any other name.
std::unique_ptr<SymbolExtractor> keyword_extractor(std::string_view language);

class TreeSitterExtractor final : public SymbolExtractor {
 public:
  // `language` must outlive the extractor (a literal or one of the k*Language names).
  TreeSitterExtractor(std::string_view language, Grammar grammar)
      : language_(language), grammar_(grammar) {}

  Grammar grammar() const { return grammar_; }

  std::string_view language_name() const override { return language_; }
  std::vector<Symbol> symbols(std::string_view text) const override;
  std::vector<Import> imports(std::string_view text) const override;
  std::vector<std::string> references(std::string_view text) const override;

 private:
  std::string_view language_;
  Grammar grammar_;
};

}  // namespace orvek::intel
