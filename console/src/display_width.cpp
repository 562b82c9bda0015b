/*
 * Measures and cuts text by terminal columns instead of bytes. Both public text functions run over
 * the same walk, which skips escape sequences and hands over one character at a time with its byte
 * range and width. The width comes from utf8proc, with a look at the following character for
 * emoji.
 */
#include "display_width.hpp"

#include <utf8proc.h>

#include "base/utf8.hpp"

namespace orvek::console {

namespace {

constexpr char32_t kEmojiPresentation = 0xFE0F;

// The length of an escape sequence starting at `pos` (an ESC byte): CSI up to
// its final byte, OSC up to BEL or ST, any other escape two bytes.
std::size_t escape_length(std::string_view text, std::size_t pos) {
  std::size_t i = pos + 1;
  // A lone ESC at the end is one byte long. An unfinished CSI or OSC takes the rest of the text.
  if (i >= text.size()) return 1;
  if (text[i] == '[') {
    for (++i; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      // The count includes the ESC and the final byte: ESC [31m gives 5.
      if (c >= 0x40 && c <= 0x7E) return i + 1 - pos;
    }
    return text.size() - pos;
  }
  if (text[i] == ']') {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\x07') return i + 1 - pos;
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2 - pos;
    }
    return text.size() - pos;
  }
  return 2;
}

// Walks the text; `visit(start, end, columns)` per character, escape sequences skipped.
template <typename Visit>
void walk(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\x1b') {
      pos += escape_length(text, pos);
      continue;
    }
    std::size_t len = 0;
    const std::size_t columns = columns_at(text, pos, &len);
    // A visitor that returns false ends the walk, which is how take_columns stops at its limit.
    if (!visit(pos, pos + len, columns)) return;
    pos += len;
  }
}

}  // namespace

std::size_t char_columns(char32_t cp, char32_t next) {
  const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  // utf8proc may report a width of zero or less; both become 0, so the cast below never sees a
  // negative number.
  if (w <= 0) return 0;
  if (w == 1 && next == kEmojiPresentation) return 2;
  return static_cast<std::size_t>(w);
}

std::size_t columns_at(std::string_view text, std::size_t pos, std::size_t* length) {
  std::size_t len = 0;
  const char32_t cp = utf8::decode_at(text, pos, &len);
  // Bytes that decode to nothing still count as one, so a caller stepping by the length always
  // moves on.
  if (len == 0) len = 1;
  char32_t next = 0;
  if (pos + len < text.size()) {
    std::size_t next_len = 0;
    next = utf8::decode_at(text, pos + len, &next_len);
  }
  *length = len;
  return char_columns(cp, next);
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  walk(text, [&](std::size_t, std::size_t, std::size_t columns) {
    width += columns;
    return true;
  });
  return width;
}

std::string_view take_columns(std::string_view text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t end = 0;
  walk(text, [&](std::size_t, std::size_t char_end, std::size_t w) {
    // A wide character is taken whole or not at all: of "a日b" with 2 columns only "a" fits, as 日
    // would reach 3. Characters of no width after the last fitting one are still taken. Escape
    // sequences are kept only if a taken character follows them.
    if (used + w > columns) return false;
    used += w;
    end = char_end;
    return true;
  });
  return text.substr(0, end);
}

}  // namespace orvek::console
