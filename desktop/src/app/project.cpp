#include "app/project.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <system_error>

#include "agent/compaction.hpp"
#include "agent/plan.hpp"
#include "agent/run_loop.hpp"
#include "session/conversations.hpp"
#include "session/folder.hpp"
#include "session/notices.hpp"
#include "session/session_files.hpp"
#include "session/presence.hpp"
#include "session/surfaces.hpp"
#include "app/workflows_screen.hpp"
#include "app/account_panel.hpp"
#include "app/conversation/composer_actions.hpp"
#include "app/conversation/event_pump.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/conversation_bridge.hpp"
#include "app/created_files.hpp"
#include "app/dialogs.hpp"
#include "app/drains.hpp"
#include "app/editor_tabs.hpp"
#include "app/explorer.hpp"
#include "app/jobs.hpp"
#include "app/project_files.hpp"
#include "app/review.hpp"
#include "app/settings_store.hpp"
#include "app/usage_view.hpp"
#include "app/window_close.hpp"
#include "app/work_view.hpp"
#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "files/explorer.hpp"
#include "platform/left_behind.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

// The session's conversation belongs to the folder and mode of the screen,
// and its mark moves with it, so a console session in the same folder
// learns of this one and this one of it.
void point_session(App& app, const stdfs::path& folder, protocol::AgentMode mode) {
  if (app.conversation.project_root != folder) {
    app.conversation.project_root = folder;
    // A folder that is not there yet is not made by marking it: the screen
    // says it is missing, and the user chooses.
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec)) {
      app.conversation.presence.reset();
    } else if (session::mark_folder(app.conversation)) {
      app.project.status = session::another_session_text();
    }
  }
  if (app.conversation.conversation_mode != mode) (void)session::switch_surface(app.conversation, mode);
}

// The save of `file` that has not reached the disk yet, newest first.
const PendingSave* waiting_save(const App& app, const stdfs::path& file) {
  for (auto it = app.jobs.saves.rbegin(); it != app.jobs.saves.rend(); ++it) {
    if ((*it)->file == file) return it->get();
  }
  return nullptr;
}

// Queues the save of the conversation held; `leaving` hands it over whole
// (what is shown next replaces it) rather than copying it.
void queue_save(App& app, session::EmptyConversation empty, bool leaving);

// The stored conversation of the session's folder and mode, with what the
// window shows of it. A save of it still on its way is taken as it is; the
// file is read as a job (it may hold tens of megabytes), and until it lands
// the window shows an empty conversation that is neither saved nor sent on.
void load_session_here(App& app) {
  // The last run's card belongs to the conversation it ended in.
  app.conversation.last_run_summary.reset();
  const stdfs::path root = app.conversation.project_root;
  const protocol::AgentMode mode = app.conversation.conversation_mode;
  const stdfs::path file = session::session_file_path(root, mode);
  ++app.jobs.conversation_loads;
  if (const PendingSave* waiting = waiting_save(app, file)) {
    app.jobs.conversation_load.reset();
    app.conversation.messages = waiting->state.messages;
    app.conversation.messages_size.reset();
    app.conversation.transcript = waiting->view.transcript;
    load_created_files(app, waiting->view.created_files);
    return;
  }
  app.conversation.messages.clear();
  app.conversation.transcript.clear();
  load_created_files(app, {});
  app.jobs.conversation_load = file;
  start_job(app, JobKind::Conversation,
            [root, mode, file, serial = app.jobs.conversation_loads](const JobContext&) -> ApplyStep {
              protocol::AgentSession stored = session::load_session(root, mode);
              // Measured here: the context line would measure it on the window's thread.
              const std::uint64_t size = agent::estimate_history_size(stored.messages);
              return [file, serial, size, stored = std::move(stored)](App& a) mutable {
                // Another folder or screen was shown since, or a new chat begun.
                if (a.jobs.conversation_loads != serial || a.jobs.conversation_load != file) return;
                a.jobs.conversation_load.reset();
                a.conversation.messages = std::move(stored.messages);
                conversation::note_messages_size(a.conversation, size);
                a.conversation.transcript = std::move(stored.transcript);
                load_created_files(a, std::move(stored.created_files));
              };
            });
}

void reset_conversation_usage(App& app) {
  session::clear_usage(app.conversation);
  app.conversation.run_tokens = {};
  app.conversation.run_cost = 0;
  // The "last" figures are the turn of the conversation left.
  app.conversation.last_usage = {};
}

