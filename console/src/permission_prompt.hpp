#pragma once
// The question asked before a tool that acts outside the project's files
// runs: git, commands, installs, starting and stopping apps, and mail.
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "protocol/conversation.hpp"

namespace orvek::console {

class Terminal;

// Whether the call must be asked about given the run's allow flag; mail is
// always asked about.
bool needs_permission(const agent::ToolCall& call, bool allow_all);

// Asks on `out`, reads one answer line from `in`. Enter alone or y/yes
// allows; a/all allows and sets `allow_all` (never for mail); end of input,
// a failed read and any other answer decline.
bool ask_tool_permission(Terminal& term, bool& allow_all, const agent::ToolCall& call, std::istream& in,
                         std::ostream& out);

// The same with the answer read by `read_answer` (none: end of input or a failed read).
bool ask_tool_permission(Terminal& term, bool& allow_all, const agent::ToolCall& call,
                         const std::function<std::optional<std::string>()>& read_answer, std::ostream& out);

}  // namespace orvek::console
