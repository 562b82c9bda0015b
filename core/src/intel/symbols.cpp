#include "intel/symbols.hpp"

#include <array>

namespace orvek::intel {
namespace {

constexpr std::array<std::string_view, 13> kKindNames = {
    "Function", "Method", "Struct", "Enum",   "Union",    "Trait",     "Interface",
    "Class",    "Impl",   "Module", "Constant", "TypeAlias", "Macro",
};

}  // namespace

std::string_view symbol_kind_name(SymbolKind kind) {
  auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : std::string_view{};
}

std::optional<SymbolKind> parse_symbol_kind(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<SymbolKind>(i);
  }
  return std::nullopt;
}

}  // namespace orvek::intel
