#include "event_pump.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <type_traits>

#include "agent/checkpoints.hpp"
#include "base/fs.hpp"
#include "base/join.hpp"
#include "base/utf8.hpp"
#include "platform/file_read.hpp"
#include "composer_texts.hpp"
#include "reply_blocks.hpp"
#include "run_controls.hpp"

namespace orvek::desktop::conversation {

namespace {

struct PumpFrame {
  bool refresh_tree = false;
  // The run wrote a file, or ended after commands that may have: open
  // files without unsaved edits read their text again.
  bool files_changed = false;
};

std::size_t upsert_created(ConversationState& state, std::string path, std::string contents) {
  state.run_files.insert(path);
  for (std::size_t i = 0; i < state.created_files.size(); ++i) {
    if (state.created_files[i].path == path) {
      state.created_files[i].contents = std::move(contents);
      state.selected_created_file = i;
      return i;
    }
  }
  state.created_files.push_back({std::move(path), std::move(contents)});
  state.selected_created_file = state.created_files.size() - 1;
  return state.created_files.size() - 1;
}

// A preview goes on from `offset` of the text shown for its path; one that
// does not fit what is shown (the entry is gone or shorter) is left out, and
// the next preview from the start or the written file shows it whole.
void preview_created(ConversationState& state, ui::FilePreview&& preview) {
  if (preview.offset == 0) {
    upsert_created(state, std::move(preview.path), std::move(preview.contents));
    return;
  }
  for (std::size_t i = 0; i < state.created_files.size(); ++i) {
    if (state.created_files[i].path != preview.path) continue;
    std::string& shown = state.created_files[i].contents;
    if (shown.size() < preview.offset) return;
    shown.resize(preview.offset);
    shown.append(preview.contents);
    state.selected_created_file = i;
    return;
  }
}

void add_reply(ConversationState& state, std::string text) {
  state.transcript.push_back({"assistant", std::move(text)});
}

void refresh_tree(ConversationState& state, ConversationHost& host);
void take_preparation(ConversationState& state, ConversationHost& host, ui::Prepared prepared);

// What the status line says at a finished run's end: files written by its
// tools or made by its commands (those arrive with the reload after the end)
// are in the Diff tab, which only the Ziru screen has.
std::string_view finished_status(const ConversationState& state) {
  const bool on_ziru = !state.run_home || state.run_home->mode == protocol::AgentMode::Ziru;
  const bool changed = state.last_run_summary ? state.last_run_summary->files > 0 : !state.run_files.empty();
  return on_ziru && changed ? kFinishedReviewStatus : kFinishedStatus;
}

// Ends the run at its end message; true ends the receive loop.
void end_run(ConversationState& state, ConversationHost& host, PumpFrame& frame, std::string text,
             std::vector<protocol::AgentMessage> conversation, bool finished) {
  // The run's last reply already came as a Text message; its end message
  // repeats it, and one reply is shown once.
  const bool repeated = !state.transcript.empty() && state.transcript.back().role == "assistant" &&
                        state.transcript.back().content == text;
  if (!utf8::is_blank(text) && !repeated) add_reply(state, std::move(text));
  state.messages = std::move(conversation);
  state.messages_size.reset();
  finish_agent_run(state);
  frame.files_changed = true;
  // Files the run's commands made since the last refresh count in its
  // summary, as they show in the list beside it.
  refresh_tree(state, host);
  frame.refresh_tree = false;
  record_run_summary(state, host, finished);
  if (!finished) state.paused = true;
  host.set_status(finished ? std::string(finished_status(state)) : "Agent paused — click Continue to keep going.");
  host.save_mode_session();
  host.drop_diff_cache();
}

// True when the message ended the loop.
bool handle(ConversationState& state, ConversationHost& host, PumpFrame& frame, AgentUiMessage&& message) {
  return std::visit(
      [&](auto&& m) -> bool {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ui::Text>) {
          state.run_status = std::string(kThinkingStatus);
          add_reply(state, std::move(m.text));
        } else if constexpr (std::is_same_v<M, ui::Activity>) {
          state.live_text.clear();
          state.run_status = m.line;
          add_reply(state, std::move(m.line));
          frame.refresh_tree = true;
        } else if constexpr (std::is_same_v<M, ui::FileWritten>) {
          state.run_status = "✍ Writing " + m.path;
          upsert_created(state, std::move(m.path), std::move(m.contents));
          frame.files_changed = true;
          frame.refresh_tree = true;
        } else if constexpr (std::is_same_v<M, ui::FilePreview>) {
          state.run_status = "✍ Writing " + m.path + "…";
          preview_created(state, std::move(m));
        } else if constexpr (std::is_same_v<M, ui::Usage>) {
          count_turn(state, m.usage, m.cost ? m.cost->dollars : 0);
        } else if constexpr (std::is_same_v<M, ui::Spent>) {
          settle_run_usage(state, m.tokens, m.cost);
        } else if constexpr (std::is_same_v<M, ui::Prepared>) {
          take_preparation(state, host, std::move(m));
        } else if constexpr (std::is_same_v<M, ui::OverBudget>) {
          // The run's end no longer reaches the window: what its turns
          // reported is what it spent.
          settle_run_usage(state, state.run_tokens, state.run_cost);
          finish_agent_run(state);
          add_reply(state, "⛔ Stopped — " + budget_text(m.cap) + ".");
          host.set_status("Stopped: over budget.");
          host.save_mode_session();
          return true;
        } else if constexpr (std::is_same_v<M, ui::PlanUpdate>) {
          std::size_t done = 0;
          for (const protocol::PlanStep& step : m.plan.steps) done += step.status == protocol::PlanStatus::Done ? 1 : 0;
          state.run_status =
              "🗺 Plan: " + std::to_string(done) + "/" + std::to_string(m.plan.steps.size()) + " steps done";
          state.plan = std::move(m.plan);
        } else if constexpr (std::is_same_v<M, ui::Live>) {
          state.live_text = std::move(m.text);
        } else if constexpr (std::is_same_v<M, ui::Finished>) {
          end_run(state, host, frame, std::move(m.text), std::move(m.conversation), true);
          return true;
        } else if constexpr (std::is_same_v<M, ui::Paused>) {
          end_run(state, host, frame, std::move(m.text), std::move(m.conversation), false);
          return true;
        } else if constexpr (std::is_same_v<M, ui::Failed>) {
          state.chat_notice = std::move(m.error);
          state.messages = std::move(m.conversation);
          state.messages_size.reset();
          finish_agent_run(state);
          host.save_mode_session();
          host.drop_diff_cache();
          frame.refresh_tree = true;
          return true;
        } else {
          static_assert(std::is_same_v<M, ui::PermissionRequest>);
          state.permission_request = std::move(m.label);
          state.run_status = std::string(kWaitingStatus);
          host.request_repaint();
          return true;
        }
        host.request_repaint();
        return false;
      },
      std::move(message));
}

// What Send used to show at once, now that the run's thread has done it.
void take_preparation(ConversationState& state, ConversationHost& host, ui::Prepared prepared) {
  if (!prepared.attachment_errors.empty()) state.chat_notice = join(prepared.attachment_errors, "  ·  ");
  if (prepared.checkpointed) add_reply(state, agent::kCheckpointNotice);
  if (!prepared.checkpoint_failure.empty()) {
    add_reply(state, agent::checkpoint_failed_notice(prepared.checkpoint_failure));
  }
  for (std::string& note : prepared.notes) add_reply(state, std::move(note));
  if (!prepared.status.empty()) host.set_status(std::move(prepared.status));
  // The checkpoint committed what the Diff tab showed.
  host.drop_diff_cache();
  state.run_start_files.clear();
  for (const std::filesystem::path& file : prepared.files_before) state.run_start_files.insert(file.lexically_normal());
  state.run_start_files_ready = true;
  state.tree_refreshed_at = host.now();
}

std::string kb(std::uintmax_t size) { return std::to_string(size / 1024); }

void refresh_tree(ConversationState& state, ConversationHost& host) {
  state.tree_refreshed_at = host.now();
  // Until the start's files are known nothing can be told apart as new.
  if (!state.run_start_files_ready) return;
  RunFileScan scan;
  scan.folder = run_folder(host);
  scan.start_files = state.run_start_files;
  for (const CreatedFile& created : state.created_files) scan.known.push_back(created.path);
  host.reload_file_tree(std::move(scan));
}

bool listed(const ConversationState& state, const std::string& path) {
  return std::any_of(state.created_files.begin(), state.created_files.end(),
                     [&](const CreatedFile& created) { return created.path == path; });
}

}  // namespace

