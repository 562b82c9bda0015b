#pragma once
// The header of the interactive session: the mark, the folder and the model.
#include <string>
#include <vector>

namespace orvek::console {

struct ReplState;
class Terminal;

// The five header lines, styled: an empty line, the mark with its tagline,
// the project folder, the model with the pointer to /help, an empty line.
std::vector<std::string> banner_text(bool color, bool truecolor, const ReplState& state);

void banner_lines(Terminal& term, const ReplState& state);

}  // namespace orvek::console
