// Requests sent from the conversation state to the loopback model server in
// both wire formats: a run that writes files after approval, Stop during a
// slow model request and during a slow command, and plain chat streaming.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "session/session_files.hpp"
#include "conversation/event_pump.hpp"
#include "conversation/request_threads.hpp"
#include "conversation/run_controls.hpp"
#include "conversation/send_step.hpp"
#include "fake_host.hpp"
#include "support/eventually.hpp"
#include "support/fixtures.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"

namespace orvek::desktop::conversation {
namespace {

using orvek::test::eventually;
using orvek::test::ModelServer;
using orvek::test::ScriptedTurn;
using test::FakeHost;
using test::use_provider;

// The upper limit of the waits below, not a pause: it is generous because the runs use real
// threads, processes and sockets.
constexpr auto kLong = std::chrono::seconds(60);

// The name only labels failures. The kind picks the wire format and, in Desk, which of the
// server's base URLs the provider gets.
struct Format {
  const char* name;
  config::ProviderKind kind;
};
const Format kFormats[] = {{"anthropic", config::ProviderKind::Anthropic}, {"openai", config::ProviderKind::OpenAi}};

// One window's conversation without the window: real worker threads talk to a loopback server and
// work in a temporary folder. The state changes only when a test sends, clicks or draws a frame,
// so a test decides when the threads' events are taken in.
class Desk {
 public:
  explicit Desk(const Format& format) {
    // Without this the host's now() would return the one instant at which it was made, and no time
    // would seem to pass during a run.
    host.real_clock = true;
    use_provider(state.settings, {.kind = format.kind,
                       .base_url = format.kind == config::ProviderKind::OpenAi ? server.openai_base_url()
                                                                                : server.base_url(),
                       .api_key = "sk-test",
                       .model = "test-model"});
    host.project = project.path().string();
  }
  // As the window closes: the run is stopped and its thread waited for, so
  // nothing it does outlives the folders and the server of the test.
  ~Desk() {
    // Both kinds of request are let go of before the join. The other way round, the join would
    // have to sit out a run that nobody is stopping or answering.
    finish_agent_run(state);
    state.chat_rx.reset();
    EXPECT_TRUE(state.workers->join_for(kLong));
  }
  // One frame of the window's loop, the tree reloads it asked for included.
  void frame() {
    // The first delivery lands reloads asked for between frames, such as by a click. The second
    // lands those the two pumps have just asked for, so a run's file list is up to date in the
    // same frame that takes in its end.
    host.deliver(state);
    pump_chat_events(state, host);
    pump_agent_events(state, host);
    host.deliver(state);
  }
  // Frames until `done`, within the patience of a loaded machine.
  bool frames_until(const std::function<bool()>& done) {
    // The frame comes before the check because the threads' events reach the state only through
    // the pumps; a condition on the state would otherwise never come true.
    return eventually([&] {
      frame();
      return done();
    }, kLong);
  }
  // Takes the same way as a click on Send: the text goes through the composer, and agent_mode
  // decides between an agent run and a plain chat.
  void send(std::string text, bool agent_mode = true) {
    state.agent_mode = agent_mode;
    state.composer_text = std::move(text);
    send_message(state, host);
  }

  // Members are destroyed in reverse order, the state first and the server last. The destructor's
  // body has already waited for the threads by then, so none of them still uses the folder or the
  // server.
  ModelServer server;
  orvek::test::TempDir project;
  FakeHost host;
  ConversationState state;
};

// The model turns the run asked for (a local server is also asked its context size).
std::vector<orvek::test::RecordedRequest> model_requests(const ModelServer& server) {
  std::vector<orvek::test::RecordedRequest> out;
  for (auto& r : server.requests()) {
    if (r.method == "POST") out.push_back(std::move(r));
  }
  return out;
}

ScriptedTurn call(std::string id, std::string name, std::string args) {
  return ScriptedTurn::call(std::move(id), std::move(name), {std::move(args)});
}

TEST(EndToEnd, ARunWritesFilesAfterApproval) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Desk desk(format);
    // Only this command needs an answer. The test answers one prompt, and the write_file call
    // after it goes through without another.
    desk.server.push(call("c1", "run_command", R"({"command":"printf made > made.txt"})").usage(100, 10));
    desk.server.push(call("c2", "write_file", R"({"path":"hello.txt","contents":"hello\nworld\n"})").usage(120, 20));
    desk.server.push(ScriptedTurn::say("Wrote **hello.txt** and made.txt.").usage(130, 5));
    // Spare replies for further turns the run may ask for after its first answer. They carry no
    // usage, so the token total below is the same however many of them are used.
    for (int i = 0; i < 3; ++i) desk.server.push(ScriptedTurn::say("Checked: both files are in place."));

