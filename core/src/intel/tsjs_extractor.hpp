#pragma once
// Line-based extractor shared by TypeScript, TSX and JavaScript: declarations by
// leading keywords, classes and interfaces tracked by brace depth, imports from
// ES module statements and require() calls.
#include "intel/symbols.hpp"

namespace orvek::intel {

class TsJsExtractor final : public SymbolExtractor {
 public:
  std::string_view language_name() const override { return kTsJsLanguage; }
  std::vector<Symbol> symbols(std::string_view text) const override;
  std::vector<Import> imports(std::string_view text) const override;
  std::vector<std::string> references(std::string_view text) const override;
};

}  // namespace orvek::intel
