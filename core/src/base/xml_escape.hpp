#pragma once
// Escaping text for XML and HTML element content: "&", "<" and ">" become
// entities; quotes stay as they are, so the result is not for attributes.
#include <string>
#include <string_view>

namespace orvek {

inline std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace orvek
