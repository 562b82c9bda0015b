/*
 * Turns the composer's content into a request on a worker thread. It asks the controller for
 * admission first, and a refusal ends in a notice with the composer untouched. Once admitted, the
 * user's line is shown, the state is marked busy and a spend record is made, then either a plain
 * chat or an agent run starts. The window keeps the receiving end of the channel, and for an agent
 * also the answer sender and the cancel flag, which later controls use to reach the run.
 */
#include "send_step.hpp"

#include "base/join.hpp"
#include "base/utf8.hpp"
#include "composer_texts.hpp"
#include "request_threads.hpp"
#include "run_controls.hpp"

namespace orvek::desktop::conversation {

namespace {

std::string refusal_notice(const session::Refusal& refusal) {
  switch (refusal.kind) {
    case session::Refusal::Kind::NoProvider:
      return std::string(kNoProviderNotice);
    case session::Refusal::Kind::NoKey:
      // A specific sign-in problem is more useful than the general missing-key text, so it is
      // shown when there is one.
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
    // A path that ends in a separator has no file name, so the result can be shorter than the
    // attachment list.
    if (!path.has_filename()) continue;
    names.push_back(utf8::decode_lossy(path.filename().string()));
  }
  return names;
}

void send_message(ConversationState& state, ConversationHost& host,
                  std::function<void(ui::Prepared&)> after_checkpoint) {
  // A copy, not a view, because composer_text is cleared below while the text is still needed.
  const std::string text(utf8::trim(state.composer_text));
  if ((text.empty() && state.attachments.empty()) || state.busy) return;

  const session::SessionController& controller = desktop_session();
  // Includes what is in flight. The same figures judge the admission and go with an agent run, so
  // both start from one reading.
  const session::Spend spent{.conversation = conversation_cost(state), .today = spent_today(state)};
  session::Admission admission = controller.admit(state.settings, spent);
  if (const auto* refusal = std::get_if<session::Refusal>(&admission)) {
    state.chat_notice = refusal_notice(*refusal);
    return;
  }
  session::Admitted& admitted = std::get<session::Admitted>(admission);

  state.chat_notice.clear();
  state.last_request = text;
  state.composer_text.clear();
  std::vector<std::filesystem::path> attachments = std::exchange(state.attachments, {});
  const std::vector<std::string> names = attachment_file_names(attachments);

  std::string display = text;
  // The attachment names are for the transcript line; the request itself carries the bare text.
  if (!names.empty()) display += "\n📎 " + join(names, ", ");
  state.transcript.push_back({"user", std::move(display)});
  // Set before the thread starts, so a second send returns at the check above until the request
  // ends.
  state.busy = true;
  // A fresh record for each request, tied to the ledger the conversation keeps, so late costs of
  // an abandoned request still reach take_late_spend.
  state.request_spend = std::make_shared<RequestSpend>(RequestSpend{.ledger = state.ledger});

  if (!state.agent_mode) {
    // Copied between the two pushes: the history ends with the user's line and leaves out the
    // empty assistant entry, which is there for pump_chat_events to fill.
    std::vector<protocol::ChatMessage> history = state.transcript;
    state.transcript.push_back({"assistant", ""});
    auto [sender, receiver] = make_channel<ChatStreamEvent>();
    // The fields are evaluated in order, so the model is copied before the provider holding it is
    // moved away.
    host.start_plain_chat(PlainChatJob{.sender = std::move(sender),
                                       .root = project_folder(host),
                                       .request = text,
                                       .attachments = std::move(attachments),
                                       .model = admitted.provider.model,
                                       .history = std::move(history),
                                       .provider = std::move(admitted.provider),
                                       .provider_name = std::move(admitted.name),
                                       .with_context = state.chat_with_context,
                                       .usage_log = project_folder(host),
                                       .spend = state.request_spend},
                          *state.workers);
    state.chat_rx.emplace(std::move(receiver));
    return;
  }

  // A new flag for each run, so one raised to stop an earlier run can't stop this one.
  state.cancel_flag = std::make_shared<std::atomic<bool>>(false);
  state.run_status = std::string(kPlanningStatus);
  state.paused = false;
  state.run_started = host.now();
  // The baseline that record_run_summary subtracts to find this run's cost.
  state.run_start_cost = conversation_cost(state);
  state.last_run_summary.reset();
  state.run_files.clear();
  state.run_home = ConversationState::RunHome{run_folder(host), host.screen_mode()};
  state.run_start_files.clear();
  state.run_start_files_ready = false;

  // Answers travel to the run on a channel of their own, opposite to the messages. Replacing
  // approval_tx ties the prompt to this run.
  auto [answer_tx, answer_rx] = make_channel<ApprovalAnswer>();
  state.approval_tx.emplace(std::move(answer_tx));
  auto [events, receiver] = make_channel<AgentUiMessage>();
  // Events, questions and the closing messages share one channel through three senders, so the
  // window receives them in the order the run's thread sent them.
  Sender<AgentUiMessage> requests = events;
  Sender<AgentUiMessage> final = events;
  // The history here is state.messages, not the transcript a plain chat sends. The cancel flag and
  // the spend record are shared with the state, which is how stop_agent and let_request_go reach
  // the running thread.
  host.start_agent_run(AgentRunJob{.events = std::move(events),
                                   .requests = std::move(requests),
                                   .final = std::move(final),
                                   .answers = std::move(answer_rx),
                                   .settings = state.settings,
                                   .admitted = std::move(admitted),
                                   .send = session::SendRequest{.text = text,
                                                                .attachments = std::move(attachments),
                                                                .mode = host.screen_mode(),
                                                                .folder = run_folder(host),
                                                                .history = state.messages,
                                                                .spent = spent,
                                                                .usage_log = project_folder(host)},
                                   .after_checkpoint = std::move(after_checkpoint),
                                   .list_files = host.file_lister(),
                                   .project = project_folder(host),
                                   .folder_git = state.folder_git,
                                   .cancel = state.cancel_flag,
                                   .spend = state.request_spend},
                       *state.workers);
  state.agent_rx.emplace(std::move(receiver));
  host.request_tree_reload();
}

}  // namespace orvek::desktop::conversation
