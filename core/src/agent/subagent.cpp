/*
 * Links a nested run to its parent: takes the task out of the tool call, relays the run's events
 * to the parent's sink and words its outcome as text.
 */
#include "agent/subagent.hpp"

#include "base/utf8.hpp"

namespace orvek::agent {

std::string subagent_task(const protocol::ToolCall& call) {
  if (!call.input.is_object()) return {};
  const auto it = call.input.find("task");
  // A missing or non-text task gives the same empty string as a blank one, so callers have one
  // case to test.
  if (it == call.input.end() || !it->is_string()) return {};
  return std::string(utf8::trim(it->get_ref<const std::string&>()));
}

protocol::AgentEventSink forward_subagent_event(const protocol::AgentEventSink& parent) {
  return [&parent](const protocol::AgentEvent& ev) {
    if (const auto* text = std::get_if<protocol::event::Text>(&ev)) {
      parent(protocol::AgentEvent{protocol::event::Text{std::string(kSubagentTextPrefix) + text->text}});
    } else {
      parent(ev);
    }
  };
}

std::string subagent_output(const protocol::RunOutcome& outcome) {
  if (outcome.status == protocol::RunStatus::Failed) return "Sub-agent could not finish: " + outcome.text;
  return "Sub-agent finished:\n" + outcome.text;
}

}  // namespace orvek::agent
