#include "run_callbacks.hpp"

#include <type_traits>

#include "agent/activity_labels.hpp"
#include "tools/approval.hpp"

namespace orvek::desktop::conversation {

void forward_agent_event(const agent::AgentEvent& event, Sender<AgentUiMessage>& events) {
  AgentUiMessage message = std::visit(
      [](const auto& e) -> AgentUiMessage {
        using E = std::decay_t<decltype(e)>;
        namespace ev = agent::event;
        if constexpr (std::is_same_v<E, ev::Text>) {
          return ui::Text{e.text};
        } else if constexpr (std::is_same_v<E, ev::Activity>) {
          return ui::Activity{e.text};
        } else if constexpr (std::is_same_v<E, ev::FileWritten>) {
          return ui::FileWritten{e.path, e.contents};
        } else if constexpr (std::is_same_v<E, ev::FilePreview>) {
          return ui::FilePreview{e.path, e.contents};
        } else if constexpr (std::is_same_v<E, ev::Usage>) {
          return ui::Usage{e.usage};
        } else if constexpr (std::is_same_v<E, ev::PlanUpdate>) {
          return ui::PlanUpdate{e.plan};
        } else if constexpr (std::is_same_v<E, ev::Streaming>) {
          return ui::Live{e.text};
        } else {
          static_assert(std::is_same_v<E, ev::GmailDraft>);
          return ui::Activity{"✉ draft saved in Gmail for " + e.draft.to + " — \"" + e.draft.subject + "\""};
        }
      },
      event);
  (void)events.send(std::move(message));
}

bool approval_needed(protocol::Approval approval, bool ask_permission, bool allow_all) {
  return tools::must_ask(approval, {.ask_permission = ask_permission, .allow_all = allow_all});
}

bool ask_tool_approval(ApprovalState& state, Sender<AgentUiMessage>& requests, Receiver<ApprovalAnswer>& answers,
                       const agent::ToolCall& call) {
  const protocol::Approval approval = tools::approval_for(state.root, call);
  if (!approval_needed(approval, state.ask_permission, state.allow_all)) return true;
  // A window that is gone cannot answer; the wait below then ends as Deny
  // once the run's answer sender is dropped.
  (void)requests.send(ui::PermissionRequest{agent::tool_call_label(call)});
  const std::optional<ApprovalAnswer> answer = answers.recv();
  if (!answer) return false;
  switch (*answer) {
    case ApprovalAnswer::Allow:
      return true;
    case ApprovalAnswer::AllowAll:
      if (tools::all_answer_covers(approval)) state.allow_all = true;
      return true;
    case ApprovalAnswer::Deny:
    default:
      return false;
  }
}

}  // namespace orvek::desktop::conversation