std::optional<protocol::Plan> plan_with_steps(const stdfs::path& folder) {
  protocol::Plan plan = agent::load_plan(folder);
  if (plan.steps.empty()) return std::nullopt;
  return plan;
}

// What the status line says of a state folder that cannot be written; empty
// when it can.
std::string state_folder_note(const stdfs::path& folder) {
  const auto refused = config::state_dir_refusal(folder);
  if (!refused) return {};
  return utf8::decode_lossy(*refused) + " — until then nothing of this folder's work is saved.";
}

bool is_existing_folder(const std::string& text) {
  std::error_code ec;
  return !text.empty() && stdfs::is_directory(text, ec) && !ec;
}

}  // namespace

protocol::AgentMode screen_mode(Screen screen) {
  switch (screen) {
    case Screen::Work: return protocol::AgentMode::Work;
    case Screen::Motion: return protocol::AgentMode::Motion;
    default: return protocol::AgentMode::Ziru;
  }
}

stdfs::path screen_folder(const App& app) {
  if (app.layout.screen == Screen::Work) return stdfs::path(std::string(utf8::trim(app.work.folder)));
  return stdfs::path(trimmed_project(app));
}

std::uint64_t utc_day_start(std::int64_t now_seconds) {
  if (now_seconds < 0) return 0;
  return static_cast<std::uint64_t>(now_seconds) / 86'400 * 86'400;
}

double spent_since(const std::vector<provider::UsageRecord>& records, std::uint64_t start) {
  double sum = 0;
  for (const auto& r : records) {
    if (r.ts >= start) sum += r.cost;
  }
  return sum;
}

namespace {

void enter_motion_now(App& app);
void show_screen_now(App& app, Screen screen);

// A paused run's Continue belongs to this window's conversation and is not
// stored: a conversation taken up again (another project or screen, a new
// start) offers none, so what is stored of a paused one says what the user
// can do instead. The window goes on showing the run's own words with its
// Continue.
void word_a_paused_run_for_storing(const conversation::ConversationState& conversation,
                                   std::vector<protocol::ChatMessage>& stored) {
  if (!conversation.paused) return;
  if (!stored.empty() && stored.back().role == "assistant" && stored.back().content == agent::kStoppedText) {
    stored.back().content = kStoppedRunLeft;
  } else {
    stored.push_back({"assistant", kPausedRunLeft});
  }
}

// The pointer at the Diff tab after a run holds only where that tab is.
void leave_the_diff_tab_pointer(App& app) {
  if (app.project.status == conversation::kFinishedReviewStatus) app.project.status.clear();
}

}  // namespace

void open_project(App& app, const stdfs::path& path, Screen on) {
  abandon_project_jobs(app);
  end_what_the_project_left(app);
  // What was said in the folder being left is stored there first (an empty
  // conversation is not written over what the folder has stored).
  queue_save(app, session::EmptyConversation::KeepStored, true);
  app.project.path = utf8::decode_lossy(path.string());
  app.project.opened = app.project.path;
  ++app.project.generation;
  reset_editor(app.editor);
  app.project.explorer_selection.reset();
  app.project.problems.clear();
  app.project.problems_failure.clear();
  // The review, its questions and its last message belong to the folder
  // being left, and so do the explorer's questions.
  mark_review_stale(app);
  close_review_questions(app);
  close_explorer_questions(app);
  app.review.message.clear();
  app.review.checkpoints.clear();
  app.project.output_text.clear();
  app.project.context_query.clear();
  app.layout.central_tab = CentralTab::Editor;
  app.project.pending_project.reset();
  app.project.pending_stops_verify = false;
  app.project.switch_after_run.reset();
  app.project.pending_screen.reset();
  app.project.screen_after_run.reset();
  app.project.pending_work_folder.reset();
  app.project.work_folder_after_run.reset();
  app.project.pending_new_chat = false;

  config::push_recent(app.conversation.settings.recent_projects, path);
  (void)save_app_settings(app);

  app.project.status.clear();
  point_session(app, path, on == Screen::Motion ? protocol::AgentMode::Motion : screen_mode(app.layout.screen));
  const std::string marked = app.project.status;
  load_session_here(app);
  app.conversation.chat_notice.clear();
  // Continue would go on with the run of the project left, in this one.
  app.conversation.paused = false;
  reset_conversation_usage(app);

  // Today's spending follows when the usage log has been read.
  app.conversation.spent_today = 0;
  refresh_usage(app);
  load_linked_repos(app, path);
  app.conversation.plan = plan_with_steps(path);
  app.layout.screen = Screen::Ziru;
  tell_state_folder_refusal(app, path);
  spawn_tree_reload(app);
  // Another session's line stays in view: the tree's "Loaded" line does not
  // replace it.
  if (!marked.empty()) app.project.status = marked;
  if (on == Screen::Motion) enter_motion_now(app);
}

