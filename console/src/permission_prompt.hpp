#pragma once
// The question asked before a call that the approval rule (tools/approval.hpp)
// marks: commands, git, installs, apps, verify, writes to the project
// configuration, and mail.
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "protocol/conversation.hpp"

namespace orvek::console {

class Terminal;

// Asks on `out`, reads answer lines from `in`. y/yes allows; a/all allows and
// sets `allow_all` (not for a call that is asked about every time); an empty
// line asks again, so Enter alone never approves; end of input, a failed
// read and any other answer decline.
bool ask_tool_permission(Terminal& term, bool& allow_all, const std::filesystem::path& root,
                         const agent::ToolCall& call, std::istream& in, std::ostream& out);

// The same with each answer read by `read_answer` (none: end of input or a failed read).
bool ask_tool_permission(Terminal& term, bool& allow_all, const std::filesystem::path& root,
                         const agent::ToolCall& call, const std::function<std::optional<std::string>()>& read_answer,
                         std::ostream& out);

// One answer line from standard input, after dropping what was typed on the
// terminal before the question appeared.
std::optional<std::string> read_fresh_answer();

}  // namespace orvek::console
