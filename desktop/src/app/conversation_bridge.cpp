#include "app/conversation_bridge.hpp"

#include "app/attach.hpp"
#include "app/composer_choices.hpp"
#include "app/context_windows.hpp"
#include "app/created_files.hpp"
#include "app/conversation/composer_actions.hpp"
#include "app/conversation/event_pump.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/conversation/send_step.hpp"
#include "app/editor_format.hpp"
#include "app/job_runner.hpp"
#include "app/editor_tabs.hpp"
#include "app/project.hpp"
#include "app/read_aloud.hpp"
#include "app/review.hpp"
#include "app/run_tab.hpp"
#include "platform/left_behind.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

std::string AppConversationHost::project_path() const { return app_.project.opened; }
std::string AppConversationHost::work_folder() const { return app_.work.folder; }
protocol::AgentMode AppConversationHost::screen_mode() const { return desktop::screen_mode(app_.layout.screen); }
void AppConversationHost::save_mode_session() { desktop::save_mode_session(app_); }
void AppConversationHost::save_new_conversation() {
  desktop::save_mode_session(app_, session::EmptyConversation::Replace);
}
void AppConversationHost::set_status(std::string text) { app_.project.status = std::move(text); }

void AppConversationHost::reload_file_tree(conversation::RunFileScan scan) {
  spawn_run_tree_reload(app_, std::move(scan));
}

void AppConversationHost::request_tree_reload() { spawn_tree_reload(app_); }

conversation::FileLister AppConversationHost::file_lister() const {
  return [root = trimmed_project(app_)](const stdfs::path& base) -> std::vector<conversation::TreeFile> {
    auto tree = load_file_tree(root);
    if (!tree.ok()) return {};
    return tree_files_below(tree->root, base);
  };
}

void AppConversationHost::drop_diff_cache() { mark_review_stale(app_); }

void AppConversationHost::reload_unedited_files() { reload_clean_tabs(app_); }

void connect_request_wake(App& app) {
  if (!app.hooks.wake) return;
  {
    std::lock_guard lock(app.conversation.ledger->mu);
    app.conversation.ledger->wake = app.hooks.wake;
  }
  if (app.conversation.agent_rx) app.conversation.agent_rx->set_wake(app.hooks.wake);
  if (app.conversation.chat_rx) app.conversation.chat_rx->set_wake(app.hooks.wake);
  // The start folder's created files and its conversation are read from
  // before the window is.
  const bool reading_created = app.project.created_read && app.project.created_read->read.busy();
  if (reading_created) app.project.created_read->read.set_wake(app.hooks.wake);
  bool jobs_running = false;
  for (JobLine& line : app.jobs.lines) {
    if (!line.running) continue;
    line.running->set_wake(app.hooks.wake);
    jobs_running = true;
  }
  if (app.conversation.agent_rx || app.conversation.chat_rx || reading_created || jobs_running) app.hooks.wake();
}

void send_message_from_app(App& app) { send_message_from_app(app, {}); }

void send_message_from_app(App& app, std::function<void(conversation::ui::Prepared&)> after_checkpoint) {
  // The message would go without what was said before it, and its save
  // would replace the stored conversation: the composer keeps it.
  if (app.jobs.conversation_load) {
    app.project.status = kConversationStillLoading;
    return;
  }
  AppConversationHost host(app);
  conversation::send_message(app.conversation, host, std::move(after_checkpoint));
  connect_request_wake(app);
}

void drain_agent_run(App& app, Repaint&) {
  conversation::take_late_spend(app.conversation);
  if (!app.conversation.agent_rx) return;
  AppConversationHost host(app);
  // Never a timed look again: the run's channel wakes the window when it
  // sends, and the permission prompt's answer knocks for what queued behind
  // the question.
  conversation::pump_agent_events(app.conversation, host);
  // The apps the run started (`start_app`, `run_background`) are in the
  // Run tab's list once it has ended, without a Refresh.
  if (!app.conversation.agent_rx) refresh_running_apps(app);
}

