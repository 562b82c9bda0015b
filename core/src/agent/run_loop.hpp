#pragma once
// One agent run: a request turned into model turns and tool calls until the
// model finishes, a limit pauses the run, or the provider fails.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/run_request.hpp"
#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "protocol/run_events.hpp"
#include "base/result.hpp"
#include "config/policy.hpp"
#include "config/provider_settings.hpp"
#include "provider/reply.hpp"
#include "protocol/tool_definition.hpp"
#include "protocol/tool_record.hpp"

namespace orvek::agent {

// The outside services a run calls: default_run_services() gives the real
// ones, tests put in scripted ones so that the loop runs without a network.
struct RunServices {
  // A local model server's own context size, when it reports one.
  std::function<std::optional<std::uint64_t>(const config::ProviderSettings&)> probe_context_window;
  // One model turn over the whole history; may report preview events. The
  // run's cancel flag ends a turn in flight (the request is killed).
  std::function<provider::TurnResult(const config::ProviderSettings& provider, const std::string& model,
                                     const std::string& system, const std::vector<protocol::AgentMessage>& history,
                                     const std::vector<protocol::ToolDefinition>& tools, const protocol::AgentEventSink& on_event,
                                     const std::atomic<bool>& cancel)>
      model_turn;
  // The tools offered to the model for a mode and context window.
  std::function<std::vector<protocol::ToolDefinition>(protocol::AgentMode, std::uint64_t)> tools_for_context;
  // Runs one approved call; failures come back as "error: …" text.
  std::function<std::string(const std::filesystem::path& root, const protocol::ToolCall&, const std::atomic<bool>& cancel)>
      execute_tool;
  // None when the call may run, otherwise the reason it may not.
  std::function<std::optional<std::string>(const config::Policy&, const protocol::ToolCall&)> check_policy;
  // Where a write_file / edit_file path lands inside the project.
  std::function<Result<std::filesystem::path>(const std::filesystem::path& root, std::string_view path)>
      resolve_project_path;
  // The managed service's account key, and the Gmail draft made with it.
  std::function<Result<std::string>()> managed_account_key;
  std::function<Result<protocol::GmailDraftRecord>(const std::string& key, const std::string& to,
                                                   const std::string& subject, const std::string& body)>
      gmail_draft;
  // The tools' records, which say what the loop does around each call;
  // none: the program's own (tools::tool_registry()).
  const protocol::ToolRegistry* tools = nullptr;
  // Told the conversation after every model turn that did not end the run
  // (the top-level run only), so the caller can save it as it grows.
  std::function<void(const std::vector<protocol::AgentMessage>& history)> after_turn;
};

// The services of a real run.
RunServices default_run_services();

// One run over the given services. `cancel` is read at the top of every turn
// and never cleared by the run. The request's `history` comes back as the
// outcome's `messages` in every ending.
protocol::RunOutcome run_agent_with(const RunServices& services, RunRequest request, const std::atomic<bool>& cancel,
                                    const protocol::AgentEventSink& on_event, const protocol::ToolApproval& approve);

// Texts of the run's own endings and refusals.
std::string step_cap_text(std::uint64_t max_steps);
inline constexpr std::string_view kStoppedText =
    "⏹ Stopped at your request. Everything written so far is on disk — click Continue to pick up where this left off.";
inline constexpr std::string_view kDeclinedOutput =
    "error: the user declined to allow this action. Do not retry it; find another approach or ask them what to do.";

// A tool's output as echoed to the transcript: whole up to 1,200 bytes, else
// "…\n" and the last 1,200 bytes (starting on a character boundary).
std::string echo_tail(std::string_view output);
// The output's first line, without a carriage return, cut to 140 characters.
std::string first_output_line(std::string_view output);
// Why a call of a tool the run did not offer is refused (without "error: ").
std::string not_offered_reason(std::string_view name);

}  // namespace orvek::agent
