#include "agent/activity_labels.hpp"

#include "tools/registry.hpp"

namespace orvek::agent {

// Every tool carries its own label; a name no tool has is shown as sent.
std::string tool_call_label(const protocol::ToolCall& call) { return tools::call_label(tools::tool_registry(), call); }

}  // namespace orvek::agent
