/*
 * Decodes, checks, cuts and case-folds UTF-8 text. One scanner judges a sequence and reports its
 * length, which is at least 1, so the loops that step by it make progress even through ill-formed
 * bytes. The boundary helpers look only at the top bits of single bytes and validate nothing.
 * Functions that return a view point into the caller's text, which must outlive the result.
 */
#include "base/utf8.hpp"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace orvek::inline base::utf8 {
namespace {

struct Sequence {
  std::size_t length;  // bytes consumed: the whole scalar, or the maximal ill-formed subpart
  bool ok;
  char32_t cp;
};

// Follows the well-formed byte table of Unicode, so overlongs and surrogates are
// rejected at the earliest byte, which is what the maximal-subpart rule needs.
Sequence scan(std::string_view s, std::size_t pos) {
  // There is no bounds check here: pos must be below s.size().
  const unsigned char c0 = static_cast<unsigned char>(s[pos]);
  if (c0 < 0x80) return {1, true, c0};
  std::size_t need;
  // Only the first continuation byte can have a narrower range; later ones take 80..BF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2;
    cp = c0 & 0x0F;
    // E0 followed by less than A0 would be an overlong form of something below U+0800.
    if (c0 == 0xE0) lo = 0xA0;
    // ED followed by A0 or more would encode a surrogate.
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3;
    cp = c0 & 0x07;
    // F0 below 90 would be overlong, and F4 above 8F would pass U+10FFFF.
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5..FF cannot start a sequence, so one byte is
    // consumed.
    return {1, false, kReplacement};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return {i, false, kReplacement};
    const unsigned char c = static_cast<unsigned char>(s[pos + i]);
    const unsigned char l = (i == 1) ? lo : 0x80;
    const unsigned char h = (i == 1) ? hi : 0xBF;
    // The offending byte is left unconsumed because it may start the next character: E2 82 41
    // gives length 2, and the 41 is then read as 'A'.
    if (c < l || c > h) return {i, false, kReplacement};
    // Each step adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  return {need + 1, true, cp};
}

}  // namespace

char32_t decode_at(std::string_view bytes, std::size_t pos, std::size_t* length) {
  const Sequence q = scan(bytes, pos);
  *length = q.length;
  return q.cp;
}

bool is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Source text and JSON are mostly ASCII: skip it eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      // Copying with memcpy avoids an unaligned read; the mask then finds a set top bit in any of
      // the eight bytes, whatever the byte order.
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // The skip above may have reached the end, and bytes[i] would then be out of range.
    if (i >= bytes.size()) break;
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Sequence q = scan(bytes, i);
    if (!q.ok) return false;
    i += q.length;
  }
  return true;
}

// The caller must pass a scalar value: surrogates and values past U+10FFFF are not checked and
// would come out ill-formed.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(char32_t cp) {
  std::string s;
  append(s, cp);
  return s;
}

std::string decode_lossy(std::string_view bytes) {
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  // U+FFFD takes three bytes, so replacing a single bad byte lengthens the text; the slack covers
  // a few of these before the string has to grow.
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Sequence q = scan(bytes, i);
    if (q.ok) {
      out.append(bytes.substr(i, q.length));
    } else {
      append(out, kReplacement);
    }
    i += q.length;
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len;
    decode_at(text, i, &len);
    i += len;
    ++n;
  }
  return n;
}

std::string_view take_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  // Stops at whichever comes first, so a limit beyond the text returns it whole.
  for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) {
    std::size_t len;
    decode_at(text, i, &len);
    i += len;
  }
  return text.substr(0, i);
}

bool is_boundary(std::string_view text, std::size_t byte) {
  // Both ends count as boundaries, also in empty text; an offset past the end does not.
  if (byte == 0 || byte >= text.size()) return byte <= text.size();
  return (static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80;
}

// With 61 E2 82 AC, offset 3 moves back to 1, the start of the three-byte character.
std::size_t floor_boundary(std::string_view text, std::size_t byte) {
  if (byte >= text.size()) return text.size();
  while (byte > 0 && !is_boundary(text, byte)) --byte;
  return byte;
}

// For the same bytes, offset 3 moves forward to 4, the end of the text.
std::size_t ceil_boundary(std::string_view text, std::size_t byte) {
  if (byte >= text.size()) return text.size();
  while (byte < text.size() && !is_boundary(text, byte)) ++byte;
  return byte;
}

std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, floor_boundary(text, max_bytes));
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len;
    const char32_t cp = decode_at(text, i, &len);
    if (!is_white_space(cp)) break;
    i += len;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back over continuation bytes to a possible lead byte, looking at no more than four
    // bytes, the longest UTF-8 sequence.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    std::size_t len;
    const char32_t cp = decode_at(text, start, &len);
    // The decoded scalar must end exactly at end; otherwise the tail is ill-formed and stays. For
    // 61 E3 80 80, start is 1 and the length 3, so U+3000 is dropped and end becomes 1.
    if (start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Sequence q = scan(text, i);
    // Ill-formed input yields U+FFFD, which is not below 0x80, so it reaches the next branch.
    if (q.cp < 0x80) {
      out.push_back(static_cast<char>(q.cp >= 'A' && q.cp <= 'Z' ? q.cp + 32 : q.cp));
    } else if (!q.ok) {
      out.append(text.substr(i, q.length));  // keep bytes we cannot decode as they were
    } else {
      // The mapping is one scalar to one scalar, but the byte length can change: the three-byte
      // Kelvin sign becomes a one-byte k. Offsets into the result therefore need not fit the
      // input.
      append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(q.cp))));
    }
    i += q.length;
  }
  return out;
}

bool is_word_char(char32_t cp) { return cp == U'_' || is_letter_or_digit(cp); }

bool is_letter_or_digit(char32_t cp) {
  // ASCII is settled here without a table lookup.
  if (cp < 0x80) return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9');
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    // Combining marks land here, so an accent stored as its own scalar is no letter.
    default:
      return false;
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte characters are 80 or above and never fall in A..Z, so they stay unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace orvek::base::utf8
