#pragma once
// Questions in: what a run asks the user before a tool call, the answers,
// and the approval state of one run — the ask-permission switch as it was
// when the request was sent, and "all this run" once the user gave it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "protocol/conversation.hpp"

namespace orvek::session {

enum class Answer : std::uint8_t { Allow = 0, AllowAll = 1, Deny = 2 };

struct Question {
  protocol::ToolCall call;
  std::string label;        // the call's one-line activity label, as the user sees it
  bool all_covers = false;  // whether AllowAll also covers the rest of the run
};

// Asks the user and waits for the answer. A port that cannot ask (the input
// ended, the window is gone) answers Deny.
using QuestionPort = std::function<Answer(const Question&)>;

class RunApproval {
 public:
  // Without a port every question is answered Deny.
  RunApproval(std::filesystem::path root, bool ask_permission, QuestionPort ask);

  // Whether the call may run. Calls the approval rule does not ask about run
  // at once; the others are put to the port.
  bool approve(const protocol::ToolCall& call);

  // Whether the user answered "all this run".
  bool allows_all() const { return allow_all_; }

 private:
  std::filesystem::path root_;
  bool ask_permission_;
  bool allow_all_ = false;
  QuestionPort ask_;
};

}  // namespace orvek::session
