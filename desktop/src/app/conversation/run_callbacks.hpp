#pragma once
// The desktop's two ports of a run, on the run's thread: the session's
// events turned into messages for the window, and its questions put to the
// permission prompt through the run's channels. Which calls ask, and what
// "Allow all this run" covers, the session decides.
#include "messages.hpp"
#include "protocol/run_events.hpp"
#include "session/controller.hpp"

namespace orvek::desktop::conversation {

// Never fails and never waits; a message the window no longer takes is dropped.
void forward_agent_event(const protocol::AgentEvent& event, Sender<AgentUiMessage>& events);
void forward_run_event(const session::RunEvent& event, Sender<AgentUiMessage>& events);

// Sends a PermissionRequest with the call's label on `requests` and waits on
// `answers` with no time limit; a closed channel is Deny.
ApprovalAnswer ask_through_channel(const session::Question& question, Sender<AgentUiMessage>& requests,
                                   Receiver<ApprovalAnswer>& answers);

}  // namespace orvek::desktop::conversation
