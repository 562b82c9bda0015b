#pragma once
// Splitting captured output into its lines for comparisons in tests.
#include <string>
#include <vector>

namespace orvek::test {

// The lines of `text` without their '\n'; a final line break adds no empty line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

}  // namespace orvek::test
