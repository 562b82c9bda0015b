#pragma once
// Running text of a reply split into plain, bold, italic and code runs. Only
// "**", "`" and "*" pairs mark anything; there is no nesting and no escaping.
#include <cstddef>
#include <string_view>
#include <vector>

namespace orvek::desktop::conversation {

enum class InlineSpanKind { Plain, Bold, Italic, Code };

// A byte range of the text handed to split_inline_spans.
struct InlineSpan {
  InlineSpanKind kind = InlineSpanKind::Plain;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const InlineSpan&) const = default;
};

// Markers are dropped; empty content ("****", "``") never makes a span, and a
// marker without a partner later in the line stays plain text.
std::vector<InlineSpan> split_inline_spans(std::string_view text);

}  // namespace orvek::desktop::conversation
