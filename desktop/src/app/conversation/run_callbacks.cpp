/*
 * Connects a run's thread to the window. Session events are translated one by one into window
 * messages and sent without waiting, while a question is sent the same way and then blocks the
 * run's thread until an answer arrives or the answer channel closes.
 */
#include "run_callbacks.hpp"

#include <type_traits>

namespace orvek::desktop::conversation {

void forward_agent_event(const protocol::AgentEvent& event, Sender<AgentUiMessage>& events) {
  // The branches are chosen at compile time for each event type, and each builds its own message
  // type, which the declared return type wraps in the common variant.
  AgentUiMessage message = std::visit(
      [](const auto& e) -> AgentUiMessage {
        using E = std::decay_t<decltype(e)>;
        namespace ev = protocol::event;
        if constexpr (std::is_same_v<E, ev::Text>) {
          return ui::Text{e.text};
        } else if constexpr (std::is_same_v<E, ev::Activity>) {
          return ui::Activity{e.text};
        } else if constexpr (std::is_same_v<E, ev::FileWritten>) {
          return ui::FileWritten{e.path, e.contents};
        } else if constexpr (std::is_same_v<E, ev::FilePreview>) {
          return ui::FilePreview{e.path, e.contents, e.offset};
        } else if constexpr (std::is_same_v<E, ev::Usage>) {
          return ui::Usage{e.usage, e.cost};
        } else if constexpr (std::is_same_v<E, ev::PlanUpdate>) {
          return ui::PlanUpdate{e.plan};
        } else if constexpr (std::is_same_v<E, ev::Streaming>) {
          return ui::Live{e.text};
        } else {
          // The last branch names its type, so an event type added to the variant without a branch
          // here stops the build instead of being shown as a Gmail draft.
          static_assert(std::is_same_v<E, ev::GmailDraft>);
          return ui::Activity{"✉ draft saved in Gmail for " + e.draft.to + " — \"" + e.draft.subject + "\""};
        }
      },
      event);
  (void)events.send(std::move(message));
}

void forward_run_event(const session::RunEvent& event, Sender<AgentUiMessage>& events) {
  // An event that matches neither alternative sends nothing.
  if (const auto* agent_event = std::get_if<protocol::AgentEvent>(&event)) {
    forward_agent_event(*agent_event, events);
  } else if (const auto* stop = std::get_if<session::event::OverBudget>(&event)) {
    (void)events.send(ui::OverBudget{stop->cap});
  }
}

ApprovalAnswer ask_through_channel(const session::Question& question, Sender<AgentUiMessage>& requests,
                                   Receiver<ApprovalAnswer>& answers) {
  // A window that is gone cannot answer; the wait below then ends as Deny
  // once the run's answer sender is dropped.
  (void)requests.send(ui::PermissionRequest{question.label});
  return answers.recv().value_or(ApprovalAnswer::Deny);
}

}  // namespace orvek::desktop::conversation
