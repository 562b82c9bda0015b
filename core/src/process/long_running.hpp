#pragma once
// Spotting, from the command text alone, a command line that would start
// something that never ends by itself (a dev server, a watcher, a tunnel, a
// log follower), so run_command can send it to start_app instead of blocking.
#include <string>
#include <string_view>

namespace orvek::process {

// True when any piece of the line (cut at ";", line feeds, "&&", "||" and "|")
// is long-running. The cuts are plain: quotes do not protect a separator.
bool has_long_running_statement(std::string_view command);

// True when one piece would start a long-running program.
bool is_long_running_part(std::string_view piece);

// What run_command answers instead of running such a command.
std::string long_running_refusal(std::string_view command);

}  // namespace orvek::process
