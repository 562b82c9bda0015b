/*
 * Joins the program name and version into one line at compile time and hands it out as a view, or
 * as a string without the newline.
 */
#include "version.hpp"

#include <algorithm>
#include <array>

namespace orvek::console {

namespace {

constexpr std::size_t kNameLength = std::char_traits<char>::length(kProgramName);
constexpr std::size_t kVersionLength = std::char_traits<char>::length(kVersion);

// For "orvek-ziru" and "0.1.23" this is 10 + 1 + 6 + 1 = 18 characters, with no terminating null.
constexpr auto kVersionText = [] {
  std::array<char, kNameLength + 1 + kVersionLength + 1> text{};
  auto at = std::copy_n(kProgramName, kNameLength, text.begin());
  *at++ = ' ';
  at = std::copy_n(kVersion, kVersionLength, at);
  *at = '\n';
  return text;
}();

}  // namespace

std::string version_line() {
  const std::string_view text = version_text();
  return std::string(text.substr(0, text.size() - 1));
}

std::string_view version_text() { return {kVersionText.data(), kVersionText.size()}; }

}  // namespace orvek::console