    desk.send("make two files");
    ASSERT_TRUE(desk.state.busy);
    ASSERT_TRUE(desk.frames_until([&] { return desk.state.permission_request.has_value(); }));
    EXPECT_EQ(*desk.state.permission_request, "▶ Running: printf made > made.txt");
    EXPECT_EQ(desk.state.run_status, "⏸ Waiting for your permission…");
    // The run's thread is waiting for the answer at this point, so the missing file does not
    // depend on timing.
    EXPECT_FALSE(std::filesystem::exists(desk.project / "made.txt")) << "nothing runs before the answer";
    answer_permission(desk.state, desk.host, ApprovalAnswer::Allow);

    // The pump empties agent_rx when it has taken in the run's end, which makes this the sign that
    // the results below are complete.
    ASSERT_TRUE(desk.frames_until([&] { return !desk.state.agent_rx.has_value(); }));
    EXPECT_EQ(desk.project.read("made.txt"), "made");
    EXPECT_EQ(desk.project.read("hello.txt"), "hello\nworld\n");
    ASSERT_FALSE(desk.host.statuses.empty());
    EXPECT_EQ(desk.host.statuses.back(), "Agent finished — review changes in the Diff tab.") << desk.state.chat_notice;
    std::vector<std::string> created;
    for (const CreatedFile& f : desk.state.created_files) created.push_back(f.path);
    EXPECT_NE(std::find(created.begin(), created.end(), "hello.txt"), created.end());
    // The shell writes this file, not the write_file tool, yet it has to be listed beside
    // hello.txt.
    EXPECT_NE(std::find(created.begin(), created.end(), "made.txt"), created.end());
    ASSERT_TRUE(desk.state.last_run_summary.has_value());
    EXPECT_TRUE(desk.state.last_run_summary->finished);
    EXPECT_FALSE(desk.state.busy);
    EXPECT_FALSE(desk.state.messages.empty());
    // 100 + 120 + 130 tokens in and 10 + 20 + 5 out.
    EXPECT_EQ(conversation_tokens(desk.state), (protocol::TokenUsage{350, 35, 0, 0})) << "every turn counted once";
    // The reply is in the transcript and reads as markdown.
    bool found = false;
    for (const protocol::ChatMessage& m : desk.state.transcript) {
      found = found || m.content.find("Wrote **hello.txt**") != std::string::npos;
    }
    EXPECT_TRUE(found);
    // The run is saved once as a whole, not once for each of its turns.
    EXPECT_EQ(desk.host.saves, 1);
  }
}

// The second run of a conversation only replies: its card tells of no file,
// though the conversation lists the one the first run wrote.
TEST(EndToEnd, ARunThatOnlyRepliesReportsNoFile) {
  Desk desk(kFormats[0]);
  desk.server.push(call("c1", "write_file", R"({"path":"hello.txt","contents":"hello\n"})"));
  // Replies the first run leaves unused are served to the second one. They are plain text too, so
  // the second run still writes nothing.
  for (int i = 0; i < 3; ++i) desk.server.push(ScriptedTurn::say("Wrote hello.txt."));
  desk.send("write a file");
  ASSERT_TRUE(desk.frames_until([&] { return !desk.state.busy && desk.state.last_run_summary.has_value(); }));
  ASSERT_EQ(desk.state.last_run_summary->files, 1u);

  for (int i = 0; i < 3; ++i) desk.server.push(ScriptedTurn::say("done."));
  desk.send("anything else?");
  // The first run's summary cannot satisfy this early, since busy is already set when send returns
  // and is cleared only at the end of the new run.
  ASSERT_TRUE(desk.frames_until([&] { return !desk.state.busy && desk.state.last_run_summary.has_value(); }));
  // The reload a run's end asks for has landed too.
  desk.frame();
  // The two counts differ on purpose: created_files belongs to the conversation and keeps
  // hello.txt, while the summary belongs to the latest run alone.
  EXPECT_EQ(desk.state.created_files.size(), 1u);
  EXPECT_EQ(desk.state.last_run_summary->files, 0u);
  EXPECT_EQ(desk.state.last_run_summary->lines, 0u);
}

