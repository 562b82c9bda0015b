#pragma once
// The unified diff the edit command prints for a proposed or repaired file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::console {

// Splits a text into lines, each keeping its own terminator ("\n"); the last
// line may lack one. An empty text has no lines.
std::vector<std::string_view> split_keeping_ends(std::string_view text);

// None when the two texts are byte for byte equal; otherwise the diff text
// with "--- a/<path>" / "+++ b/<path>" headers and hunks of 3 context lines.
// Plain text: no colour, whatever the terminal.
std::optional<std::string> render_unified_diff(std::string_view old_text, std::string_view new_text,
                                               std::string_view display_path);

}  // namespace orvek::console