void end_what_the_project_left(App& app) {
  if (trimmed_project(app).empty()) return;
  // What the runs' commands left running (`sleep 600 &`) ends with the
  // project; the apps of the Run tab's list are not among them and keep
  // running until their Stop. The end waits for the programs to go: off the
  // window's thread.
  start_job(app, JobKind::Ending, [](const JobContext&) -> ApplyStep {
    platform::end_left_behind();
    return {};
  });
}

void tell_state_folder_refusal(App& app, const stdfs::path& folder) {
  if (std::string note = state_folder_note(folder); !note.empty()) app.project.status = std::move(note);
}

void request_open_project(App& app, const stdfs::path& path, Screen on) {
  if (same_path(path, stdfs::path(trimmed_project(app)))) {
    reload_project(app);
    if (on != Screen::Ziru) request_screen(app, on);
    return;
  }
  // A Verify's commands may run for minutes: it is not ended unasked, and
  // the project field never names a project the window does not show.
  const bool verifying = verify_in_flight(app);
  if (unsaved_tabs(app).empty() && !app.conversation.busy && !verifying) {
    open_project(app, path, on);
    return;
  }
  app.project.pending_project = path;
  app.project.pending_stops_verify = verifying;
  if (on == Screen::Ziru) return;
  // The screen shows at once while only unsaved tabs wait for the answer,
  // and again once the project opens; a run in flight keeps it too.
  if (!app.conversation.busy) show_screen_now(app, on);
  app.project.pending_screen = on;
}

void reload_project(App& app) {
  app.project.pending_project.reset();
  app.project.pending_stops_verify = false;
  const stdfs::path root(trimmed_project(app));
  app.project.path = utf8::decode_lossy(root.string());
  load_linked_repos(app, root);
  mark_review_stale(app);
  tell_state_folder_refusal(app, root);
  spawn_tree_reload(app);
}

void load_project_field(App& app) { request_open_project(app, stdfs::path(std::string(utf8::trim(app.project.path)))); }

bool switch_pending(const App& app) {
  return app.project.pending_project || app.project.pending_screen || app.project.pending_work_folder ||
         app.project.pending_new_chat || app.project.pending_close;
}

void save_and_switch(App& app) {
  if (!switch_pending(app)) return;
  // A failed save keeps the project and the bar, so the text is not lost
  // behind a message nobody can read any more.
  if (!save_all_tabs(app)) return;
  discard_and_switch(app);
}

void discard_and_switch(App& app) {
  if (!switch_pending(app)) return;
  if (app.project.pending_close) {
    app.project.pending_close = false;
    if (stop_run_for_close(app)) {
      app.project.close_ready = true;
    } else {
      app.project.close_after_run = true;
    }
    return;
  }
  if (app.project.pending_new_chat) {
    // The reply is let go with the conversation it was part of.
    confirmed_new_chat(app);
    return;
  }
  std::optional<stdfs::path> target = std::move(app.project.pending_project);
  std::optional<Screen> screen = std::move(app.project.pending_screen);
  std::optional<std::string> work_folder = std::move(app.project.pending_work_folder);
  app.project.pending_project.reset();
  app.project.pending_stops_verify = false;
  app.project.pending_screen.reset();
  app.project.pending_work_folder.reset();
  if (app.conversation.busy) {
    stop_from_app(app);
    if (app.conversation.busy) {
      app.project.switch_after_run = std::move(target);
      app.project.screen_after_run = screen;
      app.project.work_folder_after_run = std::move(work_folder);
      app.project.status = app.project.switch_after_run        ? "Stopping the run — the project switches when it has ended."
                           : app.project.work_folder_after_run ? "Stopping the run — the Work folder changes when it has ended."
                                                               : "Stopping the run — the screen changes when it has ended.";
      return;
    }
  }
  if (work_folder) set_work_folder(app, *work_folder);
  if (target) {
    open_project(app, *target, screen == Screen::Motion ? Screen::Motion : Screen::Ziru);
    if (screen == Screen::Motion) return;
  }
  if (screen) show_screen_now(app, *screen);
}

