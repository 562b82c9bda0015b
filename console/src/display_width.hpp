#pragma once
// How many terminal columns a text takes: wide characters and emoji two,
// combining marks none, escape sequences nothing.
#include <cstddef>
#include <string_view>

namespace orvek::console {

// Columns of one character, looking at the character after it: an emoji
// presentation selector (U+FE0F) makes a narrow symbol two columns wide.
std::size_t char_columns(char32_t cp, char32_t next);

// The columns of the character at byte `pos` of `text` (which must be inside
// it), and its length in bytes in `length` (at least 1).
std::size_t columns_at(std::string_view text, std::size_t pos, std::size_t* length);

// Display columns of a UTF-8 text. Escape sequences (CSI, OSC) count nothing.
std::size_t display_width(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, never
// ending inside a character.
std::string_view take_columns(std::string_view text, std::size_t columns);

}  // namespace orvek::console
