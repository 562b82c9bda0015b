/*
 * Holds the window's side of a request: counting its cost, stopping it, letting it go and draining
 * a plain reply. Figures in flight stay in run_tokens and run_cost until settle_run_usage moves
 * them into the totals, so the sums shown add both. Stopping an agent leaves its channel open for
 * its last message, while letting a request go drains the channel and leaves any remaining cost to
 * the ledger. That has to happen before the receivers are reset and the run's figures cleared.
 */
#include "run_controls.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "reply_blocks.hpp"
#include "send_step.hpp"
#include "session/conversations.hpp"
#include "session/run.hpp"

namespace orvek::desktop::conversation {

std::filesystem::path project_folder(const ConversationHost& host) {
  return std::filesystem::path(std::string(utf8::trim(host.project_path())));
}

std::filesystem::path run_folder(const ConversationHost& host) {
  // Trimming applies to both folders, so a path of blanks becomes an empty path.
  if (host.screen_mode() == protocol::AgentMode::Work) return std::filesystem::path(std::string(utf8::trim(host.work_folder())));
  return project_folder(host);
}

protocol::TokenUsage conversation_tokens(const ConversationState& state) {
  protocol::TokenUsage all = session::usage_totals(state);
  all.input += state.run_tokens.input;
  all.output += state.run_tokens.output;
  all.cache_read += state.run_tokens.cache_read;
  all.cache_write += state.run_tokens.cache_write;
  return all;
}

double conversation_cost(const ConversationState& state) { return state.session_cost + state.run_cost; }

double spent_today(const ConversationState& state) { return state.spent_today + state.run_cost; }

void count_turn(ConversationState& state, const protocol::TokenUsage& usage, double dollars) {
  state.run_tokens.input += usage.input;
  state.run_tokens.output += usage.output;
  state.run_tokens.cache_read += usage.cache_read;
  state.run_tokens.cache_write += usage.cache_write;
  state.run_cost += dollars;
  // Replaced, not added: this is the latest turn's usage, while the run figures above accumulate.
  state.last_usage = usage;
}

// The total passed in takes the place of the running tally, which is then zeroed so nothing counts
// twice. With 2.00 spent earlier today and 0.25 in flight, spent_today(state) gives 2.25 before
// and after settling a total of 0.25.
void settle_run_usage(ConversationState& state, const protocol::TokenUsage& tokens, double dollars) {
  session::add_usage(state, dollars, tokens);
  state.spent_today += dollars;
  state.run_tokens = {};
  state.run_cost = 0;
}

// Raising the flag can't wake a run that is blocked waiting for an answer, so a pending request is
// also answered with Deny. The flag goes up first, so the run finds it set when it wakes.
void stop_agent(ConversationState& state, ConversationHost& host) {
  if (state.cancel_flag) {
    state.cancel_flag->store(true);
    state.run_status = std::string(kStoppingStatus);
    host.set_status("Stopping the agent…");
  }
  if (state.permission_request) {
    if (state.approval_tx) (void)state.approval_tx->send(ApprovalAnswer::Deny);
    state.permission_request.reset();
  }
}

void finish_agent_run(ConversationState& state) {
  // The run's thread shares this flag, so it must be raised before the window gives up its own
  // pointer below.
  if (state.cancel_flag) state.cancel_flag->store(true);
  state.busy = false;
  state.run_status.clear();
  state.live_text.clear();
  state.agent_rx.reset();
  state.cancel_flag.reset();
  state.approval_tx.reset();  // a run still waiting for an answer gets Deny
  state.permission_request.reset();
}

void count_run_files(const ConversationState& state, RunSummary& summary) {
  summary.files = 0;
  summary.lines = 0;
  for (const CreatedFile& file : state.created_files) {
    // created_files covers the whole conversation; the filter keeps the files of the latest run.
    if (!state.run_files.contains(file.path)) continue;
    ++summary.files;
    summary.lines += count_lines(file.contents);
  }
}

void record_run_summary(ConversationState& state, ConversationHost& host, bool finished) {
  RunSummary summary;
  if (state.run_started) {
    summary.seconds = std::chrono::duration<float>(host.now() - *state.run_started).count();
  }
  count_run_files(state, summary);
  // The run's cost is the growth since send_message noted the starting figure: 1.75 now against
  // 1.50 then gives 0.25. A negative difference is shown as 0.
  summary.cost = std::max(0.0, conversation_cost(state) - state.run_start_cost);
  summary.finished = finished;
  state.last_run_summary = summary;
  // Clearing the start makes elapsed_seconds return 0 from here on, so the duration has to be
  // taken first.
  state.run_started.reset();
}

void answer_permission(ConversationState& state, ConversationHost& host, ApprovalAnswer answer) {
  if (state.approval_tx) (void)state.approval_tx->send(answer);
  state.permission_request.reset();
  state.run_status = std::string(kThinkingStatus);
  host.request_repaint();
}

RunButton run_button(const ConversationState& state) {
  // Busy is tested first, so Stop wins over Continue if both flags are set.
  if (state.busy) return RunButton::Stop;
  if (state.paused) return RunButton::Continue;
  return RunButton::None;
}

void let_request_go(ConversationState& state) {
  // Taking the record out of the state makes a second call do nothing, so the same request can't
  // be counted twice.
  std::shared_ptr<RequestSpend> spend = std::exchange(state.request_spend, nullptr);
  if (!spend || (!state.agent_rx && !state.chat_rx)) return;
  // Held to the end of the function, so the thread can't slip its total in between the drain and
  // the setting of let_go.
  std::lock_guard lock(spend->ledger->mu);
  // Starts from the turns the window has counted. Usage messages discarded by the drain are not
  // added, because the thread's total includes them and the late difference will cover them.
  double counted = state.run_cost;
  bool total_sent = false;
  // A total the thread sent already is the request's whole spending.
  for (Received<AgentUiMessage> got; state.agent_rx && (got = state.agent_rx->try_recv()).state == RecvState::Message;) {
    if (const auto* spent = std::get_if<ui::Spent>(&*got.value)) {
      counted = spent->cost;
      total_sent = true;
    }
  }
  for (Received<ChatStreamEvent> got; state.chat_rx && (got = state.chat_rx->try_recv()).state == RecvState::Message;) {
    if (const auto* done = std::get_if<chat::Done>(&*got.value)) {
      counted = done->cost ? done->cost->dollars : 0;
      total_sent = true;
    }
  }
  state.spent_today += counted;
  // With 0.30 counted and no total queued, today grows by 0.30 and the thread later books the
  // rest. If a total of 0.50 is found, today grows by 0.50 and let_go stays false, since nothing
  // is left to book.
  spend->let_go = !total_sent;
  spend->counted = counted;
}

void take_late_spend(ConversationState& state) {
  std::lock_guard lock(state.ledger->mu);
  // Reading and zeroing under one lock adds each late amount once, even if a thread is booking
  // another at that moment.
  state.spent_today += std::exchange(state.ledger->late, 0.0);
}

void new_chat(ConversationState& state, ConversationHost& host) {
  // Read now, because finish_agent_run resets agent_rx below.
  const bool run_let_go = state.agent_rx.has_value();
  stop_agent(state, host);
  // Must run before the receivers are reset and run_cost is zeroed, since it reads all three.
  let_request_go(state);
  state.chat_rx.reset();
  finish_agent_run(state);
  // The run is let go here and now, and nothing of it reaches the window
  // again: no later end would replace a "Stopping…" line.
  if (run_let_go) host.set_status(std::string(kNewChatStoppedStatus));
  state.run_home.reset();
  state.run_files.clear();
  state.transcript.clear();
  state.chat_notice.clear();
  state.composer_text.clear();
  state.created_files.clear();
  state.selected_created_file.reset();
  state.run_start_files.clear();
  state.run_start_files_ready = false;
  state.plan.reset();
  // The plan of the project folder goes on every screen, the Work screen's
  // too; the conversation stays the one of its own folder.
  const std::filesystem::path home = std::exchange(state.project_root, project_folder(host));
  session::new_conversation(state);
  // The project folder stood in as project_root just for the call above; the conversation gets its
  // own folder back.
  state.project_root = home;
  state.run_tokens = {};
  state.run_cost = 0;
  // The usage line's "last" figure still shows the previous turn until the
  // next one reports.
  host.save_new_conversation();
}

void stop_clicked(ConversationState& state, ConversationHost& host) {
  // An agent keeps its receiver, so it can still report how it ended. A plain reply is cut off at
  // once, and the text that has arrived stays in the transcript.
  if (state.agent_rx) {
    stop_agent(state, host);
    return;
  }
  let_request_go(state);
  state.chat_rx.reset();
  state.busy = false;
  state.run_status.clear();
  state.chat_notice = "Cancelled.";
}

// Resuming is an ordinary send with a fixed request, so it passes the same admission and budget
// checks as typed text.
void continue_clicked(ConversationState& state, ConversationHost& host) {
  state.paused = false;
  state.composer_text = std::string(session::kResumeRequest);
  state.agent_mode = true;
  send_message(state, host);
}

float elapsed_seconds(const ConversationState& state, Clock::time_point now) {
  if (!state.run_started) return 0;
  return std::max(0.0f, std::chrono::duration<float>(now - *state.run_started).count());
}

void pump_chat_events(ConversationState& state, ConversationHost& host) {
  while (state.chat_rx) {
    Received<ChatStreamEvent> got = state.chat_rx->try_recv();
    // Asking for a repaint brings the window back to poll again while the reply is still open.
    if (got.state == RecvState::Empty) {
      host.request_repaint();
      return;
    }
    if (got.state == RecvState::Closed) {
      // The thread ended without its last word: the reply so far stays.
      state.chat_rx.reset();
      state.busy = false;
      return;
    }
    if (auto* delta = std::get_if<chat::Delta>(&*got.value)) {
      // Appends to the empty assistant entry that send_message placed there; if that entry is
      // gone, the text is dropped.
      if (!state.transcript.empty() && state.transcript.back().role == "assistant") {
        state.transcript.back().content += delta->text;
      }
      host.request_repaint();
    } else if (auto* notice = std::get_if<chat::Notice>(&*got.value)) {
      state.chat_notice = std::move(notice->text);
    } else if (auto* done = std::get_if<chat::Done>(&*got.value)) {
      state.last_usage = done->usage;
      settle_run_usage(state, done->usage, done->cost ? done->cost->dollars : 0);
      state.busy = false;
      // Dropping the receiver is also what ends the loop.
      state.chat_rx.reset();
      host.save_mode_session();
    } else if (auto* error = std::get_if<chat::Error>(&*got.value)) {
      // Removes the assistant entry if no text arrived, so no blank reply remains; a partial reply
      // is kept beside the error.
      if (!state.transcript.empty() && state.transcript.back().role == "assistant" &&
          state.transcript.back().content.empty()) {
        state.transcript.pop_back();
      }
      state.chat_notice = error->text;
      state.busy = false;
      state.chat_rx.reset();
    }
  }
}

std::string plan_heading(const protocol::Plan& plan) {
  // Counts finished steps wherever they stand in the plan; a plan without steps reads 0/0.
  const auto done = std::count_if(plan.steps.begin(), plan.steps.end(),
                                  [](const protocol::PlanStep& s) { return s.status == protocol::PlanStatus::Done; });
  return "🗺 Plan — " + std::to_string(done) + "/" + std::to_string(plan.steps.size()) + " done";
}

std::string created_files_heading(std::size_t count) { return "Files created (" + std::to_string(count) + ")"; }

std::string created_file_lines(std::string_view contents) {
  return "· " + std::to_string(count_lines(contents)) + " lines";
}

}  // namespace orvek::desktop::conversation