void follow_switch_after_run(App& app) {
  if (app.project.close_after_run && !app.conversation.busy) {
    // Its end queued the run's save; the close waits for it.
    app.project.close_after_run = false;
    app.project.close_ready = true;
    return;
  }
  if ((!app.project.switch_after_run && !app.project.screen_after_run && !app.project.work_folder_after_run) ||
      app.conversation.busy)
    return;
  std::optional<stdfs::path> target = std::move(app.project.switch_after_run);
  std::optional<Screen> screen = std::move(app.project.screen_after_run);
  std::optional<std::string> work_folder = std::move(app.project.work_folder_after_run);
  app.project.switch_after_run.reset();
  app.project.screen_after_run.reset();
  app.project.work_folder_after_run.reset();
  if (work_folder) set_work_folder(app, *work_folder);
  // A tab edited while the run stopped asks again.
  if (target) {
    request_open_project(app, *target, screen.value_or(Screen::Ziru));
  } else if (screen) {
    request_screen(app, *screen);
  }
}

void stay_here(App& app) {
  app.project.pending_project.reset();
  app.project.pending_stops_verify = false;
  app.project.pending_screen.reset();
  app.project.pending_work_folder.reset();
  app.project.pending_new_chat = false;
  app.project.pending_close = false;
  app.project.path = utf8::decode_lossy(stdfs::path(trimmed_project(app)).string());
}

std::string unsaved_switch_text(const App& app) {
  if (app.project.pending_new_chat) return app.conversation.chat_rx ? kStopReplyForNewChat : kStartNewChat;
  if (app.project.pending_close) return app.conversation.agent_rx ? kStopRunAndClose : kStopReplyAndClose;
  std::string text = app.conversation.busy                                           ? kStopRunAndSwitch
                     : app.project.pending_project && app.project.pending_stops_verify ? kStopVerifyAndSwitch
                                                                                        : "";
  // A screen change alone keeps the editor's tabs.
  const auto unsaved = app.project.pending_project ? unsaved_tabs(app) : std::vector<stdfs::path>{};
  if (!unsaved.empty()) text += (text.empty() ? "" : " ") + std::string("Unsaved changes in ") + unsaved_tab_list(unsaved) + ".";
  return text;
}

SwitchChoices switch_choices(const App& app) {
  if (app.project.pending_new_chat) return {false, "Start a new chat"};
  if (app.project.pending_close) return {false, "Stop and close"};
  const bool unsaved = app.project.pending_project && !unsaved_tabs(app).empty();
  return {unsaved, unsaved ? "Discard and switch" : "Stop and switch"};
}

namespace {

// Work and Motion always run the agent; the mode the Ziru screen had is kept
// for its return.
void keep_ziru_agent_mode(App& app) {
  const bool agent_screen = app.layout.screen == Screen::Work || app.layout.screen == Screen::Motion;
  if (!agent_screen && !app.layout.ziru_agent_mode) app.layout.ziru_agent_mode = app.conversation.agent_mode;
}

}  // namespace

namespace {

void enter_motion_now(App& app) {
  if (app.layout.screen == Screen::Motion) return;
  leave_the_diff_tab_pointer(app);
  keep_ziru_agent_mode(app);
  app.layout.screen = Screen::Motion;
  // The conversation carries over; from now on it is the project's Motion one.
  point_session(app, stdfs::path(trimmed_project(app)), protocol::AgentMode::Motion);
  app.conversation.agent_mode = true;
  if (!is_existing_folder(trimmed_project(app))) {
    app.project.status = "Open or create a project folder first — Motion builds the video there.";
  }
}

}  // namespace

void save_mode_session(App& app, session::EmptyConversation empty) { queue_save(app, empty, false); }

