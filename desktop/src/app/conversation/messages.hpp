#pragma once
// What crosses between the window and the threads that carry a request: the
// agent run's preparation and messages, the user's answer to a permission
// request, and the pieces of a plain chat reply.
#include <cstddef>
#include <cstdint>
#include <filesystem>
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
  std::string contents;  // goes on from byte `offset` of the text shown for `path`
  std::size_t offset = 0;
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
// What the run's thread did before the run, in the order it did it; comes
// before every other message of the run.
struct Prepared {
  std::vector<std::string> attachment_errors;  // shown above the composer, joined
  bool checkpointed = false;                   // the checkpoint's line in the transcript
  std::string checkpoint_failure;              // git's message when no checkpoint could be taken
  std::vector<std::string> notes;              // lines after it (a workflow's starter files)
  std::string status;                          // the status bar's, when not empty
  // The project's files just before the run, for telling what it made.
  std::vector<std::filesystem::path> files_before;
};
// What the whole run spent, at the prices of the model it ran on; comes just
// before its Finished, Paused or Failed.
struct Spent {
  protocol::TokenUsage tokens;
  double cost = 0;
};
}  // namespace ui

// The eleven kinds of the run's reports, in this order, then the budget
// stop, the preparation and what the run spent.
using AgentUiMessage = std::variant<ui::Text, ui::Activity, ui::FileWritten, ui::FilePreview, ui::Usage,
                                    ui::PlanUpdate, ui::Live, ui::Finished, ui::Paused, ui::Failed,
                                    ui::PermissionRequest, ui::OverBudget, ui::Prepared, ui::Spent>;

// The permission prompt's answer: Allow 0, AllowAll 1, Deny 2. A closed
// approval channel counts as Deny.
using ApprovalAnswer = session::Answer;

namespace chat {
// The attachments that could not be read, joined; the reply goes on.
struct Notice {
  std::string text;
};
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

// Perhaps a notice, zero or more deltas, then exactly one Done or Error.
using ChatStreamEvent = std::variant<chat::Delta, chat::Done, chat::Error, chat::Notice>;

}  // namespace orvek::desktop::conversation
