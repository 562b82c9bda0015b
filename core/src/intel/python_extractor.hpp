#pragma once
// Line-based Python extractor: scopes follow indentation, triple-quoted strings
// are skipped, imports come from "import" and "from" statements.
#include "intel/symbols.hpp"

namespace orvek::intel {

class PythonExtractor final : public SymbolExtractor {
 public:
  std::string_view language_name() const override { return kPythonLanguage; }
  std::vector<Symbol> symbols(std::string_view text) const override;
  std::vector<Import> imports(std::string_view text) const override;
  std::vector<std::string> references(std::string_view text) const override;
};

}  // namespace orvek::intel
