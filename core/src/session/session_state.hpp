#pragma once
// What a session of either program holds between requests: the folder and
// settings it works with, the surface, the conversations of the work
// surfaces and of Chat, pause, the usage totals. Plain data; the operations
// are in the other files of this folder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "config/settings.hpp"
#include "provider/reply.hpp"

namespace orvek::session {

class FolderPresence;

struct SessionState {
  config::Settings settings;
  std::filesystem::path project_root;
  std::vector<protocol::AgentMessage> messages;       // the Build/Work/Motion conversation, saved
  std::vector<protocol::AgentMessage> chat_messages;  // the Chat surface's, memory only
  std::string last_request;
  std::string last_reply;
  double session_cost = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_tokens = 0;
  std::uint64_t cache_write_tokens = 0;
  bool paused = false;
  bool awaiting_answer = false;
  protocol::AgentMode surface = protocol::AgentMode::Ziru;
  // Which conversation file `messages` belongs to: the last of Build, Work
  // and Motion used (never Chat), so a folder change saves it where it came from.
  protocol::AgentMode conversation_mode = protocol::AgentMode::Ziru;
  // This session's mark in its folder while it is open there (none in tests
  // that never opened one).
  std::shared_ptr<FolderPresence> presence;
};

// Adds one run's spend to the session's totals.
void add_usage(SessionState& state, double dollars, const protocol::TokenUsage& tokens);
// The totals back to zero.
void clear_usage(SessionState& state);

// The totals as one usage record.
protocol::TokenUsage usage_totals(const SessionState& state);

}  // namespace orvek::session
