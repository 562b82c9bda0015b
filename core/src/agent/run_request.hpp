#pragma once
// What a front end asks of one agent run: who answers, in which project and
// mode, within which limits, and the conversation so far.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/policy.hpp"
#include "config/provider_settings.hpp"
#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"

namespace orvek::agent {

// Step caps of the callers.
inline constexpr std::uint64_t kAgentMaxSteps = 250;
inline constexpr std::uint64_t kChatMaxSteps = 24;

// Members left out of a designated initializer keep these defaults.
struct RunRequest {
  config::ProviderSettings provider{};
  std::string model{};
  std::string text{};  // the user's request
  std::filesystem::path project_root{};
  protocol::AgentMode mode = protocol::AgentMode::Ziru;
  std::uint64_t max_steps = kAgentMaxSteps;
  // Whether the model is asked to review its work once before it finishes.
  bool review_before_finish = false;
  config::Policy policy{};
  std::vector<protocol::ImageAttachment> images{};
  // Comes back as the outcome's `messages` in every ending.
  std::vector<protocol::AgentMessage> history{};
  // 0 for a front end's request; a subagent runs one deeper.
  std::uint64_t depth = 0;
};

}  // namespace orvek::agent
