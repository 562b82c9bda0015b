/*
 * Shortens long text to its end and counts the changed lines of a diff, working on bytes in both
 * cases.
 */
#include "tools/tool_text.hpp"

#include "base/utf8.hpp"

namespace orvek::tools {

std::string keep_tail(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Rounding up keeps the tail within the limit: with 8 bytes and a limit of 5 it starts at byte
  // 3, or later if byte 3 is inside a character. The marker line comes on top of the limit.
  const std::size_t from = utf8::ceil_boundary(text, text.size() - limit);
  std::string out = "\u2026\n";
  out.append(text.substr(from));
  return out;
}

DiffLineCounts count_diff_lines(std::string_view diff) {
  DiffLineCounts counts;
  std::size_t pos = 0;
  while (pos < diff.size()) {
    std::size_t end = diff.find('\n', pos);
    // A last line without a line break still counts.
    if (end == std::string_view::npos) end = diff.size();
    std::string_view line = diff.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 3 && (line.starts_with("+++") || line.starts_with("---"))) continue;
    if (line.starts_with('+')) ++counts.added;
    else if (line.starts_with('-')) ++counts.removed;
  }
  return counts;
}

}  // namespace orvek::tools
