// The agent event pump and the run controls, driven with a scripted channel.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <string>
#include <vector>

#include "agent/checkpoints.hpp"
#include "conversation/event_pump.hpp"
#include "conversation/run_controls.hpp"
#include "conversation/send_step.hpp"
#include "fake_host.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace orvek::desktop::conversation {
namespace {

using test::FakeHost;
using test::use_provider;

// A live run on the window's side whose thread is this test.
struct LiveRun {
  ConversationState state;
  FakeHost host;
  // The test holds the run thread's end of the message channel. It is optional so that a test can
  // reset it, which destroys the sender and closes the channel as a thread that went away would.
  std::optional<Sender<AgentUiMessage>> to_window;
  std::optional<Receiver<ApprovalAnswer>> answers;

  LiveRun() {
    // Each channel is split between the two sides: the window's state gets the receiver of
    // messages and the sender of answers, and the test keeps the opposite ends. The state then
    // looks as it does in the middle of a run, with busy set and a cancel flag in place.
    auto [tx, rx] = make_channel<AgentUiMessage>();
    auto [answer_tx, answer_rx] = make_channel<ApprovalAnswer>();
    to_window.emplace(std::move(tx));
    answers.emplace(std::move(answer_rx));
    state.agent_rx.emplace(std::move(rx));
    state.approval_tx.emplace(std::move(answer_tx));
    state.cancel_flag = std::make_shared<std::atomic<bool>>(false);
    state.busy = true;
    // The start lies 4300 ms behind the fake clock. That clock moves when a test moves it, so a
    // run that ends without such a move lasts exactly 4.3 seconds, which EndStates checks.
    state.run_started = host.clock - std::chrono::milliseconds(4300);
    state.run_status = "💭 Planning…";
  }
  void send(AgentUiMessage m) { to_window->send(std::move(m)); }
  // The reloads the frame asked for arrive before the next one.
  void pump() {
    // The pump may ask the host for a reload of the run's files, and deliver hands the result over
    // afterwards. Tests that check the files found on disk therefore see them after a single call
    // of pump().
    pump_agent_events(state, host);
    host.deliver(state);
  }
};

TEST(EventPump, WritesAndPreviewsOfOnePathShareOneEntry) {
  LiveRun run;
  // other.txt takes index 0 first, so the selection expected below (1) has to come from following
  // a.txt and cannot be a default.
  run.send(ui::FileWritten{"other.txt", "o"});
  run.send(ui::FilePreview{"a.txt", "par"});
  // The comma expression pumps before the status is read. A preview's status ends in an ellipsis
  // because the file is still being written; the status of a finished write, checked below, has
  // none.
  EXPECT_EQ((run.pump(), run.state.run_status), "✍ Writing a.txt…");
  // Three writes to one path in one frame replace the contents each time, and the preview's entry
  // is reused. The list ends with two entries, a.txt holding "three", the last write.
  run.send(ui::FileWritten{"a.txt", "one"});
  run.send(ui::FileWritten{"a.txt", "two"});
  run.send(ui::FileWritten{"a.txt", "three"});
  run.pump();
  EXPECT_EQ(run.state.created_files,
            (std::vector<CreatedFile>{{"other.txt", "o"}, {"a.txt", "three"}}));
  EXPECT_EQ(run.state.selected_created_file, 1u);
  EXPECT_EQ(run.state.run_status, "✍ Writing a.txt");
  EXPECT_TRUE(run.state.agent_rx.has_value());
}

// The checkpoint before the run is told in the transcript when it was
// taken, and when git failed to take it, with git's message.
TEST(EventPump, TheCheckpointBeforeTheRunIsToldTakenOrFailed) {
  LiveRun taken;
  ui::Prepared made;
  made.checkpointed = true;
  taken.send(std::move(made));
  taken.pump();
  EXPECT_EQ(taken.state.transcript, (std::vector<protocol::ChatMessage>{{"assistant", agent::kCheckpointNotice}}));

  LiveRun failed;
  // Here checkpointed keeps its default and the failure text is set. The transcript line must
  // carry git's message word for word after the fixed explanation, so that the user learns why a
  // rollback is not possible.
  ui::Prepared refused;
  refused.checkpoint_failure = "fatal: exceeded maximum include depth (10)";
  failed.send(std::move(refused));
  failed.pump();
  ASSERT_EQ(failed.state.transcript.size(), 1u);
  EXPECT_EQ(failed.state.transcript[0].content,
            "⚠ No checkpoint was taken before this run, so it cannot be rolled back from the Diff tab — git "
            "failed: fatal: exceeded maximum include depth (10)");
}

TEST(EventPump, APreviewGoesOnFromWhereItSays) {
  LiveRun run;
  run.send(ui::FileWritten{"other.txt", "o"});
  // The steps run on one LiveRun, so each expected list builds on the step before. The third field
  // is the offset in the shown text where the new piece goes: "tial" at 3 keeps "par" and gives
  // "partial", while "lost" at 9 lies past the 3 characters of "new" and changes nothing. Sending
  // "k" at 1 to other.txt shows that a file from a finished write can be continued too: "o"
  // becomes "ok".
  struct Step {
    ui::FilePreview preview;
    std::vector<CreatedFile> shown;
  } steps[] = {
      {{"a.txt", "par"}, {{"other.txt", "o"}, {"a.txt", "par"}}},
      {{"a.txt", "tial", 3}, {{"other.txt", "o"}, {"a.txt", "partial"}}},
      {{"a.txt", "TIAL", 3}, {{"other.txt", "o"}, {"a.txt", "parTIAL"}}},  // cut where it says first
      {{"a.txt", "new", 0}, {{"other.txt", "o"}, {"a.txt", "new"}}},        // a new call starts afresh
      {{"a.txt", "lost", 9}, {{"other.txt", "o"}, {"a.txt", "new"}}},       // past what is shown: left out
      {{"b.txt", "x", 2}, {{"other.txt", "o"}, {"a.txt", "new"}}},          // nothing to go on from
      {{"other.txt", "k", 1}, {{"other.txt", "ok"}, {"a.txt", "new"}}},
  };
  for (const Step& step : steps) {
    run.send(step.preview);
    run.pump();
    EXPECT_EQ(run.state.created_files, step.shown) << step.preview.path << " at " << step.preview.offset;
  }
  // The last step touched other.txt at index 0, so the selection went back to it from a.txt. It
  // follows the file that changed last, not the one added last.
  EXPECT_EQ(run.state.selected_created_file, 0u);
}

TEST(EventPump, TextActivityPlanAndLiveLines) {
  LiveRun run;
  // The live line is sent ahead of the text and the plan and must outlast both. The activity sent
  // later is what clears it.
  run.send(ui::Live{"streaming tail"});
  run.send(ui::Text{"Here is the plan."});
  // One step of three is done. The active step does not count as done, so both the status and the
  // heading say 1/3, each in its own wording.
  run.send(ui::PlanUpdate{{"goal", {{"a", protocol::PlanStatus::Done}, {"b", protocol::PlanStatus::Active},
                                    {"c", protocol::PlanStatus::Todo}}}});
  run.pump();
  EXPECT_EQ(run.state.live_text, "streaming tail");
  EXPECT_EQ(run.state.run_status, "🗺 Plan: 1/3 steps done");
  ASSERT_TRUE(run.state.plan.has_value());
  EXPECT_EQ(plan_heading(*run.state.plan), "🗺 Plan — 1/3 done");
  run.send(ui::Activity{"📖 Reading a.txt"});
  run.pump();
  EXPECT_EQ(run.state.live_text, "");
  EXPECT_EQ(run.state.run_status, "📖 Reading a.txt");
  EXPECT_EQ(run.state.transcript, (std::vector<protocol::ChatMessage>{{"assistant", "Here is the plan."},
                                                                     {"assistant", "📖 Reading a.txt"}}));
}

TEST(EventPump, EndStates) {
  struct Case {
    std::string name;
    AgentUiMessage end;
    std::vector<protocol::ChatMessage> transcript;
    std::vector<std::string> statuses;
    std::string notice;
    bool summary;
    bool paused;
    int saves;
    int diff_drops;
  };
  // The history that comes back with the end of the run. The state's messages start out empty, so
  // finding these two afterwards proves that every kind of end hands its history to the
  // conversation, a failure included.
  const std::vector<protocol::AgentMessage> back = {protocol::UserText{"q"}, protocol::UserText{"more"}};
  const std::vector<Case> cases = {
      {"finished", ui::Finished{"All done.", back}, {{"assistant", "All done."}},
       {"Agent finished — review changes in the Diff tab."}, "", true, false, 1, 1},
      {"finished blank", ui::Finished{"  \n", back}, {}, {"Agent finished — review changes in the Diff tab."}, "",
       true, false, 1, 1},
      {"paused", ui::Paused{"Paused at the step cap.", back}, {{"assistant", "Paused at the step cap."}},
       {"Agent paused — click Continue to keep going."}, "", true, true, 1, 1},
      {"failed", ui::Failed{"the provider said no", back}, {}, {}, "the provider said no", false, false, 1, 1},
  };
  for (const Case& c : cases) {
    LiveRun run;
    // An earlier run's file is the conversation's, not this run's.
    run.state.created_files = {{"earlier.txt", "x\ny\nz\n"}};
    // These three files give the summary its numbers: "1\n2\n" has two lines, "3" has one although
    // no newline ends it, and the empty file has none, so 3 files and 3 lines. If earlier.txt were
    // counted, there would be 4 files and 6 lines.
    run.send(ui::FileWritten{"a.txt", "1\n2\n"});
    run.send(ui::FileWritten{"b.txt", "3"});
    run.send(ui::FileWritten{"c.txt", ""});
    // The summary shows the cost of this run alone, which is the session's cost less its value at
    // the start: 0.5 - 0.2 = 0.3. The check allows a small tolerance because these decimals have
    // no exact binary form.
    run.state.session_cost = 0.5;
    run.state.run_start_cost = 0.2;
    // The end of the run resets the state's pointer to the flag. This copy keeps the flag alive,
    // so the test can see below that it was set, even when the run finished by itself.
    auto cancel = run.state.cancel_flag;
    run.send(AgentUiMessage(c.end));
    run.pump();
    EXPECT_EQ(run.state.transcript, c.transcript) << c.name;
    EXPECT_EQ(run.host.statuses, c.statuses) << c.name;
    EXPECT_EQ(run.state.chat_notice, c.notice) << c.name;
    EXPECT_EQ(run.state.messages, back) << c.name;
    EXPECT_EQ(run.state.paused, c.paused) << c.name;
    EXPECT_EQ(run.host.saves, c.saves) << c.name;
    EXPECT_EQ(run.host.diff_drops, c.diff_drops) << c.name;
    // None of the run's channels, flags or its busy mark may outlast the end, whichever way it
    // came. A leftover receiver would leave the state looking as if a run were still going.
    EXPECT_FALSE(run.state.agent_rx || run.state.approval_tx || run.state.cancel_flag || run.state.busy) << c.name;
    EXPECT_TRUE(cancel->load()) << c.name;
    EXPECT_EQ(run.state.last_run_summary.has_value(), c.summary) << c.name;
    if (c.summary) {
      const RunSummary s = *run.state.last_run_summary;
      EXPECT_EQ(s.files, 3u);
      EXPECT_EQ(s.lines, 3u);
      EXPECT_NEAR(s.cost, 0.3, 1e-9);
      EXPECT_NEAR(s.seconds, 4.3f, 1e-3);
      // A paused run gets a summary card as well, marked as not finished. A failed run gets none,
      // which is why these checks stand behind c.summary.
      EXPECT_EQ(s.finished, !c.paused);
      EXPECT_FALSE(run.state.run_started.has_value());
    }
  }
}

// The card at a run's end tells what this run made: a run that only
// replied made nothing, whatever earlier runs of the conversation made.
TEST(EventPump, TheRunSummaryCountsOnlyTheFilesOfThisRun) {
  struct Case {
    std::string name;
    std::vector<AgentUiMessage> during;
    // Files that a command made reach the window through no message of the run. They arrive with a
    // reload, possibly after the end was handled, and the summary must still take them in.
    std::vector<CreatedFile> made_at_end;  // found by the reload after the end
    std::size_t files;
    std::size_t lines;
    std::string status;  // the last status line
  };
  const std::string review = "Agent finished — review changes in the Diff tab.";
  const std::vector<Case> cases = {
      {"replied only", {ui::Text{"done."}}, {}, 0, 0, "Agent finished."},
      {"rewrote an earlier file", {ui::FileWritten{"earlier.txt", "one line"}}, {}, 1, 1, review},
      {"wrote a new file", {ui::FilePreview{"new.txt", "a"}, ui::FileWritten{"new.txt", "a\nb\n"}}, {}, 1, 2, review},
      {"a command made one", {ui::Text{"done."}}, {{"made.txt", "m\n"}}, 1, 1, review},
  };
  for (const Case& c : cases) {
    LiveRun run;
    run.state.created_files = {{"earlier.txt", "x\ny\nz\n"}, {"older.txt", "o\n"}};
    for (const AgentUiMessage& m : c.during) run.send(AgentUiMessage(m));
    run.send(ui::Finished{"done.", {}});
    run.pump();
    // This plays the late reload. The finished message has already produced a summary with 0 files
    // and the short status line; taking made.txt must raise the summary to 1 file and 1 line and
    // add the status that points to the Diff tab. That is why the last status is compared, not the
    // whole list.
    if (!c.made_at_end.empty()) take_run_files(run.state, run.host, c.made_at_end);
    ASSERT_TRUE(run.state.last_run_summary.has_value()) << c.name;
    EXPECT_EQ(run.state.last_run_summary->files, c.files) << c.name;
    EXPECT_EQ(run.state.last_run_summary->lines, c.lines) << c.name;
    ASSERT_FALSE(run.host.statuses.empty()) << c.name;
    EXPECT_EQ(run.host.statuses.back(), c.status) << c.name;
    // Rewriting earlier.txt reuses its entry, so that case still has two files in the list
    // although the summary counts one. The list belongs to the conversation and the count to the
    // run.
    EXPECT_GE(run.state.created_files.size(), 2u) << c.name << ": the conversation keeps the earlier files";
  }
}

TEST(EventPump, AFinalReplyThatCameAsTextIsShownOnce) {
  for (bool finished : {true, false}) {
    LiveRun run;
    run.send(ui::Text{"Wrote it."});
    // A usage message stands between the reply and the end. It adds nothing to the transcript, so
    // it must not stop the pump from seeing that the end text repeats the last reply.
    run.send(ui::Usage{{10, 2, 0, 0}});
    if (finished) {
      run.send(ui::Finished{"Wrote it.", {}});
    } else {
      run.send(ui::Paused{"Wrote it.", {}});
    }
    run.pump();
    EXPECT_EQ(run.state.transcript, (std::vector<protocol::ChatMessage>{{"assistant", "Wrote it."}})) << finished;
  }
  // A different end text (a pause's reason) still shows after the last reply.
  LiveRun run;
  run.send(ui::Text{"Half done."});
  run.send(ui::Paused{"Paused at the step limit.", {}});
  run.pump();
  EXPECT_EQ(run.state.transcript, (std::vector<protocol::ChatMessage>{{"assistant", "Half done."},
                                                                   {"assistant", "Paused at the step limit."}}));
}

TEST(EventPump, AClosedChannelEndsTheRunQuietly) {
  LiveRun run;
  // Destroying the sender closes the channel with no end message sent. The pump must clear the
  // run's state but must not save, report a status or make a summary, since it was given no
  // result.
  run.to_window.reset();
  run.pump();
  EXPECT_FALSE(run.state.agent_rx.has_value());
  EXPECT_FALSE(run.state.busy);
  EXPECT_EQ(run.host.saves, 0);
  EXPECT_TRUE(run.host.statuses.empty());
  EXPECT_FALSE(run.state.last_run_summary.has_value());
}

// Which cap stops a run the session decides (core/tests/session); the
// window counts the turn's usage, then ends the run with the cap's line.
TEST(EventPump, TheSessionsBudgetStopEndsTheRunInTheWindow) {
  using Cap = session::CapReached;
  // Each case pairs a cap with its line. The first number in the cap is the limit and the second
  // the amount spent: 1.5 and 2.0 read as a budget of $1.50 reached with $2.00 today.
  struct Case {
    Cap cap;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{Cap::Cap::Conversation, 2.0, 2.0},
       "⛔ Stopped — session budget of $2.00 reached ($2.00 spent) — raise it in Settings or start a New chat."},
      {{Cap::Cap::Day, 1.5, 2.0}, "⛔ Stopped — daily budget of $1.50 reached ($2.00 today) — raise it in Settings."},
  };
  for (const Case& c : cases) {
    LiveRun run;
    auto cancel = run.state.cancel_flag;
    run.send(ui::Usage{{10, 1000, 0, 0}});
    run.send(ui::OverBudget{c.cap});
    // The stop ends the run in the middle of the frame, so this text, already waiting in the
    // channel, must not reach the transcript. The usage sent ahead of the stop still counts.
    run.send(ui::Text{"behind the stop"});
    run.pump();
    EXPECT_EQ(conversation_tokens(run.state), (protocol::TokenUsage{10, 1000, 0, 0}));
    EXPECT_FALSE(run.state.agent_rx.has_value()) << c.line;
    EXPECT_TRUE(cancel->load());
    EXPECT_EQ(run.state.transcript, (std::vector<protocol::ChatMessage>{{"assistant", c.line}}));
    EXPECT_EQ(run.host.statuses, (std::vector<std::string>{"Stopped: over budget."}));
    EXPECT_EQ(run.host.saves, 1);
    // A budget stop saves the conversation but, unlike the ends in EndStates, leaves the diff
    // alone and makes no summary.
    EXPECT_EQ(run.host.diff_drops, 0);
    EXPECT_FALSE(run.state.last_run_summary.has_value());
    EXPECT_FALSE(run.state.busy);
  }
}

