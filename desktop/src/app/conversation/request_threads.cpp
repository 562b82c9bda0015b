#include "request_threads.hpp"

#include "intel/context.hpp"
#include "intel/index_builder.hpp"
#include "provider/one_shot.hpp"
#include "provider/usage_log.hpp"
#include "run_callbacks.hpp"

namespace orvek::desktop::conversation {

const session::SessionController& desktop_session() {
  static const session::SessionController controller(session::kDesktopFrontEnd);
  return controller;
}

void ConversationHost::start_agent_run(AgentRunJob job, WorkerThreads& workers) {
  workers.start([job = std::move(job)]() mutable { run_agent_thread(desktop_session(), std::move(job)); });
}

void ConversationHost::start_plain_chat(PlainChatJob job, WorkerThreads& workers) {
  workers.start([job = std::move(job)]() mutable { chat_thread(std::move(job)); });
}

void run_agent_thread(const session::SessionController& controller, AgentRunJob job) {
  session::RunPorts ports;
  ports.events = [&job](const session::RunEvent& event) { forward_run_event(event, job.events); };
  ports.questions = [&job](const session::Question& question) {
    return ask_through_channel(question, job.requests, job.answers);
  };
  session::RunEnd end = controller.run(std::move(job.run), ports);
  protocol::RunOutcome& outcome = end.outcome;
  AgentUiMessage last;
  if (outcome.status == protocol::RunStatus::Failed) {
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
  auto index = intel::open_project_index(root);
  if (!index) return prompt;
  const intel::ContextPack pack = intel::rank_context_files(index.value().view(), request, kChatContextBudget,
                                                            intel::PackDetail::IncludedOnly);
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
    const protocol::TokenUsage& usage = result.reply().usage;
    (void)job.sender.send(chat::Done{usage, protocol::TurnCost{job.model, provider::request_cost(job.model, usage)}});
  } else {
    (void)job.sender.send(chat::Error{result.error().text});
  }
}

}  // namespace orvek::desktop::conversation
