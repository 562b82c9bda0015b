#pragma once
// Reading a tool call's arguments. A text argument that is absent or not a
// JSON string is the empty text; each tool decides whether empty is an error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace orvek::tools {

// The key's value when `input` is an object holding it as a JSON string,
// else the empty text.
std::string string_arg(const JsonValue& input, std::string_view key);

// The values that are JSON strings, in order; others are skipped.
std::vector<std::string> strings_from_values(const std::vector<JsonValue>& values);

// `given` when there is one; else `expect` as a one-text list when it is a
// JSON string; else none.
std::optional<std::vector<std::string>> expect_arg(const std::optional<std::vector<std::string>>& given,
                                                   const JsonValue& input);

// A process id argument: a JSON integer from 0 to 4,294,967,295 (a float
// with no fraction does not count). None for anything else.
std::optional<std::uint32_t> pid_arg(const JsonValue& input, std::string_view key = "pid");

// A count argument: a JSON integer of 0 or more. None for anything else
// (a negative number, a fraction, a text, absent).
std::optional<std::uint64_t> count_arg(const JsonValue& input, std::string_view key);

// Whether the text is empty once Unicode white space is trimmed.
using utf8::is_blank;

}  // namespace orvek::tools
