/*
 * Turns floats into text with std::to_chars, which ignores the locale. The templates keep float
 * and double apart: 0.1f widened to double would print as 0.10000000149011612.
 */
#include "motion/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace orvek::motion {
namespace {

template <class F>
std::string shortest_with_point(F v) {
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  std::string s(buf.data(), r.ptr);
  if (!std::isfinite(v)) return s;
  // 3 becomes 3.0, while 1e+20 already reads as a float; inf and nan returned above.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

template <class F>
std::string fixed_form(F v, int digits) {
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, digits);
  return std::string(buf.data(), r.ptr);
}

}  // namespace

std::string json_f32(float v) { return shortest_with_point(v); }
std::string json_f64(double v) { return shortest_with_point(v); }
std::string fixed(double v, int digits) { return fixed_form(v, digits); }
std::string fixed(float v, int digits) { return fixed_form(v, digits); }

}  // namespace orvek::motion