TEST(EndToEnd, ADeniedCommandDoesNotRunAndTheRunGoesOn) {
  Desk desk(kFormats[0]);
  desk.server.push(call("c1", "run_command", R"({"command":"printf no > denied.txt"})"));
  desk.server.push(ScriptedTurn::say("Understood, I will not run it."));
  for (int i = 0; i < 3; ++i) desk.server.push(ScriptedTurn::say("Nothing else to do."));
  desk.send("try a command");
  ASSERT_TRUE(desk.frames_until([&] { return desk.state.permission_request.has_value(); }));
  answer_permission(desk.state, desk.host, ApprovalAnswer::Deny);
  ASSERT_TRUE(desk.frames_until([&] { return !desk.state.agent_rx.has_value(); }));
  EXPECT_FALSE(std::filesystem::exists(desk.project / "denied.txt"));
  // Nothing changed: nothing to review.
  EXPECT_EQ(desk.host.statuses.back(), "Agent finished.");
  // The model was told the call was declined.
  const auto requests = model_requests(desk.server);
  // The second request is the one that carries the outcome of the tool call back to the model. The
  // count is asserted first because the next line indexes into the list.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("declined"), std::string::npos);
}

TEST(EndToEnd, StopEndsASlowModelRequest) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Desk desk(format);
    ScriptedTurn slow;
    slow.text = {"Thinking ", "hard"};
    slow.events_before_end = 2;
    // The reply is held back after its two pieces, so Stop finds the request still under way.
    slow.stall = true;
    desk.server.push(slow);
    desk.server.push(ScriptedTurn::say("must not be asked"));
    desk.send("a slow one");
    // No frames are drawn here: it is enough that the server has the request, and Stop is then
    // clicked before any of the run's events have been taken in.
    ASSERT_TRUE(eventually([&] { return !model_requests(desk.server).empty(); }, kLong));
    stop_clicked(desk.state, desk.host);
    // The click itself changes the status, before the run's thread has noticed anything.
    EXPECT_EQ(desk.state.run_status, "⏹ Stopping…");
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(desk.frames_until([&] { return !desk.state.agent_rx.has_value(); }));
    // Half the patience of the waits, so a run that merely sat out the stalled reply for that long
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(30));
    EXPECT_TRUE(desk.state.paused);
    EXPECT_EQ(desk.host.statuses.back(), "Agent paused — click Continue to keep going.");
    EXPECT_EQ(run_button(desk.state), RunButton::Continue);
    // The second scripted turn stays unasked: a stopped run makes no further request.
    EXPECT_EQ(model_requests(desk.server).size(), 1u);
  }
}

TEST(EndToEnd, StopKillsTheRunsCommand) {
  Desk desk(kFormats[1]);
  // The shell writes its own process id, and exec then puts sleep in its place under the same id,
  // so pid.txt names the process that has to die. The 120 seconds outlast the 60 of the wait
  // below, so the command cannot simply finish in time to pass.
  desk.server.push(call("c1", "run_command", R"({"command":"echo $$ > pid.txt; exec sleep 120"})"));
  desk.server.push(ScriptedTurn::say("must not be asked"));
  desk.send("run something slow");
  ASSERT_TRUE(desk.frames_until([&] { return desk.state.permission_request.has_value(); }));
  answer_permission(desk.state, desk.host, ApprovalAnswer::Allow);
  std::string pid_text;
  // The shell creates pid.txt before it writes into it, so an existing but still empty file must
  // not end the wait.
  ASSERT_TRUE(desk.frames_until([&] {
    std::ifstream in(desk.project / "pid.txt");
    return static_cast<bool>(std::getline(in, pid_text)) && !pid_text.empty();
  }));
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  // Signal 0 delivers nothing and only reports whether the process exists.
  ASSERT_EQ(kill(pid, 0), 0) << "the command is running";

  stop_clicked(desk.state, desk.host);
  ASSERT_TRUE(desk.frames_until([&] { return !desk.state.agent_rx.has_value(); }));
  EXPECT_TRUE(desk.state.paused);
  // Waited for rather than checked once, because a killed child keeps its process id until its
  // parent has reaped it.
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) != 0; }, kLong)) << "the command was left running";
}

