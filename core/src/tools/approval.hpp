#pragma once
// The approval rule both front ends use: which calls the user is asked about
// before they run, taken from each tool's record.
#include <filesystem>

#include "protocol/conversation.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::tools {

// The question a call needs. A name no family registered is asked about
// every time: nothing unknown runs unasked.
protocol::Approval approval_for(const std::filesystem::path& root, const agent::ToolCall& call);
// The same over the records of `registry` rather than the program's own.
protocol::Approval approval_for(const protocol::ToolRegistry& registry, const std::filesystem::path& root,
                                const agent::ToolCall& call);

// Whether the front end asks, given whether the user already allowed
// everything for this run.
bool must_ask(protocol::Approval approval, bool allow_all);
bool must_ask(const std::filesystem::path& root, const agent::ToolCall& call, bool allow_all);

// Whether an "allow all" answer to this question covers the rest of the run.
bool all_answer_covers(protocol::Approval approval);

}  // namespace orvek::tools
