#pragma once
// The approval rule both front ends use: which calls the user is asked about
// before they run, taken from each tool's record.
#include <filesystem>

#include "protocol/conversation.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::tools {

// What the user has said that waives questions for one run.
struct ApprovalSwitches {
  bool ask_permission = true;  // the settings' switch; off waives the plain `Ask` calls
  bool allow_all = false;      // "allow all" answered earlier in this run
};

// The question a call needs. A name no family registered is asked about
// every time: nothing unknown runs unasked.
protocol::Approval approval_for(const std::filesystem::path& root, const protocol::ToolCall& call);
// The same over the records of `registry` rather than the program's own.
protocol::Approval approval_for(const protocol::ToolRegistry& registry, const std::filesystem::path& root,
                                const protocol::ToolCall& call);

// Whether the front end asks.
bool must_ask(protocol::Approval approval, ApprovalSwitches switches);
bool must_ask(const std::filesystem::path& root, const protocol::ToolCall& call, ApprovalSwitches switches);

// Whether an "allow all" answer to this question covers the rest of the run.
bool all_answer_covers(protocol::Approval approval);

}  // namespace orvek::tools