TEST(EndToEnd, NewChatWhileAPermissionWaitsDeclinesAndDropsTheRun) {
  Desk desk(kFormats[0]);
  desk.server.push(call("c1", "run_command", R"({"command":"printf x > late.txt"})"));
  desk.server.push(ScriptedTurn::say("must not be shown"));
  desk.send("ask me");
  ASSERT_TRUE(desk.frames_until([&] { return desk.state.permission_request.has_value(); }));
  // Nobody answers the prompt any more once the conversation is replaced, so New chat has to
  // decline it or the run's thread would go on waiting.
  new_chat(desk.state, desk.host);
  EXPECT_FALSE(desk.state.permission_request.has_value());
  EXPECT_TRUE(desk.state.transcript.empty());
  // The run declines, notices its cancel flag and ends on its own thread.
  ASSERT_TRUE(desk.state.workers->join_for(kLong));
  EXPECT_FALSE(std::filesystem::exists(desk.project / "late.txt"));
  EXPECT_EQ(model_requests(desk.server).size(), 1u) << "a run let go of asks the model nothing more";
  EXPECT_TRUE(desk.state.transcript.empty());
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(desk.project.path(), protocol::AgentMode::Ziru)))
      << "the abandoned conversation is never written back";
}

// What a request spends counts once in today's spending, whatever the user
// does meanwhile: New chat during a run keeps what its turns cost, and a plain
// reply stopped before its end adds its cost when its thread ends. The
// usage line's "last" figure survives New chat.
TEST(EndToEnd, ARequestLetGoStillCountsInTodaysSpendingOnce) {
  {
    Desk desk(kFormats[0]);
    desk.state.settings.providers.begin()->second.model = "claude-sonnet-5";  // $3 a million input tokens
    // A starting amount other than zero shows that costs are added to the day's total: 1 + 3 = 4.
    desk.state.spent_today = 1;
    desk.server.push(call("c1", "run_command", R"({"command":"true"})").usage(1'000'000, 0));
    desk.server.push(ScriptedTurn::say("must not be asked"));
    desk.send("ask me");
    ASSERT_TRUE(desk.frames_until([&] { return desk.state.permission_request.has_value(); }));
    // The turn's cost is already in while the run still waits for its answer, so New chat must
    // neither lose it nor add it again.
    ASSERT_DOUBLE_EQ(spent_today(desk.state), 4);
    new_chat(desk.state, desk.host);
    EXPECT_DOUBLE_EQ(spent_today(desk.state), 4);
    EXPECT_EQ(desk.state.last_usage.input, 1'000'000u);
    ASSERT_TRUE(desk.state.workers->join_for(kLong));
    // Called after the join, when the thread can report nothing more. This turn was counted before
    // New chat, so there must be nothing left to add.
    take_late_spend(desk.state);
    EXPECT_DOUBLE_EQ(spent_today(desk.state), 4) << "counted once";
  }
  {
    Desk desk(kFormats[0]);
    desk.state.settings.providers.begin()->second.model = "claude-sonnet-5";
    ScriptedTurn turn = ScriptedTurn::say("");
    turn.text = {"a long ", "reply"};
    turn.usage(1'000'000, 0);
    desk.server.push(turn);
    desk.send("hi", false);
    // Stopped before a single frame, so the pump has taken in neither the pieces nor the usage.
    // The cost can reach the total only through take_late_spend.
    stop_clicked(desk.state, desk.host);
    EXPECT_EQ(desk.state.chat_notice, "Cancelled.");
    // The thread adds its cost as it ends, so the join has to come before the late spending is
    // taken: 1,000,000 input tokens at $3 a million make 3.
    ASSERT_TRUE(desk.state.workers->join_for(kLong));
    take_late_spend(desk.state);
    EXPECT_DOUBLE_EQ(spent_today(desk.state), 3);
  }
}