TEST(EventPump, APermissionRequestWaitsForTheAnswerAndHoldsBackLaterMessages) {
  LiveRun run;
  run.send(ui::PermissionRequest{"▶ Running: make"});
  // Both messages are in the channel before the frame. The pump must stop at the request and leave
  // this one queued; otherwise the window would show later activity while the question is still
  // open.
  run.send(ui::Activity{"later"});
  run.pump();
  EXPECT_EQ(run.state.permission_request, "▶ Running: make");
  EXPECT_EQ(run.state.run_status, "⏸ Waiting for your permission…");
  EXPECT_TRUE(run.state.transcript.empty());

  // Answering does three things at once: it clears the request, puts the status back to thinking
  // and sends the answer down the channel on which the run waits. The next pump then takes the
  // message that was held back.
  answer_permission(run.state, run.host, ApprovalAnswer::AllowAll);
  EXPECT_FALSE(run.state.permission_request.has_value());
  EXPECT_EQ(run.state.run_status, "💭 Thinking…");
  EXPECT_EQ(run.answers->try_recv().value, ApprovalAnswer::AllowAll);
  run.pump();
  EXPECT_EQ(run.state.transcript.size(), 1u);
}

TEST(RunControls, StopWhileAPermissionRequestWaitsAnswersDeny) {
  LiveRun run;
  run.send(ui::PermissionRequest{"🔀 git push"});
  run.pump();
  // A stop has to answer the open request as well as set the cancel flag. A run that waits for an
  // answer would not get round to looking at the flag, so Deny is what lets it go on to its end.
  stop_clicked(run.state, run.host);
  EXPECT_TRUE(run.state.cancel_flag->load());
  EXPECT_FALSE(run.state.permission_request.has_value());
  EXPECT_EQ(run.state.run_status, "⏹ Stopping…");
  EXPECT_EQ(run.host.statuses, (std::vector<std::string>{"Stopping the agent…"}));
  EXPECT_EQ(run.answers->try_recv().value, ApprovalAnswer::Deny);
  EXPECT_TRUE(run.state.busy);  // the run ends through its Paused message
  EXPECT_EQ(run_button(run.state), RunButton::Stop);

  // With no run there is no cancel flag to set, so stopping must do nothing at all, not even
  // report a status.
  ConversationState idle;
  FakeHost host;
  stop_agent(idle, host);
  EXPECT_TRUE(host.statuses.empty());
}

