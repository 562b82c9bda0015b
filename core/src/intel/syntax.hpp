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

// For text that is still growing (a code block streaming in), given its
// spans: the last line start, before the start of its last line, where
// highlighting can begin again. Whatever is appended to the text, the spans
// before that point stay as they are, and those after it are the spans of
// the text from there on. 0 when there is no such line start.
std::size_t highlight_resume_point(std::string_view text, const std::vector<HighlightSpan>& spans,
                                   HighlightLanguage language);

}  // namespace orvek::intel
