#pragma once
// The lower-case kind word that answers and console listings show for a symbol.
#include <string_view>

#include "intel/symbols.hpp"

namespace orvek::intel {

// "function", "method", ..., with TypeAlias shown as "type".
std::string_view symbol_kind_label(SymbolKind kind);

}  // namespace orvek::intel