namespace {

void queue_save(App& app, session::EmptyConversation empty, bool leaving) {
  // The conversation held is stored where it was taken up (a screen without
  // a conversation of its own may show meanwhile), a run's where the run
  // started, and New chat's where the screen's conversation belongs.
  if (empty == session::EmptyConversation::Replace) {
    point_session(app, screen_folder(app), screen_mode(app.layout.screen));
  } else if (const auto& home = app.conversation.run_home) {
    point_session(app, home->folder, home->mode);
  }
  std::vector<protocol::AgentMessage> messages;
  if (leaving) messages = std::move(app.conversation.messages);
  auto save = std::make_shared<PendingSave>(PendingSave{
      session::session_file_path(app.conversation.project_root, app.conversation.conversation_mode),
      app.conversation, {}, empty});
  if (leaving) {
    save->state.messages = std::move(messages);
    save->view.transcript = std::move(app.conversation.transcript);
    app.conversation.messages_size.reset();
  } else {
    save->view.transcript = app.conversation.transcript;
  }
  word_a_paused_run_for_storing(app.conversation, save->view.transcript);
  save->view.created_files = created_file_paths(app);
  // Nothing to store: what the file holds stays, and a save of it still
  // waiting stays too.
  if (empty == session::EmptyConversation::KeepStored && session::conversation_is_empty(save->state, save->view)) return;
  // A save of the same file still waiting is replaced: only the newest
  // reaches the disk. The one running is left to end.
  auto& saves = app.jobs.saves;
  const auto waiting = std::find_if(saves.begin() + (app.jobs.save_rx ? 1 : 0), saves.end(),
                                    [&](const auto& s) { return s->file == save->file; });
  if (waiting != saves.end()) {
    *waiting = std::move(save);
  } else {
    saves.push_back(std::move(save));
  }
  start_next_save(app);
}

}  // namespace

void start_next_save(App& app) {
  if (app.jobs.save_rx || app.jobs.saves.empty()) return;
  auto [tx, rx] = make_channel<Status>();
  rx.set_wake(app.hooks.wake);
  app.jobs.save_rx.emplace(std::move(rx));
  app.conversation.workers->start([tx = std::move(tx), save = app.jobs.saves.front()]() mutable {
    tx.send(session::save_session_conversation(save->state, save->view, save->empty));
  });
}

void drain_saves(App& app) {
  if (!app.jobs.save_rx) return;
  auto got = app.jobs.save_rx->try_recv();
  if (got.state == RecvState::Empty) return;
  app.jobs.save_rx.reset();
  const std::shared_ptr<const PendingSave> done = std::move(app.jobs.saves.front());
  app.jobs.saves.pop_front();
  auto& failed = app.jobs.failed_saves;
  std::erase_if(failed, [&](const auto& f) { return f->file == done->file; });
  if (got.state != RecvState::Message || !got.value->ok()) {
    app.project.status = "Could not save the conversation in " + utf8::decode_lossy(done->file.string()) + ": " +
                         (got.state == RecvState::Message ? got.value->error() : std::string("the save stopped"));
    failed.push_back(done);
  }
  start_next_save(app);
}

std::vector<FailedSave> finish_saves(App& app) {
  // Each file's outcome, in the order the saves were asked for; a file that
  // is saved again later is judged by its newest save.
  struct Outcome {
    std::shared_ptr<const PendingSave> save;
    bool written = false;
    std::string error;
  };
  std::vector<Outcome> outcomes;
  auto note = [&](std::shared_ptr<const PendingSave> save, bool written, std::string error) {
    std::erase_if(outcomes, [&](const Outcome& o) { return o.save->file == save->file; });
    outcomes.push_back({std::move(save), written, std::move(error)});
  };
  auto write = [&](std::shared_ptr<const PendingSave> save) {
    Status written = session::save_session_conversation(save->state, save->view, save->empty);
    note(std::move(save), written.ok(), written.ok() ? std::string() : written.error());
  };
  // The one running ends first: a newer save of its file may wait behind
  // it, and written beside it the older one could reach the disk last. Its
  // wait for another session's lock has a limit of its own.
  if (app.jobs.save_rx) {
    auto got = app.jobs.save_rx->recv();
    app.jobs.save_rx.reset();
    std::shared_ptr<const PendingSave> running = std::move(app.jobs.saves.front());
    app.jobs.saves.pop_front();
    if (!got) {
      note(std::move(running), false, "the save stopped");
    } else {
      note(std::move(running), got->ok(), got->ok() ? std::string() : got->error());
    }
  }
  // What failed before is older than every save in the queue: tried again
  // (the disk may have room now) unless a newer save of its file was asked for.
  std::vector<std::shared_ptr<const PendingSave>> earlier = std::move(app.jobs.failed_saves);
  app.jobs.failed_saves.clear();
  for (auto& save : earlier) {
    auto same = [&](const auto& s) { return s->file == save->file; };
    const bool newer = std::any_of(outcomes.begin(), outcomes.end(), [&](const Outcome& o) { return same(o.save); }) ||
                       std::any_of(app.jobs.saves.begin(), app.jobs.saves.end(), same);
    if (!newer) write(std::move(save));
  }
  for (auto& save : app.jobs.saves) write(std::move(save));
  app.jobs.saves.clear();
  std::vector<FailedSave> failed;
  for (Outcome& o : outcomes) {
    if (o.written) continue;
    failed.push_back({o.save->file, o.error});
    app.jobs.failed_saves.push_back(std::move(o.save));
  }
  return failed;
}

