#pragma once
// Small text helpers shared by the tools' answers and the front ends.
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

namespace orvek::tools {

// The text itself when at most `limit` bytes long; otherwise "…", a line
// break and the end of the text from the first character boundary at or
// after length − limit.
std::string keep_tail(std::string_view text, std::size_t limit);

struct DiffLineCounts {
  std::size_t added = 0;
  std::size_t removed = 0;
  bool operator==(const DiffLineCounts&) const = default;
};

// Lines added and removed in a unified diff; the "+++" and "---" file
// header lines count as neither.
DiffLineCounts count_diff_lines(std::string_view diff);

// The display form of anything that can be written to a stream.
template <class T>
std::string to_display_string(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace orvek::tools