// The settings' switch, as it is at Send: off, the command runs without the
// prompt; the mail is put to the user either way.
TEST(EndToEnd, TheAskPermissionSwitchDecidesWhetherCommandsAsk) {
  for (const bool switch_on : {true, false}) {
    SCOPED_TRACE(switch_on ? "switch on" : "switch off");
    Desk desk(kFormats[0]);
    // Set before the send, since the run goes by the switch as it stood then.
    desk.state.settings.ask_permission = switch_on;
    desk.server.push(call("c1", "run_command", R"({"command":"printf ran > ran.txt"})"));
    desk.server.push(call("c2", "send_mail", R"({"to":"a@b.c","subject":"Hi","body":"Hello"})"));
    desk.server.push(ScriptedTurn::say("Done."));
    for (int i = 0; i < 3; ++i) desk.server.push(ScriptedTurn::say("Nothing more."));
    desk.send("run it and mail me");
    std::vector<std::string> asked;
    ASSERT_TRUE(desk.frames_until([&] {
      // The prompts are answered inside the wait because the run cannot reach its end without
      // them. Answering clears the request, so the next frame does not record the same prompt
      // twice.
      if (desk.state.permission_request) {
        asked.push_back(*desk.state.permission_request);
        // The mail's prompt is known by its wording and is declined, so the run goes on without
        // sending anything.
        const bool mail = asked.back().find("email") != std::string::npos;
        answer_permission(desk.state, desk.host, mail ? ApprovalAnswer::Deny : ApprovalAnswer::Allow);
      }
      return !desk.state.agent_rx.has_value();
    }));
    EXPECT_EQ(desk.project.read("ran.txt"), "ran");
    // Switched on, the command and the mail both ask; switched off, only the mail does, and
    // asked.back() below is the mail's prompt in both cases.
    ASSERT_EQ(asked.size(), switch_on ? 2u : 1u) << ::testing::PrintToString(asked);
    if (switch_on) {
      EXPECT_EQ(asked[0], "▶ Running: printf ran > ran.txt");
    }
    EXPECT_EQ(asked.back(), "📤 SENDING an email to a@b.c");
    EXPECT_EQ(desk.host.statuses.back(), "Agent finished — review changes in the Diff tab.");
  }
}

TEST(EndToEnd, AFailedRunShowsItsErrorAndKeepsItsConversation) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    Desk desk(format);
    // Repeated so that the run meets the same error should it ask more than once.
    for (int i = 0; i < 4; ++i) {
      desk.server.push(ScriptedTurn::http_error(400, R"({"error":{"message":"model not found: test-model"}})"));
    }
    desk.send("anything");
    ASSERT_TRUE(desk.frames_until([&] { return !desk.state.agent_rx.has_value(); }));
    EXPECT_NE(desk.state.chat_notice.find("model not found: test-model"), std::string::npos) << desk.state.chat_notice;
    EXPECT_FALSE(desk.state.messages.empty()) << "the request stays in the conversation";
    EXPECT_FALSE(desk.state.last_run_summary.has_value());
    // The error is shown as the chat notice alone: a failed run sets no "finished" status and
    // leaves no summary, but it is still saved once with the user's request in it.
    EXPECT_TRUE(desk.host.statuses.empty());
    EXPECT_EQ(desk.host.saves, 1);
    EXPECT_FALSE(desk.state.busy);
  }
}

// The chat thread's messages, collected until its channel closes.
std::vector<ChatStreamEvent> chat_events(PlainChatJob job) {
  auto [tx, rx] = make_channel<ChatStreamEvent>();
  job.sender = std::move(tx);
  chat_thread(std::move(job));
  std::vector<ChatStreamEvent> out;
  for (auto r = rx.try_recv(); r.state == RecvState::Message; r = rx.try_recv()) out.push_back(std::move(*r.value));
  return out;
}