void load_mode_session(App& app) {
  point_session(app, screen_folder(app), screen_mode(app.layout.screen));
  load_session_here(app);
  app.conversation.plan = plan_with_steps(app.conversation.project_root);
  app.conversation.chat_notice.clear();
  app.conversation.paused = false;
  reset_conversation_usage(app);
  tell_state_folder_refusal(app, app.conversation.project_root);
}

void show_file_notices(App& app) {
  std::vector<std::string> lines = session::take_file_notices(stdfs::path(trimmed_project(app)));
  auto& project = app.project;
  const auto joined = [](const std::vector<std::string>& notices) {
    std::string text;
    for (const std::string& line : notices) text += (text.empty() ? "" : kNoticeSeparator) + line;
    return text;
  };
  if (app.conversation.busy) {
    project.run_notices.insert(project.run_notices.end(), lines.begin(), lines.end());
  } else if (!project.run_notices.empty()) {
    // The run has ended and its last line may have replaced what it raised.
    std::vector<std::string> raised = std::move(project.run_notices);
    project.run_notices.clear();
    if (project.status != project.notices_line) {
      raised.insert(raised.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
      const std::string all = joined(raised);
      project.status = project.status.empty() ? all : project.status + kNoticeSeparator + all;
      project.notices_line = project.status;
      return;
    }
  }
  if (lines.empty()) return;
  // Those of one Load (the conversation's read comes later than the plan's)
  // and of one run are named together while nothing else took the line.
  const bool adding = !project.notices_line.empty() && project.status == project.notices_line;
  project.status = adding ? project.status + kNoticeSeparator + joined(lines) : joined(lines);
  project.notices_line = project.status;
}

namespace {

void go_to_work_now(App& app) {
  keep_ziru_agent_mode(app);
  leave_the_diff_tab_pointer(app);
  save_mode_session(app);
  app.layout.screen = Screen::Work;
  app.conversation.agent_mode = true;
  std::string folder(utf8::trim(app.work.folder));
  if (!is_existing_folder(folder)) {
    app.project.status = "Work folder " + folder + " doesn't exist yet — choose one.";
  }
  load_mode_session(app);
}

void go_back_now(App& app) {
  // The Work conversation may still be held after a screen without one.
  if (app.layout.screen == Screen::Work || app.conversation.conversation_mode == protocol::AgentMode::Work) {
    save_mode_session(app);
    app.layout.screen = Screen::Ziru;
    load_mode_session(app);
  }
  app.layout.screen = Screen::Ziru;
  if (app.layout.ziru_agent_mode) {
    app.conversation.agent_mode = *app.layout.ziru_agent_mode;
    app.layout.ziru_agent_mode.reset();
  }
}

void show_screen_now(App& app, Screen screen) {
  switch (screen) {
    case Screen::Work: go_to_work_now(app); return;
    case Screen::Motion: enter_motion_now(app); return;
    case Screen::Ziru: go_back_now(app); return;
    default: go_to_screen(app, screen); return;
  }
}

// Whether showing `screen` now would put another conversation in place of
// the one shown.
bool changes_conversation(const App& app, Screen screen) {
  if (screen == Screen::Ziru)
    return app.layout.screen == Screen::Work || app.conversation.conversation_mode == protocol::AgentMode::Work;
  return (screen == Screen::Work || screen == Screen::Motion) && app.layout.screen != screen;
}

}  // namespace

void request_screen(App& app, Screen screen) {
  // A switch already waiting takes the screen with it.
  if (app.project.pending_project) {
    app.project.pending_screen = screen;
    return;
  }
  if (app.conversation.busy && changes_conversation(app, screen)) {
    app.project.pending_screen = screen;
    return;
  }
  show_screen_now(app, screen);
}

void enter_motion_mode(App& app) { request_screen(app, Screen::Motion); }
void go_to_work(App& app) { request_screen(app, Screen::Work); }
void go_back(App& app) { request_screen(app, Screen::Ziru); }

void go_to_screen(App& app, Screen screen) {
  if (screen == Screen::Usage) refresh_usage(app);
  if (screen == Screen::Workflows) reload_workflows(app.workflows);
  if (screen == Screen::Settings) refresh_account(app);
  if (screen != Screen::Ziru) leave_the_diff_tab_pointer(app);
  app.layout.screen = screen;
}

void save_layout_if_changed(App& app) {
  auto& saved = app.conversation.settings.layout;
  const bool changed = saved.explorer_open != app.layout.explorer_open || saved.chat_open != app.layout.chat_beside_editor ||
                       std::fabs(saved.chat_width - app.layout.chat_width) >= 1.0f ||
                       std::fabs(saved.compose_height - app.layout.compose_height) >= 1.0f;
  if (!changed) return;
  saved.explorer_open = app.layout.explorer_open;
  saved.chat_open = app.layout.chat_beside_editor;
  saved.chat_width = app.layout.chat_width;
  saved.compose_height = app.layout.compose_height;
  (void)save_app_settings(app);
}

void toggle_explorer(App& app) {
  app.layout.explorer_open = !app.layout.explorer_open;
  save_layout_if_changed(app);
}

void toggle_chat_beside_editor(App& app) {
  app.layout.chat_beside_editor = !app.layout.chat_beside_editor;
  save_layout_if_changed(app);
}

bool welcome_shown(const App& app) {
  // Open tabs stay in sight, also when none is shown.
  return !app.layout.welcome_dismissed && !app.editor.current_file && app.editor.open_tabs.empty() &&
         app.conversation.created_files.empty() && app.conversation.transcript.empty() && !app.conversation.agent_rx.has_value();
}

void collect_tree_files(const FileNode& node, const stdfs::path& root, std::vector<TreeFile>& out) {
  if (node.is_dir) {
    for (const auto& child : node.children) collect_tree_files(child, root, out);
    return;
  }
  stdfs::path shown = node.path;
  auto rel = node.path.lexically_relative(root);
  const bool below = !root.empty() && !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
  if (below) shown = rel;
  std::string text = utf8::decode_lossy(shown.string());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  out.push_back({std::move(text), node.path});
}

std::string slugify(std::string_view text) {
  std::string out;
  bool pending_dash = false;
  for (unsigned char c : utf8::trim(text)) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
      if (pending_dash && !out.empty()) out += '-';
      pending_dash = false;
      out += letter ? static_cast<char>(c | 0x20) : static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      // One separator per character: the continuation bytes of a
      // multi-byte character add nothing more.
      pending_dash = true;
    }
  }
  return out;
}

