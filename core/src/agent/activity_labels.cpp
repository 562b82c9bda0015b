#include "agent/activity_labels.hpp"

#include "tools/registry.hpp"

namespace orvek::agent {

std::string tool_call_label(const ToolCall& call) {
  // Every tool carries its own label; a name no tool has is shown as sent.
  if (const protocol::ToolRecord* record = tools::find_tool(call.name)) {
    return record->label ? record->label(call.input) : call.name;
  }
  return call.name;
}

}  // namespace orvek::agent
