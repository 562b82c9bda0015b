/*
 * Walks a JSON document one pointer step at a time; string_at and count_at add a type check to
 * what find_path returns. Results of find_path and string_at point into the caller's document and
 * hold only while it lives unchanged.
 */
#include "provider/json_path.hpp"

namespace orvek::provider {

namespace {

// One pointer step with "~1" and "~0" unescaped.
std::string unescape(std::string_view token) {
  // A single pass, so an unescaped character is not read again: "~01" gives "~1", not "/".
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

}  // namespace

const JsonValue* find_path(const JsonValue& value, std::string_view pointer) {
  const JsonValue* at = &value;
  // An empty pointer yields the value itself. For "/a/b" the first round takes "a" and leaves
  // "/b", keeping the slash the next round checks for.
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t end = pointer.find('/');
    const std::string token = unescape(pointer.substr(0, end));
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      // Leading zeros are refused, and 18 digits at most keep the index from overflowing 64 bits.
      if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

const std::string* string_at(const JsonValue& value, std::string_view pointer) {
  const JsonValue* found = find_path(value, pointer);
  return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::uint64_t> count_of(const JsonValue& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A number stored as signed still counts when it is not negative.
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> count_at(const JsonValue& value, std::string_view pointer) {
  const JsonValue* found = find_path(value, pointer);
  return found ? count_of(*found) : std::nullopt;
}

}  // namespace orvek::provider