namespace {

// Folders this deep below the root are shown without their contents, so a
// deep or looping generated tree stays finite.
constexpr unsigned kTreeDepthLimit = 40;

// Lists the folder's children and, below it, those of every folder `open`
// names (every folder when it is none), all beneath `root`. A folder that
// became a link since it was listed is shown as the link it is now, not
// listed through.
std::size_t fill_tree(const stdfs::path& root, FileNode& node, unsigned depth, const OpenFolders* open) {
  if (!node.is_dir || depth >= kTreeDepthLimit) return 0;
  auto listing = files::list_directory(root, node.path);
  if (!listing.ok()) {
    if (depth > 0 && !files::is_real_folder(root, node.path)) node.is_dir = false;
    return 0;
  }
  std::size_t count = 0;
  node.children.reserve(listing->size());
  for (auto& entry : *listing) {
    FileNode child{std::move(entry.name), std::move(entry.path), entry.is_dir, {}};
    if (!child.is_dir) ++count;
    else if (!open || (*open)(child.path)) count += fill_tree(root, child, depth + 1, open);
    node.children.push_back(std::move(child));
  }
  return count;
}

// The children of every folder `open` does not name are let go.
void prune_closed(FileNode& node, const OpenFolders& open) {
  for (FileNode& child : node.children) {
    if (!child.is_dir) continue;
    if (open(child.path)) {
      prune_closed(child, open);
    } else {
      std::vector<FileNode>().swap(child.children);
    }
  }
}

}  // namespace

std::string loaded_line(const std::string& name, std::optional<std::size_t> files, const stdfs::path& folder) {
  std::string status = "Loaded " + name;
  status += files ? " — " + std::to_string(*files) + " files." : ".";
  // Kept in view: the loaded line replaces what opening the project said.
  if (!folder.empty()) {
    if (std::string note = state_folder_note(folder); !note.empty()) status += " " + note;
  }
  return status;
}

