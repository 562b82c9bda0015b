#pragma once
// A whole agent run against the loopback model server, as a front end starts
// one: the server's scripted turns drive it, every question is answered yes
// and the events are not looked at.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "agent/run_loop.hpp"
#include "support/model_server.hpp"

namespace orvek::test {

inline protocol::RunOutcome run_scripted(const ModelServer& server, const std::filesystem::path& project_root,
                                         protocol::AgentMode mode, std::string text, std::uint64_t max_steps) {
  const config::ProviderSettings provider{config::ProviderKind::Anthropic, server.base_url(), "test-key",
                                          "test-model"};
  std::atomic<bool> cancel{false};
  return agent::run_agent_with(
      agent::default_run_services(),
      agent::RunRequest{.provider = provider, .model = "test-model", .text = std::move(text),
                        .project_root = project_root, .mode = mode, .max_steps = max_steps},
      cancel, [](const protocol::AgentEvent&) {}, [](const protocol::ToolCall&) { return true; });
}

// Every tool result of a run, in the order the tools answered.
inline std::vector<protocol::ToolResult> tool_results(const protocol::RunOutcome& outcome) {
  std::vector<protocol::ToolResult> results;
  for (const auto& message : outcome.messages) {
    if (const auto* batch = std::get_if<protocol::ToolResults>(&message)) {
      results.insert(results.end(), batch->results.begin(), batch->results.end());
    }
  }
  return results;
}

}  // namespace orvek::test
