#pragma once
// Cuts source text into coloured spans (keywords, type names, calls, strings,
// comments, numbers) with a small hand-written scanner per language. It does
// not parse; text outside spans is plain.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvek::intel {

enum class HighlightLanguage : std::uint8_t { Rust = 0, Script = 1, Python = 2, Json = 3, Css = 4, Toml = 5, Plain = 6 };

enum class HighlightKind : std::uint8_t { Keyword = 0, Type = 1, Function = 2, String = 3, Comment = 4, Number = 5 };

struct HighlightSpan {
  std::size_t start = 0;  // byte offset
  std::size_t end = 0;    // byte offset just after the span
  HighlightKind kind = HighlightKind::Keyword;
  bool operator==(const HighlightSpan&) const = default;
};

// By file extension (without its dot) or a code block's language tag.
HighlightLanguage highlight_language(std::string_view ext_or_tag);

// Spans in text order, never overlapping, on character boundaries.
std::vector<HighlightSpan> highlight_tokens(std::string_view text, HighlightLanguage language);

// What a line leaves open for the next: a block comment, or a string that
// goes on (a template string, or one whose line ends in an escape).
struct HighlightCarry {
  enum class Kind : std::uint8_t { None = 0, BlockComment = 1, String = 2 };
  Kind kind = Kind::None;
  char32_t quote = 0;  // the string's quote
  bool operator==(const HighlightCarry&) const = default;
  // As one number and back, for a store that keeps a number per line.
  std::uint32_t code() const;
  static HighlightCarry from_code(std::uint32_t code);
};

// The spans of one line (without its line break) that begins in `carry`,
// which is then what the line leaves open. Line by line from an empty
// carry, the lines of a text are coloured as `highlight_tokens` colours
// the whole text, so an edit needs only its lines scanned again, and the
// lines after it only while what they begin in changes.
std::vector<HighlightSpan> highlight_line(std::string_view line, HighlightLanguage language, HighlightCarry& carry);

// For text that is still growing (a code block streaming in), given its
// spans: the last line start, before the start of its last line, where
// highlighting can begin again. Whatever is appended to the text, the spans
// before that point stay as they are, and those after it are the spans of
// the text from there on. 0 when there is no such line start.
std::size_t highlight_resume_point(std::string_view text, const std::vector<HighlightSpan>& spans,
                                   HighlightLanguage language);

}  // namespace orvek::intel
