/*
 * Copies text byte by byte through one shared routine whose flag decides if double quotes are
 * escaped too; multi-byte UTF-8 characters pass through untouched.
 */
#include "base/xml_escape.hpp"

namespace orvek::inline base {

namespace {

std::string escape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        // Outside attributes a double quote needs no escape, so it is copied like other
        // characters.
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string xml_escape(std::string_view text) { return escape(text, false); }
std::string xml_attr_escape(std::string_view text) { return escape(text, true); }

}  // namespace orvek::base
