#pragma once
// What one agent run shares with its caller: the events it reports while it
// works, the callbacks it is lent, and the outcome it hands back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/conversation.hpp"
#include "protocol/plan.hpp"
#include "protocol/token_usage.hpp"

namespace orvek::protocol {

// One unsent message saved in the user's Gmail drafts.
struct GmailDraftRecord {
  std::string id;
  std::string to;
  std::string subject;
  std::string body;
  bool operator==(const GmailDraftRecord&) const = default;
};

// What one turn cost, at the prices of the model it ran on.
struct TurnCost {
  std::string model;
  double dollars = 0;  // 0 for a model without known prices
  bool operator==(const TurnCost&) const = default;
};

namespace event {
// Reply text of a turn, the run's own notices, echoed tool output.
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
// One line of the activity feed.
struct Activity {
  std::string text;
  bool operator==(const Activity&) const = default;
};
// After an approved write_file / edit_file: the path as the call gave it and
// the file read back (empty when it could not be).
struct FileWritten {
  std::string path;
  std::string contents;
  bool operator==(const FileWritten&) const = default;
};
// A file while its write call is still streaming in. Each preview carries
// only what arrived since the one before: `contents` goes on from byte
// `offset` of the text shown for `path`, which is cut there first; 0 starts
// it afresh.
struct FilePreview {
  std::string path;
  std::string contents;
  std::size_t offset = 0;
  bool operator==(const FilePreview&) const = default;
};
struct Usage {
  TokenUsage usage;
  // Filled in by the session, which knows the run's model, before a front end
  // sees the event: every program then records the same figure for the turn.
  std::optional<TurnCost> cost{};
  bool operator==(const Usage&) const = default;
};
struct PlanUpdate {
  Plan plan;
  bool operator==(const PlanUpdate&) const = default;
};
// The tail of the reply streaming in.
struct Streaming {
  std::string text;
  bool operator==(const Streaming&) const = default;
};
struct GmailDraft {
  GmailDraftRecord draft;
  bool operator==(const GmailDraft&) const = default;
};
}  // namespace event

// The eight variants, in this order.
using AgentEvent = std::variant<event::Text, event::Activity, event::FileWritten, event::FilePreview, event::Usage,
                                event::PlanUpdate, event::Streaming, event::GmailDraft>;

// Called synchronously on the run's thread; the sink copies what it keeps.
using AgentEventSink = std::function<void(const AgentEvent&)>;
// Asked once per call (except update_plan and spawn_subagent) after the
// policy let it through: true runs it.
using ToolApproval = std::function<bool(const ToolCall&)>;

enum class RunStatus : std::uint8_t { Completed = 0, Failed = 1 };

struct RunOutcome {
  RunStatus status = RunStatus::Completed;
  std::string text;
  std::vector<AgentMessage> messages;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;
  bool paused = false;
};

}  // namespace orvek::protocol