TEST(RunControls, NewChatLetsTheRunGoAndStartsFresh) {
  LiveRun run;
  orvek::test::TempDir dir;
  // The saved plan lies in the project folder on disk. A new chat must delete it there too, or the
  // old plan would outlive the conversation it belonged to.
  dir.write(".orvek-ziru/plan.json", R"({"goal":"g","steps":[]})");
  run.host.project = dir.path().string();
  run.state.session_cost = 3;
  run.send(ui::PermissionRequest{"🔀 git push"});
  run.pump();
  run.state.transcript = {{"user", "x"}};
  run.state.created_files = {{"a", "b"}};
  run.state.messages = {protocol::UserText{"x"}};
  run.state.paused = true;
  run.state.composer_text = "draft";
  run.state.chat_notice = "old";
  // Attachments are the one thing filled in here that a new chat keeps; the transcript, files,
  // messages, draft, notice and cost all go.
  run.state.attachments = {"/keep/me.png"};
  new_chat(run.state, run.host);
  EXPECT_TRUE(run.state.transcript.empty() && run.state.created_files.empty() && run.state.messages.empty());
  EXPECT_EQ(run.state.composer_text, "");
  EXPECT_EQ(run.state.chat_notice, "");
  EXPECT_FALSE(run.state.paused || run.state.busy || run.state.agent_rx || run.state.approval_tx);
  EXPECT_FALSE(run.state.permission_request.has_value());
  EXPECT_EQ(run.state.attachments.size(), 1u);
  EXPECT_EQ(conversation_cost(run.state), 0);
  EXPECT_EQ(run.host.saves, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / ".orvek-ziru/plan.json"));
  // The abandoned run's later messages reach nobody.
  EXPECT_FALSE(run.to_window->send(ui::Text{"late"}));
}

