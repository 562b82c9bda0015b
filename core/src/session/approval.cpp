/*
 * Decides whether a tool call may run: the tools' approval rule rates it, and the port is asked
 * when that rating and the run's switches call for it.
 */
#include "session/approval.hpp"

#include "agent/activity_labels.hpp"
#include "tools/approval.hpp"

namespace orvek::session {

RunApproval::RunApproval(std::filesystem::path root, bool ask_permission, QuestionPort ask)
    : root_(std::move(root)), ask_permission_(ask_permission), ask_(std::move(ask)) {}

bool RunApproval::approve(const protocol::ToolCall& call) {
  const protocol::Approval approval = tools::approval_for(root_, call);
  if (!tools::must_ask(approval, {.ask_permission = ask_permission_, .allow_all = allow_all_})) return true;
  if (!ask_) return false;
  const bool covers = tools::all_answer_covers(approval);
  switch (ask_(Question{call, agent::tool_call_label(call), covers})) {
    case Answer::Allow:
      return true;
    case Answer::AllowAll:
      // AllowAll on a call it does not cover lets that one call through and leaves later questions
      // on.
      if (covers) allow_all_ = true;
      return true;
    case Answer::Deny:
    default:
      return false;
  }
}

}  // namespace orvek::session