std::vector<CreatedFile> find_run_files(const RunFileScan& scan, const std::vector<TreeFile>& files) {
  std::vector<CreatedFile> found;
  for (const TreeFile& file : files) {
    if (scan.start_files.contains(file.full_path.lexically_normal())) continue;
    if (std::find(scan.known.begin(), scan.known.end(), file.relative) != scan.known.end()) continue;
    found.push_back({file.relative, preview_text(file.full_path)});
  }
  return found;
}

void take_run_files(ConversationState& state, ConversationHost& host, std::vector<CreatedFile> found) {
  bool added = false;
  for (CreatedFile& file : found) {
    // A write message may have listed it while the reload ran.
    if (listed(state, file.path)) continue;
    state.run_files.insert(file.path);
    state.created_files.push_back(std::move(file));
    added = true;
  }
  // Files the run's commands made at its end arrive after its summary.
  if (!added || state.busy || !state.last_run_summary) return;
  const std::uint64_t counted = state.last_run_summary->files;
  count_run_files(state, *state.last_run_summary);
  if (state.last_run_summary->finished && counted == 0 && state.last_run_summary->files > 0)
    host.set_status(std::string(finished_status(state)));
}

Preview read_preview(const std::filesystem::path& path) {
  // Only a regular file (links followed) is read, without waiting, and only
  // up to the limit: a named pipe would wait for a writer, a device may never end.
  std::string text;
  switch (platform::read_file_up_to(path, kPreviewLimit, text)) {
    case platform::LimitedRead::Read:
      if (!utf8::is_valid(text)) return {Preview::Binary, "(binary file, " + kb(text.size()) + " KB)"};
      return {Preview::Text, std::move(text)};
    case platform::LimitedRead::TooLarge: {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(path, ec);
      return {Preview::TooLarge, "(" + kb(ec ? kPreviewLimit + 1 : size) + " KB — too large to preview)"};
    }
    case platform::LimitedRead::Failed:
      break;
  }
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return {Preview::Unreadable, "(not a regular file)"};
  return {Preview::Unreadable, "(could not read " + path.string() + ")"};
}

std::string preview_text(const std::filesystem::path& path) { return read_preview(path).text; }

void pump_agent_events(ConversationState& state, ConversationHost& host) {
  if (!state.agent_rx) return;
  PumpFrame frame;
  while (state.agent_rx) {
    Received<AgentUiMessage> got = state.agent_rx->try_recv();
    if (got.state == RecvState::Empty) {
      host.request_repaint();
      break;
    }
    if (got.state == RecvState::Closed) {
      finish_agent_run(state);
      break;
    }
    if (handle(state, host, frame, std::move(*got.value))) break;
  }
  // The run's end has been stored where it started; what is saved from now
  // on goes where the screen says.
  if (!state.agent_rx) state.run_home.reset();

  const Clock::time_point now = host.now();
  if (frame.refresh_tree && (!state.tree_refreshed_at || !state.agent_rx ||
                             now - *state.tree_refreshed_at >= kTreeRefreshEvery)) {
    refresh_tree(state, host);
  }

  if (frame.files_changed) host.reload_unedited_files();
}

}  // namespace orvek::desktop::conversation