TEST(RunControls, StopDuringAPlainChatKeepsTheReplySoFar) {
  ConversationState state;
  FakeHost host;
  auto [tx, rx] = make_channel<ChatStreamEvent>();
  state.chat_rx.emplace(std::move(rx));
  state.busy = true;
  // The empty assistant message is the place where the reply grows: each delta is appended to the
  // last entry. Stopping keeps what has arrived, "Hel", and drops the receiver, so the next send
  // returns false.
  state.transcript = {{"user", "hi"}, {"assistant", ""}};
  tx.send(chat::Delta{"Hel"});
  pump_chat_events(state, host);
  stop_clicked(state, host);
  EXPECT_EQ(state.chat_notice, "Cancelled.");
  EXPECT_FALSE(state.busy || state.chat_rx);
  EXPECT_EQ(state.transcript.back().content, "Hel");
  EXPECT_FALSE(tx.send(chat::Delta{"lo"}));
}

TEST(RunControls, ContinueSendsTheResumeRequestInAgentMode) {
  ConversationState state;
  FakeHost host;
  host.keep_jobs = true;
  use_provider(state.settings, {.kind = config::ProviderKind::Anthropic, .base_url = "https://api.example.com",
                                .api_key = "k", .model = "m"});
  state.paused = true;
  // Agent mode is off and the composer holds a draft, to show that neither decides what happens.
  // Continue turns agent mode on and sends its own fixed request instead of the typed text.
  state.agent_mode = false;
  state.composer_text = "something typed";
  EXPECT_EQ(run_button(state), RunButton::Continue);
  continue_clicked(state, host);
  EXPECT_FALSE(state.paused);
  EXPECT_TRUE(state.agent_mode);
  ASSERT_EQ(host.agent_jobs.size(), 1u);
  EXPECT_EQ(host.agent_jobs[0].send.text, "Continue from where you left off.");
}

