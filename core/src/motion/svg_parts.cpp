/*
 * Formats floats as SVG text and reads element properties by type, giving an empty optional when
 * the key is missing or its value has another JSON type.
 */
#include "motion/svg_parts.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace orvek::motion::svg {

std::string fx(float v, int digits) {
  std::array<char, 128> buf{};
  // to_chars ignores the locale, so the decimal separator is a point, as SVG requires.
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, digits);
  return std::string(buf.data(), r.ptr);
}

std::string plain(float v) {
  std::array<char, 128> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return std::string(buf.data(), r.ptr);
}

std::optional<std::string> prop_text(const Element& e, std::string_view key) {
  const auto it = e.properties.find(std::string(key));
  if (it == e.properties.end() || !it->second.is_string()) return std::nullopt;
  return it->second.get<std::string>();
}

std::optional<float> prop_number(const Element& e, std::string_view key) {
  const auto it = e.properties.find(std::string(key));
  // Whole and fractional JSON numbers both count; a number written as a string does not.
  if (it == e.properties.end() || !it->second.is_number()) return std::nullopt;
  return it->second.get<float>();
}

}  // namespace orvek::motion::svg
