#include "session/run.hpp"

#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "provider/endpoint.hpp"
#include "session/conversations.hpp"

namespace orvek::session {

Result<config::ProviderSettings> usable_provider(const config::Settings& settings) {
  const config::ProviderSettings* entry = config::active_provider_settings(settings);
  if (entry == nullptr) return make_error("No active provider. Configure one in the desktop app's Settings first.");
  if (!provider::is_local_endpoint(entry->base_url) && utf8::trim(config::resolve_api_key(*entry)).empty())
    return make_error("The active provider has no API key.");
  return *entry;
}

Result<RunRequest> prepare_run(SessionState& state, std::string text, const std::atomic<bool>& cancel) {
  state.last_request = text;
  auto provider = usable_provider(state.settings);
  if (!provider) return std::move(provider).take_error();
  RunRequest request;
  request.provider = std::move(provider).value();
  request.model = request.provider.model;
  request.mode = state.surface;
  request.text = std::move(text);
  request.project_root = state.project_root;
  request.cancel = &cancel;
  if (state.surface == agent::AgentMode::Chat) {
    request.max_steps = agent::kChatMaxSteps;
    request.review_before_finish = false;
    request.policy.denied_tools.clear();
    request.policy.denied_patterns = config::default_denied_patterns();
  } else {
    request.max_steps = agent::kAgentMaxSteps;
    request.review_before_finish = true;
    request.policy = config::effective_policy(state.project_root, state.settings.policy);
  }
  return request;
}

agent::RunOutcome run_request_with(const agent::RunServices& services, SessionState& state, RunRequest request,
                                   const RunHooks& hooks) {
  static const std::atomic<bool> never{false};
  const std::atomic<bool>& cancel = request.cancel != nullptr ? *request.cancel : never;
  const bool chat = request.mode == agent::AgentMode::Chat;
  agent::RunServices run_services = services;
  std::vector<agent::AgentMessage> history;
  agent::ToolApproval approve;
  if (chat) {
    history = std::move(state.chat_messages);
    state.chat_messages.clear();
    approve = hooks.ask ? hooks.ask : agent::ToolApproval([](const agent::ToolCall&) { return true; });
  } else {
    history = std::move(state.messages);
    state.messages.clear();
    approve = hooks.ask ? hooks.ask : agent::ToolApproval([](const agent::ToolCall&) { return false; });
    run_services.after_turn = [folder = request.project_root,
                               mode = state.conversation_mode](const std::vector<agent::AgentMessage>& grown) {
      (void)save_conversation(folder, mode, grown);
    };
  }
  const agent::AgentEventSink on_event = hooks.on_event ? hooks.on_event : [](const agent::AgentEvent&) {};
  agent::RunOutcome outcome = agent::run_agent_with(
      run_services,
      agent::RunRequest{.provider = request.provider, .model = request.model, .text = request.text,
                        .project_root = request.project_root, .mode = request.mode, .max_steps = request.max_steps,
                        .review_before_finish = request.review_before_finish, .policy = request.policy,
                        .images = std::move(request.images), .history = std::move(history)},
      cancel, on_event, approve);
  if (chat) {
    state.chat_messages = std::move(outcome.messages);
  } else {
    state.messages = std::move(outcome.messages);
    state.paused = outcome.paused;
  }
  return outcome;
}

agent::RunOutcome run_request(SessionState& state, RunRequest request, const RunHooks& hooks) {
  static const agent::RunServices services = agent::default_run_services();
  return run_request_with(services, state, std::move(request), hooks);
}

void finish_turn(SessionState& state) {
  state.awaiting_answer = ends_with_question(state.last_reply);
  if (state.surface != agent::AgentMode::Chat) (void)save_session_conversation(state);
}

bool ends_with_question(std::string_view reply) {
  const std::string_view trimmed = utf8::trim_end(reply);
  const std::size_t nl = trimmed.rfind('\n');
  const std::string_view last = utf8::trim_end(nl == std::string_view::npos ? trimmed : trimmed.substr(nl + 1));
  return !last.empty() && last.back() == '?';
}

}  // namespace orvek::session