TEST(ChatDrain, DeltasDoneAndErrors) {
  FakeHost host;
  {
    ConversationState state;
    auto [tx, rx] = make_channel<ChatStreamEvent>();
    state.chat_rx.emplace(std::move(rx));
    state.busy = true;
    state.transcript = {{"user", "hi"}, {"assistant", ""}};
    tx.send(chat::Delta{"Hel"});
    tx.send(chat::Delta{"lo"});
    tx.send(chat::Done{{5, 2, 0, 0}});
    pump_chat_events(state, host);
    EXPECT_EQ(state.transcript.back().content, "Hello");
    EXPECT_FALSE(state.busy || state.chat_rx);
    EXPECT_EQ(conversation_tokens(state), (protocol::TokenUsage{5, 2, 0, 0}));
    EXPECT_EQ(host.saves, 1);
  }
  {
    ConversationState state;
    auto [tx, rx] = make_channel<ChatStreamEvent>();
    state.chat_rx.emplace(std::move(rx));
    state.busy = true;
    state.transcript = {{"user", "hi"}, {"assistant", ""}};
    // The error comes before any delta, so the assistant entry is still empty. It is removed,
    // leaving the user's message alone, and the error's text goes to the notice.
    tx.send(chat::Error{"curl request failed: boom"});
    pump_chat_events(state, host);
    EXPECT_EQ(state.transcript.size(), 1u);
    EXPECT_EQ(state.chat_notice, "curl request failed: boom");
    EXPECT_FALSE(state.busy);
  }
}

