#pragma once
// Line-based Rust extractor: declarations by the keyword at the start of a line,
// nesting by brace counting, imports from "use" and "extern crate".
#include "intel/symbols.hpp"

namespace orvek::intel {

class RustExtractor final : public SymbolExtractor {
 public:
  std::string_view language_name() const override { return kRustLanguage; }
  std::vector<Symbol> symbols(std::string_view text) const override;
  std::vector<Import> imports(std::string_view text) const override;
  std::vector<std::string> references(std::string_view text) const override;
};

}  // namespace orvek::intel
