#include "request_threads.hpp"

#include <thread>

#include "intel/context.hpp"
#include "intel/index_builder.hpp"
#include "provider/one_shot.hpp"
#include "run_callbacks.hpp"
#include "session/conversations.hpp"

namespace orvek::desktop::conversation {

void ConversationHost::start_agent_run(AgentRunJob job) { std::thread(run_agent_thread, std::move(job)).detach(); }

void ConversationHost::start_plain_chat(PlainChatJob job) { std::thread(chat_thread, std::move(job)).detach(); }

void run_agent_thread(AgentRunJob job) {
  static const agent::RunServices services = agent::default_run_services();
  run_agent_thread_with(services, std::move(job));
}

void run_agent_thread_with(const agent::RunServices& services, AgentRunJob job) {
  ApprovalState approval{.root = job.root, .ask_permission = job.ask_permission};
  const agent::AgentEventSink on_event = [&job](const agent::AgentEvent& event) {
    forward_agent_event(event, job.events);
  };
  const agent::ToolApproval approve = [&](const agent::ToolCall& call) {
    return ask_tool_approval(approval, job.requests, job.answers, call);
  };
  agent::RunServices run_services = services;
  // As in the console, the conversation is saved after every model turn so a
  // killed program loses at most the turn in flight; a run the window has let
  // go (New chat) never writes its conversation back.
  if (!job.root.empty()) {
    run_services.after_turn = [root = job.root, mode = job.mode,
                               cancel = job.cancel](const std::vector<agent::AgentMessage>& grown) {
      if (!cancel->load()) (void)session::save_conversation(root, mode, grown);
    };
  }
  agent::RunOutcome outcome = agent::run_agent_with(
      run_services,
      agent::RunRequest{.provider = job.provider,
                        .model = job.model,
                        .text = job.request,
                        .project_root = job.root,
                        .mode = job.mode,
                        .max_steps = agent::kAgentMaxSteps,
                        .review_before_finish = true,
                        .policy = job.policy,
                        .images = std::move(job.images),
                        .history = std::move(job.history),
                        .depth = 0},
      *job.cancel, on_event, approve);
  AgentUiMessage last;
  if (outcome.status == agent::RunStatus::Failed) {
    last = ui::Failed{std::move(outcome.text), std::move(outcome.messages)};
  } else if (outcome.paused) {
    last = ui::Paused{std::move(outcome.text), std::move(outcome.messages)};
  } else {
    last = ui::Finished{std::move(outcome.text), std::move(outcome.messages)};
  }
  (void)job.final.send(std::move(last));
}

std::string chat_system_prompt(const std::filesystem::path& root, std::string_view request, bool with_context) {
  std::string prompt(kChatSystemPrompt);
  if (!with_context || root.empty()) return prompt;
  auto index = intel::build_project_index(root);
  if (!index) return prompt;
  const intel::ContextPack pack = intel::rank_context_files(index.value(), request, kChatContextBudget);
  if (pack.included.empty()) return prompt;
  prompt += "\n\nThe following files from the user's project are the most relevant to their message. Use them as "
            "ground truth.\n\n";
  prompt += intel::render_context_files(index.value().root, pack);
  return prompt;
}

void chat_thread(PlainChatJob job) {
  provider::ChatRequest request{.model = job.model,
                                .messages = std::move(job.history),
                                .system = chat_system_prompt(job.root, job.request, job.with_context),
                                .max_tokens = kChatMaxTokens};
  const provider::ProviderChoice choice{.base_url = job.provider.base_url,
                                        .api_key = job.provider.api_key,
                                        .kind = job.provider.kind,
                                        .model = job.model};
  provider::CompletionOptions options;
  options.on_piece = [&job](const provider::StreamDelta& piece) {
    if (piece.kind == provider::StreamDelta::Kind::Text && !piece.text.empty()) {
      (void)job.sender.send(chat::Delta{std::string(piece.text)});
    }
  };
  provider::TurnResult result = provider::stream_completion(choice, request, options);
  if (result.ok()) {
    (void)job.sender.send(chat::Done{result.reply().usage});
  } else {
    (void)job.sender.send(chat::Error{result.error().text});
  }
}

}  // namespace orvek::desktop::conversation