void drain_chat_run(App& app, Repaint&) {
  if (!app.conversation.chat_rx) return;
  AppConversationHost host(app);
  conversation::pump_chat_events(app.conversation, host);
}

bool close_requests(App& app, std::chrono::milliseconds limit) {
  conversation::finish_agent_run(app.conversation);
  // Every job stops, and with it every program it started, process trees
  // and all (Verify, the affected tests, the Diff tab's git, the export).
  cancel_all_jobs(app);
  app.conversation.chat_rx.reset();
  cancel_format(app);
  // The close has asked about saves that fail (see window_close.hpp); what
  // still fails here was let go by the user's "Close anyway".
  (void)finish_saves(app);
  const bool joined = app.conversation.workers->join_for(limit);
  // What the runs' commands left running in the background (`sleep 600 &`)
  // ends with the window, as it does with the console; the apps of the Run
  // tab's list outlive it.
  platform::end_left_behind();
  return joined;
}

void new_chat_from_app(App& app) {
  if (app.conversation.chat_rx) {
    // The bar asks one thing at a time; the question already there comes first.
    if (switch_pending(app)) {
      app.project.status = "Answer the question above first — the reply goes on meanwhile.";
    } else {
      app.project.pending_new_chat = true;
    }
    return;
  }
  confirmed_new_chat(app);
}

void confirmed_new_chat(App& app) {
  app.project.pending_new_chat = false;
  forget_created_files_load(app);
  // The conversation still being read is not taken up after all.
  app.jobs.conversation_load.reset();
  ++app.jobs.conversation_loads;
  AppConversationHost host(app);
  conversation::new_chat(app.conversation, host);
}

void stop_from_app(App& app) {
  AppConversationHost host(app);
  conversation::stop_clicked(app.conversation, host);
}

void continue_from_app(App& app) {
  if (app.jobs.conversation_load) {
    app.project.status = kConversationStillLoading;
    return;
  }
  AppConversationHost host(app);
  conversation::continue_clicked(app.conversation, host);
  connect_request_wake(app);
}

void AppTranscriptActions::edit(const std::string& content) {
  AppConversationHost host(app_);
  conversation::carry_out_transcript_requests(
      app_.conversation, host, {.read_aloud = std::nullopt, .edit = content, .send_again = std::nullopt}, nullptr);
}

void AppTranscriptActions::send_again(const std::string& content) {
  AppConversationHost host(app_);
  conversation::carry_out_transcript_requests(
      app_.conversation, host, {.read_aloud = std::nullopt, .edit = std::nullopt, .send_again = content}, nullptr);
  connect_request_wake(app_);
}

void AppTranscriptActions::read_aloud(const std::string& content, SpeechReader& reader) {
  AppConversationHost host(app_);
  conversation::carry_out_transcript_requests(
      app_.conversation, host, {.read_aloud = content, .edit = std::nullopt, .send_again = std::nullopt}, &reader);
}

std::unique_ptr<SpeechReader> AppTranscriptActions::make_reader() { return std::make_unique<SpeechReader>(app_.hooks.wake); }

void AppComposerActions::send() {
  if (app_.hooks.send_message) app_.hooks.send_message(app_);
}

void AppComposerActions::retry() {
  AppConversationHost host(app_);
  conversation::retry_last_request(app_.conversation, host);
  connect_request_wake(app_);
}

void AppComposerActions::choose_provider(const std::string& name) { desktop::choose_provider(app_, name); }

void AppComposerActions::choose_model(const std::string& id) {
  app_.context_windows.probed.clear();
  desktop::choose_model(app_, id);
}

void AppComposerActions::attach(const std::filesystem::path& path) { attach_path(app_, path); }

std::uint64_t AppComposerActions::context_window() {
  const config::ProviderSettings* entry = active_provider(app_);
  if (!entry) return 0;
  // A local server is asked off the window's thread; its answer wakes the window.
  return known_context_window(app_, *entry);
}

std::string AppComposerActions::run_folder() {
  AppConversationHost host(app_);
  return conversation::run_folder(host).string();
}

}  // namespace orvek::desktop
