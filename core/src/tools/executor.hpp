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
#include "protocol/tool_record.hpp"
#include "tools/tool_paths.hpp"

namespace orvek::tools {

// Runs the handler of the tool's record (tools/registry.hpp), once the
// call's arguments fit the tool's schema (tools/argument_check.hpp). Blocks
// until the tool is done (commands up to their time limit). A name no record
// handles answers "error: unknown tool <name>".
std::string execute_tool(const std::filesystem::path& root, const protocol::ToolCall& call,
                         const std::atomic<bool>& cancel);
// The same, with the files attached to the request readable by the tools.
std::string execute_tool(const std::filesystem::path& root, const protocol::ToolCall& call,
                         const std::atomic<bool>& cancel, const ReadScope& scope);
// The same over the records of `registry` rather than the program's own.
std::string execute_tool(const protocol::ToolRegistry& registry, const std::filesystem::path& root,
                         const protocol::ToolCall& call, const std::atomic<bool>& cancel, const ReadScope& scope = {});

// Whether `execute_tool` runs a tool of this name (exact, case-sensitive).
bool executor_handles(std::string_view name);

// Whether a tool of this name can be offered to the model: a family
// registered it, with a handler or for the run loop to carry out
// (update_plan, spawn_subagent).
bool tool_is_available(std::string_view name);

// The names the executor runs, in registration order.
const std::vector<std::string_view>& executor_tool_names();

}  // namespace orvek::tools
