#pragma once
// The two callbacks an agent run of the desktop is lent: one turns the run's
// events into messages for the window, the other decides which tool calls
// need the user's consent and waits for the answer.
#include <filesystem>

#include "messages.hpp"
#include "protocol/run_events.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::desktop::conversation {

// Never fails and never waits; a message the window no longer takes is dropped.
void forward_agent_event(const agent::AgentEvent& event, Sender<AgentUiMessage>& events);

// The approval state of one run, living on the run's thread.
struct ApprovalState {
  std::filesystem::path root;  // the run's folder, for rules that look at paths
  bool ask_permission = true;  // the settings' switch when the run was sent
  bool allow_all = false;      // set by an "Allow all this run" answer
};

// Whether a call of this approval class is put to the user. The rule is the
// one both programs share: commands, git, installs, apps and verify ask
// until the user allows all for the run; mail, `git config` and names no
// tool family registered ask every time.
bool approval_needed(protocol::Approval approval, bool ask_permission, bool allow_all);

// Asks through a PermissionRequest on `requests` and waits on `answers` with
// no time limit; Allow and AllowAll run the call (AllowAll also covers the
// rest of the run where the rule lets it), Deny or a closed channel declines.
bool ask_tool_approval(ApprovalState& state, Sender<AgentUiMessage>& requests, Receiver<ApprovalAnswer>& answers,
                       const agent::ToolCall& call);

}  // namespace orvek::desktop::conversation
