#pragma once
// Reading provider JSON by pointer paths without exceptions: a missing step,
// a wrong container type or a bad index all mean "absent".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace orvek::provider {

const JsonValue* find_path(const JsonValue& value, std::string_view pointer);
// The string at the path, when it is one.
const std::string* string_at(const JsonValue& value, std::string_view pointer);
// The value as a count: only a non-negative integer (no fraction) counts.
std::optional<std::uint64_t> count_of(const JsonValue& value);
std::optional<std::uint64_t> count_at(const JsonValue& value, std::string_view pointer);

}  // namespace orvek::provider
