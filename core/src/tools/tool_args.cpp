/*
 * Reads tool call arguments out of JSON without letting a badly shaped call throw. The readers
 * that take a key check that the input is an object, then find the key, then test its type, and
 * convert only after that. A missing key and a wrong type therefore give the same answer, empty
 * text or none. The functions share no state and can be called in any order.
 */
#include "tools/tool_args.hpp"

#include <limits>

#include "base/utf8.hpp"

namespace orvek::tools {

std::string string_arg(const JsonValue& input, std::string_view key) {
  if (!input.is_object()) return {};
  const auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::vector<std::string> strings_from_values(const std::vector<JsonValue>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::string>> expect_arg(const std::optional<std::vector<std::string>>& given,
                                                   const JsonValue& input) {
  // Presence decides, not content: a given but empty list is returned as it is, and `expect` is
  // not looked at.
  if (given) return given;
  if (!input.is_object()) return std::nullopt;
  const auto it = input.find("expect");
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return std::vector<std::string>{it->get<std::string>()};
}

std::optional<std::uint32_t> pid_arg(const JsonValue& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  const auto it = input.find(key);
  if (it == input.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    // The sign is ruled out before the cast, which would turn -1 into 4294967295.
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}


std::optional<std::uint64_t> count_arg(const JsonValue& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  const auto it = input.find(key);
  if (it == input.end()) return std::nullopt;
  // Unsigned values are taken first: read as signed, one above 9223372036854775807 would come out
  // negative and be refused.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace orvek::tools
