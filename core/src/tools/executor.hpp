#pragma once
// Runs one tool call of the model against the project and answers with one
// text. Every failure is an answer ("error: …"); nothing is thrown and no
// state is kept between calls.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/conversation.hpp"
#include "tools/tool_paths.hpp"

namespace orvek::tools {

// Blocks until the tool is done (commands up to their time limit). Only
// git, run_command, verify and the document tools look at `cancel`. A name this executor does
// not run answers "error: unknown tool <name>".
std::string execute_tool(const std::filesystem::path& root, const agent::ToolCall& call,
                         const std::atomic<bool>& cancel);
// The same, with the files attached to the request readable by the tools.
std::string execute_tool(const std::filesystem::path& root, const agent::ToolCall& call,
                         const std::atomic<bool>& cancel, const ReadScope& scope);

// Whether `execute_tool` runs a tool of this name (exact, case-sensitive).
bool executor_handles(std::string_view name);

// Whether a tool of this name can be offered to the model: the executor runs
// it, or the run loop takes it before the executor (update_plan,
// spawn_subagent).
bool tool_is_available(std::string_view name);

// The names the executor runs, in table order.
const std::vector<std::string_view>& executor_tool_names();

}  // namespace orvek::tools
