#pragma once
// The console's question port: what a run asks before a call the approval
// rule (tools/approval.hpp) marks, put to the user at the terminal. Which
// calls ask, and what "all" covers, the session decides.
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "session/approval.hpp"

namespace orvek::console {

class Terminal;

// One answer line (none: end of input or a failed read).
using AnswerReader = std::function<std::optional<std::string>()>;

// Asks on `out` and reads answer lines with `read_answer`: y/yes allows,
// a/all allows all; an empty line asks again, so Enter alone never approves;
// end of input, a failed read and any other answer deny.
session::Answer ask_tool_permission(Terminal& term, const session::Question& question, const AnswerReader& read_answer,
                                    std::ostream& out);

// One answer line from standard input, after dropping what was typed on the
// terminal before the question appeared.
std::optional<std::string> read_fresh_answer();

}  // namespace orvek::console
