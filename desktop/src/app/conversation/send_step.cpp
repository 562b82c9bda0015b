#include "send_step.hpp"

#include "base/join.hpp"
#include "base/utf8.hpp"
#include "composer_texts.hpp"
#include "request_threads.hpp"
#include "run_controls.hpp"
#include "session/attachments.hpp"

namespace orvek::desktop::conversation {

namespace {

std::string refusal_notice(const session::Refusal& refusal) {
  switch (refusal.kind) {
    case session::Refusal::Kind::NoProvider:
      return std::string(kNoProviderNotice);
    case session::Refusal::Kind::NoKey:
      return refusal.sign_in_problem.empty() ? std::string(kNoKeyNotice) : refusal.sign_in_problem;
    case session::Refusal::Kind::OverBudget:
    default:
      return "⛔ Over budget — " + budget_text(refusal.cap) + ".";
  }
}

}  // namespace

std::vector<std::string> attachment_file_names(const std::vector<std::filesystem::path>& attachments) {
  std::vector<std::string> names;
  for (const std::filesystem::path& path : attachments) {
    if (!path.has_filename()) continue;
    names.push_back(utf8::decode_lossy(path.filename().string()));
  }
  return names;
}

void send_message(ConversationState& state, ConversationHost& host, const std::function<void()>& after_checkpoint) {
  const std::string text(utf8::trim(state.composer_text));
  if ((text.empty() && state.attachments.empty()) || state.busy) return;

  const config::Settings& settings = host.settings();
  const session::SessionController& controller = desktop_session();
  const session::Spend spent{.conversation = host.conversation_cost(), .today = host.spent_today()};
  session::Admission admission = controller.admit(settings, spent);
  if (const auto* refusal = std::get_if<session::Refusal>(&admission)) {
    state.chat_notice = refusal_notice(*refusal);
    return;
  }
  const session::Admitted& admitted = std::get<session::Admitted>(admission);

  state.chat_notice.clear();
  state.last_request = text;
  state.composer_text.clear();
  const std::vector<std::string> names = attachment_file_names(state.attachments);
  session::ReadAttachments read = session::read_attachments(std::exchange(state.attachments, {}));
  if (!read.errors.empty()) state.chat_notice = join(read.errors, "  ·  ");

  std::string display = text;
  if (!names.empty()) display += "\n📎 " + join(names, ", ");
  state.transcript.push_back({"user", std::move(display)});
  state.busy = true;

  std::string request = session::compose_request(read.documents, text);

  if (!state.agent_mode) {
    std::vector<protocol::ChatMessage> history = state.transcript;
    state.transcript.push_back({"assistant", ""});
    auto [sender, receiver] = make_channel<ChatStreamEvent>();
    host.start_plain_chat(PlainChatJob{.sender = std::move(sender),
                                       .root = project_folder(host),
                                       .request = std::move(request),
                                       .model = admitted.provider.model,
                                       .history = std::move(history),
                                       .provider = admitted.provider,
                                       .with_context = state.chat_with_context},
                          *state.workers);
    state.chat_rx.emplace(std::move(receiver));
    return;
  }

  state.cancel_flag = std::make_shared<std::atomic<bool>>(false);
  session::PreparedRun run = controller.prepare(settings, admitted,
                                                session::SendRequest{.text = std::move(request),
                                                                     .images = std::move(read.images),
                                                                     .mode = host.screen_mode(),
                                                                     .folder = run_folder(host),
                                                                     .history = state.conversation,
                                                                     .spent = spent},
                                                *state.cancel_flag);
  if (run.checkpointed) state.transcript.push_back({"assistant", std::string(kCheckpointNote)});
  if (after_checkpoint) after_checkpoint();
  host.drop_diff_cache();
  state.run_status = std::string(kPlanningStatus);
  state.run_paused = false;
  state.run_started = host.now();
  state.run_start_cost = host.conversation_cost();
  state.last_run_summary.reset();

  auto [answer_tx, answer_rx] = make_channel<ApprovalAnswer>();
  state.approval_tx.emplace(std::move(answer_tx));
  auto [events, receiver] = make_channel<AgentUiMessage>();
  Sender<AgentUiMessage> requests = events;
  Sender<AgentUiMessage> final = events;
  host.start_agent_run(AgentRunJob{.events = std::move(events),
                                   .requests = std::move(requests),
                                   .final = std::move(final),
                                   .answers = std::move(answer_rx),
                                   .run = std::move(run),
                                   .cancel = state.cancel_flag},
                       *state.workers);
  state.agent_rx.emplace(std::move(receiver));

  state.run_start_files.clear();
  state.run_start_files_ready = false;
  host.reload_file_tree(
      RunFileScan{.at_start = true, .folder = project_folder(host), .start_files = {}, .started = {}, .known = {}});
  state.tree_refreshed_at = host.now();
}

}  // namespace orvek::desktop::conversation
