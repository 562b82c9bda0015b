#pragma once
// Pipe-table lines of Markdown, as both document writers read them.
#include <string>
#include <string_view>
#include <vector>

namespace orvek::documents {

// The line trimmed, every "|" at its start and end removed, the rest split at
// each "|" (a backslash does not escape it) and each piece trimmed. A line of
// bars only gives one empty cell.
std::vector<std::string> split_table_row(std::string_view line);

// A row of alignment markers (|---|:-:|): every cell non-empty and made only
// of "-", ":" and blanks. A row with an empty cell never is one.
bool is_separator_row(const std::vector<std::string>& cells);

}  // namespace orvek::documents
