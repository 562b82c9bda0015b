#pragma once
// UTF-8 helpers shared by every area that handles text from files, children or models.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvek::inline base::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

// Decodes with every ill-formed sequence replaced by U+FFFD (maximal-subpart rule).
std::string decode_lossy(std::string_view bytes);

// Decodes one scalar at `pos`; on an ill-formed sequence returns U+FFFD and the length
// of the maximal subpart (at least 1). `pos` must be inside `bytes`.
char32_t decode_at(std::string_view bytes, std::size_t pos, std::size_t* length);

// Appends the UTF-8 encoding of a scalar value.
void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);

// Number of scalar values (each ill-formed byte run counts as one).
std::size_t char_count(std::string_view text);

// The first `max_chars` scalar values of a valid text.
std::string_view take_chars(std::string_view text, std::size_t max_chars);

// Largest character boundary <= byte (or text.size() when byte is past the end).
std::size_t floor_boundary(std::string_view text, std::size_t byte);
// Smallest character boundary >= byte (or text.size()).
std::size_t ceil_boundary(std::string_view text, std::size_t byte);
bool is_boundary(std::string_view text, std::size_t byte);

// Cuts to at most `max_bytes`, never inside a character.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Empty, or White_Space only.
bool is_blank(std::string_view text);

// Letters and digits (decimal, letter-like and other numbers), by Unicode category.
bool is_letter_or_digit(char32_t cp);

// Letters, digits (decimal, letter-like and other numbers) and '_': what
// counts as part of a word for whole-word search and query terms.
bool is_word_char(char32_t cp);

// Unicode lower-casing of every scalar (ASCII-only inputs stay byte-identical).
std::string to_lower(std::string_view text);
// ASCII-only case folding, for comparisons that must not touch other letters.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace orvek::base::utf8
