#pragma once
// The small text scanners under the keyword extractors: identifier and keyword
// tests, comment and literal stripping with state carried across lines, import
// parsing and declaration heads. All are pure, never fail, and only ever cut
// text on character boundaries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "intel/symbols.hpp"

namespace orvek::intel {

// ASCII letter, digit, '_' or '$'.
constexpr bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}
// ASCII letter, '_' or '$'.
constexpr bool is_identifier_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

// Skips a UTF-8 byte-order mark, splits at '\n' (dropping a '\r' before it; no
// empty last line after a final '\n') and calls `fn` with each line in order.
void for_each_line(std::string_view text, const std::function<void(std::string_view)>& fn);

// Token tests.
struct LeadingIdentifier {
  std::string_view identifier;
  std::string_view rest;  // untrimmed
};
std::optional<LeadingIdentifier> leading_identifier(std::string_view text);
// The text behind `keyword` when the start-trimmed text begins with it as a whole word.
std::optional<std::string_view> strip_keyword(std::string_view text, std::string_view keyword);
// Byte position of the first whole-word occurrence.
std::optional<std::size_t> find_word(std::string_view text, std::string_view word);
bool is_constant_name(std::string_view name);
// The run up to the first blank, tab, '(', '<' or '{', end-trimmed.
std::string_view type_name_head(std::string_view text);

// Declaration scanners.
// The line trimmed; past 160 characters, the first 160 and "…".
std::string signature_text(std::string_view line);
struct Visibility {
  bool is_public = false;
  std::string_view rest;
};
// Rust "pub", "pub(crate)", "pub (super)", "pub(in a::b)".
Visibility strip_visibility(std::string_view line);
// The type an impl block is for, from the text behind the impl keyword.
std::string_view impl_target(std::string_view text);
// The method name declared on one line of a class body, if any.
std::optional<std::string_view> class_member_head(std::string_view line);

// Literals, comments and identifiers.
struct ScanState {
  enum class Mode : std::uint8_t { Ziru, BlockComment, InString, InRawString };
  Mode mode = Mode::Ziru;
  char quote = 0;             // InString: the opening quote
  std::size_t raw_hashes = 0;  // InRawString: '#' count of the opening guard

  bool operator==(const ScanState&) const = default;
};
// The line as code only: comments removed, every literal replaced by one blank.
std::string strip_ziru_line(std::string_view line, ScanState& state, bool rust_rules,
                            bool template_strings);
void collect_identifiers(std::string_view text, std::set<std::string>& out);
// The sorted, distinct identifiers of a whole text outside comments and literals.
std::vector<std::string> ziru_identifiers(std::string_view text, bool rust_rules,
                                          bool template_strings);
// Python: literals blanked, a '#' comment removed; no state across lines.
std::string strip_python_line(std::string_view line);
// The triple-quote delimiter a line opens and does not close.
std::optional<std::string_view> open_triple_quote(std::string_view line);

// Imports.
// Contents of the first literal in double quotes, single quotes or backquotes.
std::optional<std::string> first_quoted(std::string_view text);
// "a, b as c, x::y" -> the local names the list binds.
std::vector<std::string> parse_import_names(std::string_view text);
// One joined import or re-export statement of TypeScript/JavaScript.
void parse_js_import(std::string_view statement, std::uint64_t line, std::vector<Import>& out);
// Python's "from M import ..." form.
void parse_python_from_import(std::string_view text, std::uint64_t line,
                              std::vector<Import>& out);

}  // namespace orvek::intel