Result<TreeResult> load_file_tree(const std::string& root, const OpenFolders* open) {
  std::error_code ec;
  stdfs::path path(root);
  // The root alone follows a link: the project may be opened through one.
  const auto kind = stdfs::status(path, ec);
  if (ec || !stdfs::exists(kind)) return make_error("Path does not exist: " + root);
  std::string name = utf8::decode_lossy(path.filename().string());
  if (name.empty() || name == ".") name = utf8::decode_lossy(stdfs::absolute(path, ec).lexically_normal().filename().string());
  if (name.empty()) name = root;
  FileNode node{name, path, stdfs::is_directory(kind), {}};
  if (!node.is_dir) return TreeResult{std::move(node), loaded_line(name, 1, {})};
  const std::size_t count = fill_tree(path, node, 0, open);
  // Only the open folders were read: the count follows from the walk behind.
  std::string status = loaded_line(name, open ? std::nullopt : std::optional<std::size_t>(count), path);
  return TreeResult{std::move(node), std::move(status)};
}

void list_open_folder(const stdfs::path& root, FileNode& folder, unsigned depth, const OpenFolders& open) {
  folder.children.clear();
  (void)fill_tree(root, folder, depth, &open);
}

void spawn_tree_reload(App& app) {
  start_job(app, JobKind::Tree, [root = trimmed_project(app), open = open_folders(app.layout)](const JobContext&) -> ApplyStep {
    auto tree = load_file_tree(root, &open);
    if (!tree.ok()) return show_report({tree.error(), "Open failed."});
    return [tree = std::move(*tree)](App& a) mutable {
      a.project.file_tree = std::move(tree.root);
      // An action's own line written since the reload started stays.
      if (a.project.status == kWorkingStatus) a.project.status = tree.status;
      start_project_files_walk(a, std::move(tree.status));
    };
  });
  app.project.status = kWorkingStatus;
}

std::vector<conversation::TreeFile> tree_files_below(const FileNode& root, const stdfs::path& base) {
  std::vector<conversation::TreeFile> out;
  if (base.empty()) return out;
  std::vector<TreeFile> files;
  collect_tree_files(root, base, files);
  std::error_code ec;
  const stdfs::path absolute_base = stdfs::absolute(base, ec).lexically_normal();
  for (TreeFile& file : files) {
    const stdfs::path full = stdfs::absolute(file.path, ec).lexically_normal();
    const stdfs::path rel = full.lexically_relative(absolute_base);
    // Files outside the run's folder (the project tree seen from the Work
    // folder) are not the run's to claim.
    if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) continue;
    out.push_back({rel.generic_string(), full});
  }
  return out;
}

void spawn_run_tree_reload(App& app, conversation::RunFileScan scan) {
  start_job(app, JobKind::RunTree, [root = trimmed_project(app), scan = std::move(scan),
                                    open = open_folders(app.layout)](const JobContext&) -> ApplyStep {
    auto tree = load_file_tree(root);
    if (!tree.ok()) return {};
    std::vector<conversation::CreatedFile> found =
        conversation::find_run_files(scan, tree_files_below(tree->root, scan.folder));
    // The whole walk refreshes the finder's list; the explorer keeps only
    // what is open.
    ProjectFiles files = project_files_of(tree->root);
    prune_closed(tree->root, open);
    return [root = std::move(tree->root), found = std::move(found), files = std::move(files)](App& a) mutable {
      a.project.file_tree = std::move(root);
      take_project_files(a, std::move(files));
      AppConversationHost host(a);
      conversation::take_run_files(a.conversation, host, std::move(found));
    };
  });
}

std::string status_file_path(const App& app) { return status_file_path(app.editor, app.project); }

std::string status_file_path(const EditorState& editor, const ProjectState& project) {
  const auto& current_file = editor.current_file;
  if (!current_file) return {};
  stdfs::path root(trimmed_project(project));
  auto rel = current_file->lexically_relative(root);
  if (!root.empty() && !rel.empty() && *rel.begin() != ".." && !rel.is_absolute()) {
    return utf8::decode_lossy(rel.string());
  }
  return utf8::decode_lossy(current_file->string());
}

std::string problems_tab_label(const App& app) {
  if (app.project.problems.empty()) return "⚠ Problems";
  return "⚠ Problems (" + std::to_string(app.project.problems.size()) + ")";
}

}  // namespace orvek::desktop
