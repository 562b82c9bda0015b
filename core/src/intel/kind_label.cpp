/*
 * Turns a symbol kind into a fixed lower-case word through one switch that returns string
 * literals, so the views stay valid for the whole run.
 */
#include "intel/kind_label.hpp"

namespace orvek::intel {

std::string_view symbol_kind_label(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Function: return "function";
    case SymbolKind::Method: return "method";
    case SymbolKind::Struct: return "struct";
    case SymbolKind::Enum: return "enum";
    case SymbolKind::Union: return "union";
    case SymbolKind::Trait: return "trait";
    case SymbolKind::Interface: return "interface";
    case SymbolKind::Class: return "class";
    case SymbolKind::Impl: return "impl";
    case SymbolKind::Module: return "module";
    case SymbolKind::Constant: return "constant";
    case SymbolKind::TypeAlias: return "type";
    case SymbolKind::Macro: return "macro";
  }
  // Values matched by no case get this generic word; without a default label, compilers can warn
  // about an unhandled enumerator.
  return "symbol";
}

}  // namespace orvek::intel
