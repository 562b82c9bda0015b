#pragma once
// One request of the session turned into an agent run: the run's inputs
// built from the session (provider, model, mode, step cap, self-review,
// attachments, policy, cancel flag), the conversation handed to the run and
// taken back, saved after every model turn, and the session updated after.
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/run_events.hpp"
#include "agent/run_loop.hpp"
#include "base/result.hpp"
#include "config/policy.hpp"
#include "config/provider_settings.hpp"
#include "session/session_state.hpp"

namespace orvek::session {

// What "continue" sends to a paused run.
inline constexpr std::string_view kResumeRequest = "Continue from where you left off.";

struct RunRequest {
  config::ProviderSettings provider;
  std::string model;
  agent::AgentMode mode = agent::AgentMode::Ziru;
  std::string text;
  std::filesystem::path project_root;
  std::uint64_t max_steps = agent::kAgentMaxSteps;
  bool review_before_finish = true;
  std::vector<agent::ImageAttachment> images;
  config::Policy policy;
  const std::atomic<bool>* cancel = nullptr;
};

// What the front end lends a run.
struct RunHooks {
  agent::AgentEventSink on_event;
  // The front end's question for the calls the approval rule asks about. A
  // Chat run only reads and never asks; a work run without it declines.
  agent::ToolApproval ask;
};

// The provider a request runs on, or the text saying why none can.
Result<config::ProviderSettings> usable_provider(const config::Settings& settings);

// Remembers `text` as the last request (so a retry repeats even a refused
// one), then builds the run of the current surface: Chat 24 steps, no
// review, the built-in policy; the others 250 steps with self-review and the
// folder's policy. The error says why no run can start.
Result<RunRequest> prepare_run(SessionState& state, std::string text, const std::atomic<bool>& cancel);

// Runs the request with the surface's conversation and takes the
// conversation back; a work run saves its conversation after every model
// turn, so a killed program loses at most the turn in flight. The outcome's
// messages are moved into the session.
agent::RunOutcome run_request(SessionState& state, RunRequest request, const RunHooks& hooks);
// The same over the given services (tests).
agent::RunOutcome run_request_with(const agent::RunServices& services, SessionState& state, RunRequest request,
                                   const RunHooks& hooks);

// After the front end has shown the outcome and set `last_reply`: notes
// whether the reply asked a question and saves the work conversation.
void finish_turn(SessionState& state);

// Whether the reply's last non-blank line ends with "?".
bool ends_with_question(std::string_view reply);

}  // namespace orvek::session
