#pragma once
// Splitting text into lines.
#include <string_view>
#include <vector>

namespace orvek::inline base {

// The lines of `text`, split at '\n' with a '\r' before it dropped; a final
// line break adds no empty line, and empty text has none. The views point
// into `text`, which must outlive them.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl == std::string_view::npos) {
      lines.push_back(line);
      break;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace orvek::base
