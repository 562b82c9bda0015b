/*
 * Splits a pipe-table line into trimmed cells and, given those cells, tells a row of alignment
 * markers from data.
 */
#include "documents/pipe_table.hpp"

#include "base/utf8.hpp"

namespace orvek::documents {

std::vector<std::string> split_table_row(std::string_view line) {
  std::string_view rest = utf8::trim(line);
  while (rest.starts_with('|')) rest.remove_prefix(1);
  while (rest.ends_with('|')) rest.remove_suffix(1);
  std::vector<std::string> cells;
  for (;;) {
    const std::size_t bar = rest.find('|');
    // After the last bar, substr(0, npos) takes all that is left, so "a | b" gives "a" and "b".
    cells.emplace_back(utf8::trim(rest.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return cells;
}

bool is_separator_row(const std::vector<std::string>& cells) {
  for (const auto& cell : cells) {
    if (cell.empty() || cell.find_first_not_of("-: ") != std::string::npos) return false;
  }
  return !cells.empty();
}

}  // namespace orvek::documents
