/*
 * Cuts a line into spans in a single left-to-right pass. At each position the markers are tried in
 * table order, and a match jumps past its closing marker, which is why nothing nests. Plain text
 * gathered since the last match is emitted just before the new span, so spans come out ordered and
 * without overlap.
 */
#include "inline_spans.hpp"

namespace orvek::desktop::conversation {

namespace {

struct Marker {
  std::string_view text;
  InlineSpanKind kind;
};

// Tried in this order at every position, so "**" wins over "*".
constexpr Marker kMarkers[] = {
    {"**", InlineSpanKind::Bold},
    {"`", InlineSpanKind::Code},
    {"*", InlineSpanKind::Italic},
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::vector<InlineSpan> split_inline_spans(std::string_view text) {
  std::vector<InlineSpan> spans;
  std::size_t plain_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_continuation(static_cast<unsigned char>(text[pos]))) {
      ++pos;
      continue;
    }
    bool matched = false;
    for (const Marker& marker : kMarkers) {
      if (text.size() - pos < marker.text.size() || text.substr(pos, marker.text.size()) != marker.text) continue;
      const std::size_t content = pos + marker.text.size();
      const std::size_t close = text.find(marker.text, content);
      // A failed marker falls through to the next one: in "**a*" the "**" has no partner and "*"
      // at 0 is empty, so the result is Plain 0–1 and Italic 2–3.
      if (close == std::string_view::npos || close == content) continue;
      if (plain_start < pos) spans.push_back({InlineSpanKind::Plain, plain_start, pos});
      spans.push_back({marker.kind, content, close});
      pos = close + marker.text.size();
      plain_start = pos;
      matched = true;
      break;
    }
    if (!matched) ++pos;
  }
  if (plain_start < text.size()) spans.push_back({InlineSpanKind::Plain, plain_start, text.size()});
  return spans;
}

}  // namespace orvek::desktop::conversation
