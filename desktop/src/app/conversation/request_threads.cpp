/*
 * Carries a request on a worker thread, from its preparation to its closing message. An agent run
 * is prepared, run through the shared session controller with its events and questions crossing
 * the job's channels, and closed with its spending and one last message. A plain chat builds a
 * system prompt, streams the reply piece by piece and closes with its total or an error. Both pass
 * their total through send_total, which shares a lock with the window, so the cost is either sent
 * or booked in the ledger.
 */
#include "request_threads.hpp"

#include "base/join.hpp"
#include "intel/context.hpp"
#include "intel/index_builder.hpp"
#include "run_callbacks.hpp"
#include "session/attachments.hpp"

namespace orvek::desktop::conversation {

// A function-local static is built on the first call, even when several threads arrive together,
// and the window's admission and the request threads then share the one const controller.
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

namespace {

// Sends a request's total unless the window let the request go; then what
// the window had not counted of it goes into the ledger instead.
template <class Send>
void send_total(RequestSpend* spend, double total, Send send) {
  // With no spend record there is no ledger to settle with, so the total is simply sent.
  if (spend == nullptr) {
    send();
    return;
  }
  // The lock is held across the send as well as the check. let_request_go drains the channel and
  // sets let_go under the same lock, so a total is either already queued for it to find or booked
  // as late here. With 0.30 counted and a total of 0.50, late grows by 0.20.
  std::lock_guard lock(spend->ledger->mu);
  if (spend->let_go) {
    spend->ledger->late += total - spend->counted;
    if (spend->ledger->wake) spend->ledger->wake();
    return;
  }
  send();
}

}  // namespace

session::PreparedRun prepare_agent_run(const session::SessionController& controller, AgentRunJob& job) {
  ui::Prepared shown;
  session::PreparedRun run;
  {
    // Declared outside the `if` so that the lock, when the job has one, lasts through both the
    // preparation and the hook. It is released before the files are listed.
    std::unique_lock<std::mutex> git;
    if (job.folder_git) git = std::unique_lock(*job.folder_git);
    run = controller.prepare(job.settings, job.admitted, std::move(job.send), *job.cancel);
    shown.attachment_errors = run.attachment_errors;
    shown.checkpointed = run.checkpointed;
    shown.checkpoint_failure = run.checkpoint_failure;
    if (job.after_checkpoint) job.after_checkpoint(shown);
  }
  // Listed after the hook, so files the hook made count as present before the run.
  if (job.list_files) {
    for (const TreeFile& file : job.list_files(job.project)) shown.files_before.push_back(file.full_path);
  }
  (void)job.events.send(std::move(shown));
  return run;
}

void run_agent_thread(const session::SessionController& controller, AgentRunJob job) {
  session::PreparedRun run = prepare_agent_run(controller, job);
  session::RunPorts ports;
  // The ports hold the job by reference; it is this function's own parameter and outlives the run
  // call below.
  ports.events = [&job](const session::RunEvent& event) { forward_run_event(event, job.events); };
  ports.questions = [&job](const session::Question& question) {
    return ask_through_channel(question, job.requests, job.answers);
  };
  session::RunEnd end = controller.run(std::move(run), ports);
  // Goes out before the last message, on the same sender, so the window reads the cost before it
  // learns that the run has ended.
  send_total(job.spend.get(), end.cost, [&] { (void)job.final.send(ui::Spent{end.tokens, end.cost}); });
  protocol::RunOutcome& outcome = end.outcome;
  AgentUiMessage last;
  // Failed is tested first, so a failed outcome is reported as Failed even if it is also marked
  // paused.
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
  // Project context is optional: an index that can't be opened, or a ranking that includes no
  // file, leaves the plain prompt and the chat goes on.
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
  std::string request = std::move(job.request);
  if (!job.attachments.empty()) {
    // The images are not sent: the model sees the conversation as the
    // transcript shows it. Documents only help choose the project's files.
    session::ReadAttachments read = session::read_attachments(job.attachments);
    if (!read.errors.empty()) (void)job.sender.send(chat::Notice{join(read.errors, "  ·  ")});
    request = session::compose_request(read.documents, request);
  }
  session::Admitted admitted{std::move(job.provider_name), std::move(job.provider)};
  // Set after the provider has been moved in, so the job's model replaces whatever the provider
  // carried.
  admitted.provider.model = std::move(job.model);
  session::ReplyRequest reply{.system = chat_system_prompt(job.root, request, job.with_context),
                              .history = std::move(job.history),
                              .max_tokens = kChatMaxTokens,
                              .usage_log = std::move(job.usage_log)};
  const session::RunEnd end = desktop_session().reply(admitted, std::move(reply), [&job](std::string_view piece) {
    (void)job.sender.send(chat::Delta{std::string(piece)});
  });
  if (end.outcome.status == protocol::RunStatus::Failed) {
    (void)job.sender.send(chat::Error{end.outcome.text});
  } else {
    send_total(job.spend.get(), end.cost,
               [&] { (void)job.sender.send(chat::Done{end.tokens, protocol::TurnCost{end.model, end.cost}}); });
  }
}

}  // namespace orvek::desktop::conversation