TEST(EndToEnd, PlainChatStreamsTheReplyPieceByPiece) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    ModelServer server;
    ScriptedTurn turn = ScriptedTurn::say("");
    turn.text = {"Hel", "lo, ", "world."};
    turn.usage(12, 3);
    server.push(turn);
    PlainChatJob job{.root = {},
                     .request = "hi",
                     .model = "test-model",
                     .history = {{"user", "hi"}},
                     .provider = {.kind = format.kind,
                                  .base_url = format.kind == config::ProviderKind::OpenAi ? server.openai_base_url()
                                                                                         : server.base_url(),
                                  .api_key = "sk-test",
                                  .model = "test-model"}};
    const std::vector<ChatStreamEvent> events = chat_events(std::move(job));
    // Three pieces and the closing Done: pieces are passed on as they came, neither joined nor
    // split.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<chat::Delta>(events[0]).text, "Hel");
    EXPECT_EQ(std::get<chat::Delta>(events[1]).text, "lo, ");
    EXPECT_EQ(std::get<chat::Delta>(events[2]).text, "world.");
    EXPECT_EQ(std::get<chat::Done>(events[3]).usage.output, 3u);
    const JsonValue body = model_requests(server).at(0).json();
    EXPECT_EQ(body["max_tokens"], 2048);
    EXPECT_EQ(body["stream"], true);
    // The body is searched as text because the two formats keep the system prompt in different
    // places. A plain chat must also offer the model no tools, which the next check covers.
    EXPECT_TRUE(body.dump().find("You are Orvek Ziru, an expert software-engineering assistant") != std::string::npos);
    EXPECT_TRUE(body.dump().find("\"tools\"") == std::string::npos);
  }
}

TEST(EndToEnd, PlainChatOfARecordedStreamAndOfAnError) {
  ModelServer server;
  ScriptedTurn recorded;
  recorded.raw_body = orvek::test::fixture_text("streams/openai-text.sse");
  // Guards against an empty fixture, which would otherwise show up only as a puzzling event count.
  ASSERT_FALSE(recorded.raw_body->empty());
  server.push(recorded);
  server.push(ScriptedTurn::http_error(500, R"({"error":{"message":"the server is on fire"}})"));
  const config::ProviderSettings provider{.kind = config::ProviderKind::OpenAi,
                                          .base_url = server.openai_base_url(),
                                          .api_key = "sk-test",
                                          .model = "gpt"};
  const auto events = chat_events(PlainChatJob{.request = "q", .model = "gpt", .history = {{"user", "q"}},
                                               .provider = provider});
  ASSERT_GT(events.size(), 10u) << "the reply arrives in many pieces";
  std::string text;
  // The last event is left out because it is the Done checked below. std::get throws on anything
  // other than a Delta, so this also checks the kind of each earlier event; i + 1 keeps the
  // unsigned bound from wrapping.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) text += std::get<chat::Delta>(events[i]).text;
  EXPECT_TRUE(text.starts_with("I'm")) << text;
  EXPECT_TRUE(std::holds_alternative<chat::Done>(events.back()));

  const auto failed = chat_events(PlainChatJob{.request = "q", .model = "gpt", .history = {{"user", "q"}},
                                               .provider = provider});
  // An error is the only message: no piece comes before it and no Done follows.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(std::get<chat::Error>(failed[0]).text.find("the server is on fire"), std::string::npos);
}

TEST(EndToEnd, PlainChatFromTheComposerFillsTheTranscript) {
  Desk desk(kFormats[0]);
  ScriptedTurn turn = ScriptedTurn::say("");
  turn.text = {"Streaming ", "reply"};
  turn.usage(7, 3);
  desk.server.push(turn);
  desk.send("just chat", false);
  EXPECT_TRUE(desk.state.busy);
  ASSERT_TRUE(desk.frames_until([&] { return !desk.state.chat_rx.has_value(); }));
  // The pieces are joined into one assistant message instead of adding one message each.
  EXPECT_EQ(desk.state.transcript.back(), (protocol::ChatMessage{"assistant", "Streaming reply"}));
  EXPECT_FALSE(desk.state.busy);
  EXPECT_EQ(desk.host.saves, 1);
  // The reply's usage, 7 tokens in and 3 out, is counted for a plain chat as for a run.
  EXPECT_EQ(conversation_tokens(desk.state), (protocol::TokenUsage{7, 3, 0, 0}));
}

}  // namespace
}  // namespace orvek::desktop::conversation
