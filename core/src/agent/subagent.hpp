#pragma once
// Handing a self-contained piece of work to a nested run: its task, the sink
// that shows its events inside the parent's feed, and the answer the parent's
// model gets.
#include <string>
#include <string_view>

#include "protocol/run_events.hpp"

namespace orvek::agent {

inline constexpr std::string_view kSubagentTextPrefix = "  ↳ ";
inline constexpr std::size_t kSubagentMaxSteps = 60;
inline constexpr std::string_view kNestedSubagentRefusal =
    "error: a sub-agent cannot spawn further sub-agents. Do this work directly.";
inline constexpr std::string_view kMissingTaskError =
    "error: provide a `task` describing the self-contained work to delegate.";

// The call's `task` when it is a text, trimmed; otherwise empty.
std::string subagent_task(const protocol::ToolCall& call);
// Text events are indented with "  ↳ "; every other event passes unchanged.
// `parent` must outlive the returned sink.
protocol::AgentEventSink forward_subagent_event(const protocol::AgentEventSink& parent);
// "Sub-agent finished:\n…" or, for a failed run, "Sub-agent could not finish: …".
std::string subagent_output(const protocol::RunOutcome& outcome);

}  // namespace orvek::agent
