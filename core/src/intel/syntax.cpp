/*
 * Turns source text into coloured byte ranges in a single left-to-right scan. A rule set per
 * language says which comments, quotes and keywords apply, and one scanner serves all languages
 * from it. The scan first decodes the text into code points, works in character indices, and goes
 * back to byte offsets when it emits a span. What is still open at the end travels in a
 * HighlightCarry: highlight_line leaves it with the caller, who must pass the lines in order,
 * while highlight_tokens drops it. highlight_resume_point reads finished spans instead of
 * scanning.
 */
#include "intel/syntax.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "base/utf8.hpp"

namespace orvek::intel {

namespace {

// The defaults describe a language with no comments, strings or keywords. Plain text keeps them,
// so the scanner still finds numbers, capitalised words and calls there.
struct Rules {
  std::string_view line_comment;  // empty: none
  bool block_comment = false;
  std::string_view quotes;
  const std::string_view* keywords = nullptr;
  std::size_t keyword_count = 0;
  bool char_literals = false;
  bool css_colours = false;
};

// Keywords are compared byte for byte, case included, which is why both "self" and "Self" are
// listed. The lookup is linear, so the order inside a table has no effect.
constexpr std::string_view kRustKeywords[] = {
    "as",   "async", "await", "break", "const", "continue", "crate", "dyn",    "else",   "enum",
    "extern", "false", "fn",  "for",   "if",    "impl",     "in",    "let",    "loop",   "match",
    "mod",  "move",  "mut",   "pub",   "ref",   "return",   "self",  "Self",   "static", "struct",
    "super", "trait", "true", "type",  "unsafe", "use",     "where", "while",  "box"};
constexpr std::string_view kScriptKeywords[] = {
    "abstract", "any",     "as",        "async",     "await",      "boolean",  "break",   "case",
    "catch",    "class",   "const",     "continue",  "declare",    "default",  "delete",  "do",
    "else",     "enum",    "export",    "extends",   "false",      "finally",  "for",     "from",
    "function", "get",     "if",        "implements", "import",    "in",       "instanceof", "interface",
    "keyof",    "let",     "namespace", "new",       "null",       "number",   "of",      "private",
    "protected", "public", "readonly",  "return",    "satisfies",  "set",      "static",  "string",
    "super",    "switch",  "this",      "throw",     "true",       "try",      "type",    "typeof",
    "undefined", "void",   "while",     "yield"};
constexpr std::string_view kPythonKeywords[] = {
    "and",  "as",     "assert", "async",  "await", "break",  "class",    "continue", "def",
    "del",  "elif",   "else",   "except", "False", "finally", "for",     "from",     "global",
    "if",   "import", "in",     "is",     "lambda", "None",  "nonlocal", "not",      "or",
    "pass", "raise",  "return", "self",   "True",  "try",    "while",    "with",     "yield"};
constexpr std::string_view kJsonKeywords[] = {"true", "false", "null"};
constexpr std::string_view kTomlKeywords[] = {"true", "false"};

// Takes the length from the array's type, so a word added to a table is counted without a second
// edit.
template <std::size_t N>
constexpr std::pair<const std::string_view*, std::size_t> list(const std::string_view (&a)[N]) {
  return {a, N};
}

// A case sets just what differs from the defaults. Css names no keyword table, so its count stays
// 0 and the keyword lookup runs over an empty range.
Rules rules_for(HighlightLanguage language) {
  Rules r;
  switch (language) {
    case HighlightLanguage::Rust:
      r.line_comment = "//";
      r.block_comment = true;
      r.quotes = "\"";
      std::tie(r.keywords, r.keyword_count) = list(kRustKeywords);
      r.char_literals = true;
      break;
    case HighlightLanguage::Script:
      r.line_comment = "//";
      r.block_comment = true;
      r.quotes = "\"'`";
      std::tie(r.keywords, r.keyword_count) = list(kScriptKeywords);
      break;
    case HighlightLanguage::Python:
      r.line_comment = "#";
      r.quotes = "\"'";
      std::tie(r.keywords, r.keyword_count) = list(kPythonKeywords);
      break;
    case HighlightLanguage::Json:
      r.quotes = "\"";
      std::tie(r.keywords, r.keyword_count) = list(kJsonKeywords);
      break;
    case HighlightLanguage::Css:
      r.block_comment = true;
      r.quotes = "\"'";
      r.css_colours = true;
      break;
    case HighlightLanguage::Toml:
      r.line_comment = "#";
      r.quotes = "\"'";
      std::tie(r.keywords, r.keyword_count) = list(kTomlKeywords);
      break;
    case HighlightLanguage::Plain:
      break;
  }
  return r;
}

// Letter numbers (category Nl, such as the Roman numeral U+2160) count as alphabetic here and as
// numeric below, so they may start a word as well as continue one.
bool is_alphabetic(char32_t c) {
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
         cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_LO || cat == UTF8PROC_CATEGORY_NL;
}
bool is_numeric(char32_t c) {
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// ASCII is settled by range; the Unicode table is asked from 0x80 on.
bool is_upper(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0x80 && utf8proc_isupper(static_cast<utf8proc_int32_t>(c)));
}
// One rule for all languages: '$' and '_' start a word everywhere, and digits may follow but not
// lead, as in "x1".
bool starts_word(char32_t c) { return is_ascii_alpha(c) || c == '_' || c == '$' || (c >= 0x80 && is_alphabetic(c)); }
bool continues_word(char32_t c) {
  return starts_word(c) || is_ascii_digit(c) || (c >= 0x80 && is_numeric(c));
}

}  // namespace

HighlightLanguage highlight_language(std::string_view ext_or_tag) {
  // Lower-casing makes "RS" and "rs" the same. The argument carries no dot, so ".rs" would match
  // nothing and come out as Plain.
  std::string t = utf8::ascii_lower(ext_or_tag);
  if (t == "rs") return HighlightLanguage::Rust;
  for (std::string_view s : {"ts", "js", "tsx", "mts", "cts", "jsx", "mjs", "cjs"}) {
    if (t == s) return HighlightLanguage::Script;
  }
  if (t == "py" || t == "pyi") return HighlightLanguage::Python;
  if (t == "json" || t == "jsonc") return HighlightLanguage::Json;
  if (t == "css" || t == "scss" || t == "sass" || t == "less") return HighlightLanguage::Css;
  if (t == "toml") return HighlightLanguage::Toml;
  return HighlightLanguage::Plain;
}

namespace {

// One pass of the scanner over `text`, which begins in `carry` (what an
// earlier line left open) and leaves in it what is still open at the end:
// a block comment, or a string that goes on (a template string, or an
// escaped line break). Over a whole text the carry starts empty and what is
// left at the end does not matter.
std::vector<HighlightSpan> scan(std::string_view text, HighlightLanguage language, HighlightCarry& carry) {
  const Rules rules = rules_for(language);
  // The characters with their byte offsets; offsets[n] is the text's end.
  std::vector<char32_t> chars;
  std::vector<std::size_t> offsets;
  chars.reserve(text.size());
  offsets.reserve(text.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = 1;
    chars.push_back(utf8::decode_at(text, pos, &len));
    offsets.push_back(pos);
    // A decoded length of 0 still moves one byte on, so the loop ends on any input.
    pos += len == 0 ? 1 : len;
  }
  const std::size_t n = chars.size();
  // The extra entry lets a span end at character n, since emit looks up the end index as well as
  // the start.
  offsets.push_back(text.size());

  auto starts_with = [&](std::size_t i, std::string_view ascii) {
    // An empty prefix matches nothing. Languages without a line comment rely on this: a match on
    // "" would turn all their text into comments.
    if (ascii.empty() || i + ascii.size() > n) return false;
    for (std::size_t k = 0; k < ascii.size(); ++k) {
      if (chars[i + k] != static_cast<unsigned char>(ascii[k])) return false;
    }
    return true;
  };
  auto is_keyword = [&](std::string_view word) {
    return std::find(rules.keywords, rules.keywords + rules.keyword_count, word) != rules.keywords + rules.keyword_count;
  };

  std::vector<HighlightSpan> spans;
  // Takes character indices, with `to` just past the last one. Callers emit from left to right,
  // which keeps the spans sorted for highlight_resume_point.
  auto emit = [&](std::size_t from, std::size_t to, HighlightKind kind) {
    spans.push_back({offsets[from], offsets[to], kind});
  };
  // From `from` to the end of a block comment whose "/*" lies before it.
  auto block_comment_from = [&](std::size_t from) {
    std::size_t j = from;
    while (j < n && !starts_with(j, "*/")) ++j;
    carry = j < n ? HighlightCarry{} : HighlightCarry{HighlightCarry::Kind::BlockComment, 0};
    return j < n ? j + 2 : n;
  };
  // From `from` to the end of a string opened by `quote` before it.
  auto string_from = [&](std::size_t from, char32_t quote) {
    const bool multi_line = quote == '`';
    std::size_t j = from;
    // Cleared first, so a string that closes or stops at a line break leaves nothing open. The
    // quote comes in by value; when it was read from the carry itself, this line does not lose it.
    carry = {};
    while (j < n) {
      if (chars[j] == '\\') {
        // An escape at the very end takes the line break with it.
        if (j + 1 >= n) carry = {HighlightCarry::Kind::String, quote};
        // Steps over the escaped character too, so \" does not close the string and an escaped
        // line break does not end it. The minimum keeps j at n when the backslash is the last
        // character.
        j = std::min(j + 2, n);
        continue;
      }
      if (chars[j] == quote) return j + 1;
      // An unclosed one-line string stops before the line break, which stays outside the span. The
      // next line then starts fresh, just as it does when lines are scanned one by one.
      if (chars[j] == '\n' && !multi_line) return j;
      ++j;
    }
    if (multi_line) carry = {HighlightCarry::Kind::String, quote};
    return n;
  };

  std::size_t i = 0;
  if (carry.kind == HighlightCarry::Kind::BlockComment) {
    i = block_comment_from(0);
    // On an empty line i is 0 and no span is emitted, but an open block comment is still carried
    // to the next line.
    if (i > 0) emit(0, i, HighlightKind::Comment);
  } else if (carry.kind == HighlightCarry::Kind::String) {
    i = string_from(0, carry.quote);
    if (i > 0) emit(0, i, HighlightKind::String);
  }
  // The branches are tried in order and the first match takes its whole token, so a "//" inside a
  // string is never looked at. Each branch moves i forward by at least one character.
  while (i < n) {
    const char32_t c = chars[i];
    if (starts_with(i, rules.line_comment)) {
      std::size_t j = i;
      while (j < n && chars[j] != '\n') ++j;
      emit(i, j, HighlightKind::Comment);
      i = j;
      continue;
    }
    if (rules.block_comment && starts_with(i, "/*")) {
      const std::size_t j = block_comment_from(i + 2);
      emit(i, j, HighlightKind::Comment);
      i = j;
      continue;
    }
    if (rules.char_literals && c == '\'') {
      if (i + 1 < n && chars[i + 1] == '\\') {
        std::size_t j = i + 2;
        while (j < n && chars[j] != '\'') ++j;
        if (j < n) {
          emit(i, j + 1, HighlightKind::String);
          i = j + 1;
          continue;
        }
      }
      // Three characters with a quote at both ends, such as 'a', form a literal. In "'a str" the
      // third character is a space, so the quote is skipped and "a" is scanned as a word.
      if (i + 2 < n && chars[i + 2] == '\'') {
        emit(i, i + 3, HighlightKind::String);
        i += 3;
        continue;
      }
      ++i;  // a lifetime or a stray quote
      continue;
    }
    // The range check must come before the cast: U+0122 cut down to one byte is 0x22, the double
    // quote, and would open a string.
    if (c < 0x80 && rules.quotes.find(static_cast<char>(c)) != std::string_view::npos) {
      const std::size_t j = string_from(i + 1, c);
      emit(i, j, HighlightKind::String);
      i = j;
      continue;
    }
    // "#fff" gives one span of four characters. In "#nav" no hex digit follows, so nothing is
    // emitted and the scan goes on at "n".
    if (rules.css_colours && c == '#') {
      std::size_t j = i + 1;
      while (j < n && is_hex_digit(chars[j])) ++j;
      if (j > i + 1) emit(i, j, HighlightKind::Number);
      i = j;
      continue;
    }
    // Letters, dots and underscores belong to the run, so 0xFF_u8 and 1.5e3 are one span each.
    if (is_ascii_digit(c)) {
      std::size_t j = i + 1;
      while (j < n && (is_ascii_alpha(chars[j]) || is_ascii_digit(chars[j]) || chars[j] == '.' || chars[j] == '_')) ++j;
      emit(i, j, HighlightKind::Number);
      i = j;
      continue;
    }
    if (starts_word(c)) {
      std::size_t j = i + 1;
      while (j < n && continues_word(chars[j])) ++j;
      // Sliced from the original bytes, because the keyword tables hold UTF-8 and not code points.
      std::string_view word = text.substr(offsets[i], offsets[j] - offsets[i]);
      if (is_keyword(word)) {
        emit(i, j, HighlightKind::Keyword);
      } else if (is_upper(c)) {
        emit(i, j, HighlightKind::Type);
      } else {
        // Looks past blanks for a parenthesis, so "print (x)" marks "print". Line breaks are not
        // skipped: a scan of one line cannot see the next, and both ways of scanning must agree.
        std::size_t k = j;
        while (k < n && (chars[k] == ' ' || chars[k] == '\t')) ++k;
        if (k < n && chars[k] == '(') emit(i, j, HighlightKind::Function);
      }
      i = j;
      continue;
    }
    ++i;
  }
  return spans;
}

}  // namespace

// The kind sits in the low 8 bits and the quote above them. An open template string is kind 2 with
// quote 0x60, which gives 0x6002. Code points need at most 21 bits, so the shift loses none.
std::uint32_t HighlightCarry::code() const {
  return static_cast<std::uint32_t>(kind) | (static_cast<std::uint32_t>(quote) << 8);
}

HighlightCarry HighlightCarry::from_code(std::uint32_t code) {
  const auto kind = static_cast<Kind>(code & 0xFF);
  // A number with an unknown kind becomes the empty carry. For a block comment the quote bits are
  // dropped, so equal states also compare equal.
  if (kind != Kind::BlockComment && kind != Kind::String) return {};
  return {kind, kind == Kind::String ? static_cast<char32_t>(code >> 8) : 0};
}

std::vector<HighlightSpan> highlight_tokens(std::string_view text, HighlightLanguage language) {
  HighlightCarry carry;
  return scan(text, language, carry);
}

std::vector<HighlightSpan> highlight_line(std::string_view line, HighlightLanguage language, HighlightCarry& carry) {
  return scan(line, language, carry);
}

std::size_t highlight_resume_point(std::string_view text, const std::vector<HighlightSpan>& spans,
                                   HighlightLanguage language) {
  // The last line may still change: its last word may yet be followed by
  // "(", its quote may yet close.
  const std::size_t last_line = text.rfind('\n');
  if (last_line == std::string_view::npos) return 0;
  std::size_t limit = last_line + 1;
  // A character literal that opens with a backslash looks ahead for its
  // closing quote as far as the text goes; one without a closing quote yet is
  // not a span, but becomes one when the quote arrives.
  if (rules_for(language).char_literals) {
    // Both the search positions and the spans rise, so this index moves forward only and the whole
    // check is one pass over the spans.
    std::size_t at = 0;
    auto covered = [&](std::size_t pos) {
      while (at < spans.size() && spans[at].end <= pos) ++at;
      return at < spans.size() && spans[at].start <= pos;
    };
    for (std::size_t pos = text.find("'\\"); pos != std::string_view::npos && pos < limit;
         pos = text.find("'\\", pos + 1)) {
      if (!covered(pos)) {
        // The first uncovered opener is the earliest one, so no later one can lower the limit
        // further.
        limit = pos;
        break;
      }
    }
  }
  // The latest line start at or before the limit that no span crosses.
  std::size_t span = spans.size();
  // Walks back over the line starts, while `span` falls with them to the last span that begins
  // before the line. The test for p == 0 matters: p - 1 would wrap round to npos and restart the
  // search at the end of the text.
  for (std::size_t p = text.rfind('\n', limit == 0 ? 0 : limit - 1); p != std::string_view::npos;
       p = p == 0 ? std::string_view::npos : text.rfind('\n', p - 1)) {
    const std::size_t start = p + 1;
    if (start > limit) continue;  // a literal waiting at the very start of a line
    while (span > 0 && spans[span - 1].start >= start) --span;
    // A span that reaches the end of the text may still grow.
    const bool crossed = span > 0 && (spans[span - 1].end > start || spans[span - 1].end == text.size());
    if (!crossed) return start;
  }
  return 0;
}

}  // namespace orvek::intel
