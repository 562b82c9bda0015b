#pragma once
// What crosses between the window and the threads that carry a request: the
// agent run's messages, the user's answer to a permission request, and the
// pieces of a plain chat reply.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "channel.hpp"
#include "protocol/conversation.hpp"
#include "protocol/plan.hpp"
#include "protocol/run_events.hpp"
#include "protocol/token_usage.hpp"
#include "session/approval.hpp"
#include "session/budget.hpp"

namespace orvek::desktop::conversation {

namespace ui {
struct Text {
  std::string text;
};
struct Activity {
  std::string line;
};
struct FileWritten {
  std::string path;
  std::string contents;
};
struct FilePreview {
  std::string path;
  std::string contents;
};
struct Usage {
  protocol::TokenUsage usage;
  std::optional<protocol::TurnCost> cost{};  // as the session priced the turn
};
struct PlanUpdate {
  protocol::Plan plan;
};
struct Live {
  std::string text;
};
struct Finished {
  std::string text;
  std::vector<protocol::AgentMessage> conversation;
};
struct Paused {
  std::string text;
  std::vector<protocol::AgentMessage> conversation;
};
struct Failed {
  std::string error;
  std::vector<protocol::AgentMessage> conversation;
};
struct PermissionRequest {
  std::string label;
};
// The session stopped the run at a budget cap; the run's end no longer
// reaches the window.
struct OverBudget {
  session::CapReached cap;
};
}  // namespace ui

// The eleven kinds of the run's reports, in this order, then the budget stop.
using AgentUiMessage = std::variant<ui::Text, ui::Activity, ui::FileWritten, ui::FilePreview, ui::Usage,
                                    ui::PlanUpdate, ui::Live, ui::Finished, ui::Paused, ui::Failed,
                                    ui::PermissionRequest, ui::OverBudget>;

// The permission prompt's answer: Allow 0, AllowAll 1, Deny 2. A closed
// approval channel counts as Deny.
using ApprovalAnswer = session::Answer;

namespace chat {
struct Delta {
  std::string text;
};
struct Done {
  protocol::TokenUsage usage;
  std::optional<protocol::TurnCost> cost{};  // at the model the reply came from
};
struct Error {
  std::string text;
};
}  // namespace chat

// Zero or more deltas, then exactly one Done or Error.
using ChatStreamEvent = std::variant<chat::Delta, chat::Done, chat::Error>;

}  // namespace orvek::desktop::conversation
