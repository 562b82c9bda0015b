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

}  // namespace orvek::intel
