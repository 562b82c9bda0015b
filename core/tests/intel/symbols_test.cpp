/*
 * Converts symbol kinds to their names and back, and checks that near-miss spellings parse to
 * nothing.
 */
#include "intel/symbols.hpp"

#include <gtest/gtest.h>

namespace orvek::intel {
namespace {

TEST(SymbolKindNames, RoundTripExactlyAndRejectOtherSpellings) {
  // Order matters: the loop casts an index straight to SymbolKind, so "TypeAlias" at index 11 must
  // be the enumerator with value 11.
  const char* names[] = {"Function", "Method", "Struct",   "Enum",      "Union", "Trait", "Interface",
                         "Class",    "Impl",   "Module",   "Constant",  "TypeAlias", "Macro"};
  for (std::size_t value = 0; value < std::size(names); ++value) {
    auto kind = static_cast<SymbolKind>(value);
    EXPECT_EQ(symbol_kind_name(kind), names[value]);
    EXPECT_EQ(parse_symbol_kind(names[value]), kind) << names[value];
  }
  for (const char* other : {"typealias", "TYPEALIAS", "Type_Alias", "function", "", "Function "}) {
    EXPECT_EQ(parse_symbol_kind(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace orvek::intel