TEST(EventPump, FilesMadeByCommandsJoinTheListAtTheNextRefresh) {
  orvek::test::TempDir dir;
  dir.write("old.txt", "existed");
  LiveRun run;
  run.host.project = dir.path().string();
  // The snapshot tells the run's files from those that were there before, by path and not by
  // contents. So old.txt stays out of the list although it changes during the run. The paths are
  // normalised so that they compare equal to those found later.
  run.state.run_start_files = {(dir / "old.txt").lexically_normal()};
  run.state.run_start_files_ready = true;
  run.state.tree_refreshed_at = run.host.clock;
  dir.write("old.txt", "changed by the run");
  dir.write("made.txt", "by a command");
  // The preview limit is 512 * 1024 = 524,288 bytes, and a file of exactly that size is still
  // shown in full. One byte more gives the "too large" line, whose size rounds down to 512 KB.
  dir.write("exact.bin", std::string(524'288, 'a'));
  dir.write("big.bin", std::string(524'289, 'a'));
  // The explicit length keeps the final zero byte, at which a plain literal would end. Three bytes
  // make 0 whole KB, hence the "0 KB" in the preview.
  dir.write("binary.dat", std::string("\xff\xfe\x00", 3));

  run.send(ui::Activity{"▶ Running: make"});
  run.pump();
  EXPECT_TRUE(run.state.created_files.empty()) << "within 400 ms of the last refresh";

  // Exactly 400 ms after the last refresh is already enough for another one. Refreshes are spaced
  // out like this so that a busy run does not walk the tree on every message.
  run.host.clock += std::chrono::milliseconds(400);
  run.send(ui::Activity{"▶ Running: make again"});
  run.pump();
  std::vector<std::string> paths;
  for (const CreatedFile& f : run.state.created_files) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"big.bin", "binary.dat", "exact.bin", "made.txt"}));
  EXPECT_EQ(run.state.created_files[0].contents, "(512 KB — too large to preview)");
  EXPECT_EQ(run.state.created_files[1].contents, "(binary file, 0 KB)");
  EXPECT_EQ(run.state.created_files[2].contents.size(), 524'288u);
  EXPECT_EQ(run.state.created_files[3].contents, "by a command");
  // Files found by a refresh join the list without being selected. The selection moves for files
  // the run itself writes or previews.
  EXPECT_FALSE(run.state.selected_created_file.has_value());

  // A run that ends within 400 ms still refreshes in the same frame.
  dir.write("last.txt", "at the end");
  run.send(ui::Finished{"done", {}});
  run.pump();
  EXPECT_EQ(run.state.created_files.back().path, "last.txt");
  ASSERT_TRUE(run.state.last_run_summary.has_value());
  EXPECT_EQ(run.state.last_run_summary->files, run.state.created_files.size()) << "the summary counts it too";
}

// A run's command can leave a named pipe or a link to an endless device in
// the tree; the preview must neither wait for a writer nor read forever.
TEST(EventPump, APreviewReadsOnlyARegularFileOfBoundedSize) {
  orvek::test::TempDir dir;
  dir.write("plain.txt", "text");
  const std::filesystem::path pipe = dir / "pipe";
  // Opening a named pipe for reading blocks until somebody opens it for writing, and nobody does
  // here. The preview must therefore look at the file's type before it opens it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zeros");
  const struct {
    const char* name;
    const char* preview;
  } cases[] = {
      {"plain.txt", "text"},
      {"pipe", "(not a regular file)"},
      {"zeros", "(not a regular file)"},
  };
  for (const auto& c : cases) {
    // The preview runs on a thread of its own so that a hang becomes a failure with a name and
    // does not stall the test program. Capturing c by reference is sound because each pass waits
    // for the result before the next begins.
    auto preview = std::async(std::launch::async, [&] { return preview_text(dir / c.name); });
    if (preview.wait_for(orvek::test::kPatience) != std::future_status::ready) {
      // Free the reader so the test can end.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << c.name << ": the preview did not return";
      preview.wait();
      continue;
    }
    EXPECT_EQ(preview.get(), c.preview) << c.name;
  }
}

TEST(EventPump, WrittenFilesAndTheRunsEndReloadTheEditorsUneditedFiles) {
  orvek::test::TempDir work;
  LiveRun run;
  // In Work mode the run writes under the work folder. The project points elsewhere, so the reload
  // has to come from the run's messages and not from anything in the project folder.
  run.host.mode = protocol::AgentMode::Work;
  run.host.work = work.path().string();
  run.host.project = "/elsewhere";
  // A preview is not on disk yet; text and activity change no file.
  run.send(ui::FilePreview{"src/a.txt", "par"});
  run.send(ui::Text{"thinking"});
  run.pump();
  EXPECT_EQ(run.host.editor_reloads, 0);
  // Several writes in one frame reload once, after the last.
  work.write("src/a.txt", "new text");
  run.send(ui::FileWritten{"src/a.txt", "new"});
  run.send(ui::FileWritten{"src/a.txt", "new text"});
  run.pump();
  EXPECT_EQ(run.host.editor_reloads, 1);
  // A command may have changed files without a written-file message.
  run.send(ui::Finished{"done", {}});
  run.pump();
  // The count runs on from the frame before: one reload for the two writes and one for the end,
  // which sent no written-file message of its own.
  EXPECT_EQ(run.host.editor_reloads, 2);
}

}  // namespace
}  // namespace orvek::desktop::conversation
