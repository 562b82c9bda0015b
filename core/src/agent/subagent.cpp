#include "agent/subagent.hpp"

#include "base/utf8.hpp"

namespace orvek::agent {

std::string subagent_task(const ToolCall& call) {
  if (!call.input.is_object()) return {};
  const auto it = call.input.find("task");
  if (it == call.input.end() || !it->is_string()) return {};
  return std::string(utf8::trim(it->get_ref<const std::string&>()));
}

AgentEventSink forward_subagent_event(const AgentEventSink& parent) {
  return [&parent](const AgentEvent& ev) {
    if (const auto* text = std::get_if<event::Text>(&ev)) {
      parent(AgentEvent{event::Text{std::string(kSubagentTextPrefix) + text->text}});
    } else {
      parent(ev);
    }
  };
}

std::string subagent_output(const RunOutcome& outcome) {
  if (outcome.status == RunStatus::Failed) return "Sub-agent could not finish: " + outcome.text;
  return "Sub-agent finished:\n" + outcome.text;
}

}  // namespace orvek::agent
