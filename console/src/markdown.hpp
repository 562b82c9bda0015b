#pragma once
// Model replies are markdown; the console shows them line by line with light styling.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::console {

// Renders one source line. `in_code_block` is carried from line to line and
// flipped by fence lines, which produce no output (nullopt).
std::optional<std::string> render_markdown(std::string_view line, bool& in_code_block, bool color, bool truecolor);

// Inline spans: `code`, **strong** and *emphasis* (both shown bold).
std::string render_inline(std::string_view text, bool color);

// The cells of a table row, each rendered inline.
std::vector<std::string> table_cells(std::string_view row, bool color);

}  // namespace orvek::console
