#pragma once
// Decoding one JSON string escape, for the hand-made readers on hot paths
// (the stream event scanner, the index cache reader) that cannot afford a
// whole JSON tree but must read strings exactly as the full parser does.
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace orvek::inline base::json {

// Four hex digits at `p` (advanced past them); false when there are fewer or
// one is not a hex digit.
inline bool read_hex4(const char*& p, const char* end, char32_t* value) {
  if (end - p < 4) return false;
  char32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = *p++;
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  *value = v;
  return true;
}

// `p` points just past a backslash inside a JSON string: appends what the
// escape stands for to `out` and advances `p` past it. A surrogate pair must
// be whole; a lone surrogate or an unknown escape gives false.
inline bool decode_escape(const char*& p, const char* end, std::string& out) {
  if (p >= end) return false;
  switch (*p++) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': {
      char32_t cp = 0;
      if (!read_hex4(p, end, &cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        char32_t low = 0;
        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
        p += 2;
        if (!read_hex4(p, end, &low) || low < 0xDC00 || low > 0xDFFF) return false;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      utf8::append(out, cp);
      return true;
    }
    default: return false;
  }
}

// Appends `text` as a JSON string: quotes, the two-character escapes, and
// \u00XX for the other control characters; all other bytes as they are.
inline void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace orvek::base::json
