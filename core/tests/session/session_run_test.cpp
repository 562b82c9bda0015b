// A session's request over a scripted model: which conversation a run gets
// and gives back, the saves after every turn, pause and continue, the checks
// before a run and the run each surface gets.
#include "session/run.hpp"

#include <gtest/gtest.h>

#include "../agent/run_harness.hpp"
#include "session/session_files.hpp"
#include "session/conversations.hpp"

namespace orvek::session {
namespace {

using protocol::AgentMode;
using test::call;
using test::reply;

// The state of a session in the harness's folder on a provider that needs no key.
SessionState session_in(test::RunHarness& h, AgentMode surface = AgentMode::Ziru) {
  SessionState state;
  state.project_root = h.dir.path();
  // Both fields start with the same mode. Later tests switch only surface to Chat, and that alone
  // is enough to get a chat run.
  state.surface = state.conversation_mode = surface;
  state.settings.providers["local"] =
      config::ProviderSettings{config::ProviderKind::Anthropic, "http://127.0.0.1:1", "", "test-model"};
  state.settings.active_provider = "local";
  return state;
}

// Prepares a run that must not be refused. A refusal fails the expectation, and std::get then
// throws, so no test goes on with a run it did not get. The run keeps a pointer to cancel, so the
// flag has to outlive it.
PreparedRun prepared(const SessionController& controller, SessionState& state, std::string text,
                     std::atomic<bool>& cancel, std::uint64_t max_steps = 0) {
  auto run = prepare_run(controller, state, std::move(text), cancel);
  EXPECT_TRUE(std::holds_alternative<PreparedRun>(run));
  PreparedRun out = std::get<PreparedRun>(std::move(run));
  // prepare_run turns this on for a Ziru run, as the last test checks. With it cleared, the
  // scripted replies and the message counts below are those of the request alone.
  out.request.review_before_finish = false;
  // Zero keeps the limit prepare_run chose; the pause test passes 1 to end its run after a single
  // model turn.
  if (max_steps != 0) out.request.max_steps = max_steps;
  return out;
}

// Counts by loading the session again, so it sees what reached the disk and not what the state
// holds in memory. A session that was never saved counts as 0.
std::size_t stored_messages(const std::filesystem::path& root, AgentMode mode) {
  return session::load_session(root, mode).messages.size();
}

TEST(SessionRun, AWorkRunSavesItsConversationAfterEveryTurn) {
  test::RunHarness h;
  const SessionController controller(kConsoleFrontEnd, h.services());
  SessionState state = session_in(h, AgentMode::Work);
  h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a.txt"})")}));
  h.script.push_back(reply("", {call("2", "read_file", R"({"path":"b.txt"})")}));
  h.script.push_back(reply("All read."));
  // What a kill during each model turn would leave on disk.
  std::vector<std::size_t> on_disk;
  // The hook runs ahead of each model turn, so three scripted replies give three entries, and each
  // shows the saves made up to the turn before.
  h.before_turn = [&](std::size_t) { on_disk.push_back(stored_messages(h.dir.path(), AgentMode::Work)); };

  const RunEnd end = run_request(controller, state, prepared(controller, state, "read both", h.cancel), {});
  EXPECT_EQ(end.outcome.status, protocol::RunStatus::Completed);
  // Nothing before the first turn; then the request, the call and its result
  // of each finished turn.
  EXPECT_EQ(on_disk, (std::vector<std::size_t>{0, 3, 5}));
  EXPECT_EQ(stored_messages(h.dir.path(), AgentMode::Ziru), 0u) << "Work never writes Build's file";
  EXPECT_EQ(state.messages.size(), 6u) << "the request, two calls with results, the final reply";
  EXPECT_TRUE(end.outcome.messages.empty()) << "moved into the session";

  // The scripted reply asks nothing, so a question is put in by hand before finish_turn, which
  // then has to mark the session as waiting for an answer.
  state.last_reply = "All read. Shall I go on?";
  finish_turn(state);
  EXPECT_TRUE(state.awaiting_answer);
  EXPECT_EQ(stored_messages(h.dir.path(), AgentMode::Work), 6u);
}

// A front end records each turn at the figure the session gives it: the price
// of the model the run was prepared with, even when the user picks another
// model while it goes. The session's own total is the sum of those figures.
TEST(SessionRun, EveryTurnIsPricedAtTheModelOfItsRun) {
  test::RunHarness h;
  const SessionController controller(kConsoleFrontEnd, h.services());
  SessionState state = session_in(h);
  // $3 a million input tokens, $15 a million output tokens.
  state.settings.providers["local"].model = "claude-sonnet-test";
  // One million input tokens at $3 a million cost 3.0. The next reply's 100,000 output tokens at
  // $15 a million cost 1.5, which gives the total of 4.5 checked below.
  h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a.txt"})")}, {1'000'000, 0, 0, 0}));
  h.script.push_back(reply("Read.", {}, {0, 100'000, 0, 0}));
  // The order matters: the run is prepared while the sonnet model is set, and the next line
  // changes the settings before the run starts. A price looked up from the settings during the run
  // would carry the opus name.
  PreparedRun run = prepared(controller, state, "read it", h.cancel);
  state.settings.providers["local"].model = "claude-opus-test";
  std::vector<protocol::TurnCost> priced;
  const RunPorts ports{.events = [&](const RunEvent& event) {
    // Usage sits two variants deep, an agent event inside a run event, so each layer is tested in
    // turn and other events are passed over.
    const auto* agent_event = std::get_if<protocol::AgentEvent>(&event);
    const auto* usage = agent_event != nullptr ? std::get_if<protocol::event::Usage>(agent_event) : nullptr;
    if (usage == nullptr) return;
    // A failed ASSERT leaves only this lambda, not the test; the turn is then absent from priced,
    // and the comparison after the run fails too.
    ASSERT_TRUE(usage->cost.has_value());
    priced.push_back(*usage->cost);
  }};

  const RunEnd end = run_request(controller, state, std::move(run), ports);
  EXPECT_EQ(priced, (std::vector<protocol::TurnCost>{{"claude-sonnet-test", 3.0}, {"claude-sonnet-test", 1.5}}));
  EXPECT_DOUBLE_EQ(end.cost, 4.5);
  EXPECT_DOUBLE_EQ(state.session_cost, 4.5);
}

TEST(SessionRun, AStoppedRunLeavesTheSavingToTheFrontEnd) {
  test::RunHarness h;
  const SessionController controller(kConsoleFrontEnd, h.services());
  SessionState state = session_in(h);
  h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a.txt"})")}));
  h.script.push_back(reply("", {call("2", "read_file", R"({"path":"b.txt"})")}));
  // Stopped while the first turn is in flight: nothing the run does after
  // that is written behind the front end's back.
  h.before_turn = [&](std::size_t turn) {
    // This is the same atomic that prepared() handed to the run, so setting it is all a stop
    // takes.
    if (turn == 0) h.cancel.store(true);
  };
  const RunEnd end = run_request(controller, state, prepared(controller, state, "read", h.cancel), {});
  EXPECT_TRUE(end.outcome.paused);
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(h.dir.path(), AgentMode::Ziru)));
  // The conversation still comes back in memory, so the front end has something to save.
  EXPECT_FALSE(state.messages.empty());
}

TEST(SessionRun, PauseAndContinueCarryTheConversation) {
  test::RunHarness h;
  const SessionController controller(kConsoleFrontEnd, h.services());
  SessionState state = session_in(h);
  h.script.push_back(reply("", {call("1", "run_command", R"({"command":"make"})")}));
  std::vector<Question> asked;
  RunPorts ports;
  ports.questions = [&](const Question& q) {
    asked.push_back(q);
    return Answer::Allow;
  };
  // The limit of 1 allows one model turn and its command, then the run ends as paused with three
  // messages: the request, the call and its result.
  const RunEnd first = run_request(controller, state, prepared(controller, state, "build it", h.cancel, 1), ports);
  EXPECT_TRUE(first.outcome.paused);
  EXPECT_TRUE(state.paused);
  ASSERT_EQ(asked.size(), 1u) << "the front end's question is asked for the command";
  EXPECT_EQ(asked[0].label, "▶ Running: make");
  ASSERT_EQ(state.messages.size(), 3u);

  // The script was used up by the first run, so the continuation needs a reply of its own before
  // it starts.
  h.script.push_back(reply("Built."));
  const RunEnd second =
      run_request(controller, state, prepared(controller, state, std::string(kResumeRequest), h.cancel), ports);
  EXPECT_FALSE(second.outcome.paused);
  EXPECT_FALSE(state.paused);
  ASSERT_EQ(h.requests.size(), 2u);
  // The three messages of the paused run plus the resume request make 4, which puts the original
  // request at index 0 and the resume text at index 3.
  ASSERT_EQ(h.requests[1].size(), 4u) << "the continuation sees the paused run's conversation";
  EXPECT_EQ(std::get<protocol::UserText>(h.requests[1][0]).text, "build it");
  EXPECT_EQ(std::get<protocol::UserText>(h.requests[1][3]).text, kResumeRequest);
}

TEST(SessionRun, WithoutAQuestionPortAWorkRunDeclinesAndChatKeepsToMemory) {
  test::RunHarness h;
  const SessionController controller(kConsoleFrontEnd, h.services());
  SessionState state = session_in(h);
  h.script.push_back(reply("", {call("1", "run_command", R"({"command":"make"})")}));
  // A declined call does not end the run: the model gets another turn, and this reply finishes it.
  h.script.push_back(reply("Gave up."));
  (void)run_request(controller, state, prepared(controller, state, "build it", h.cancel), {});
  EXPECT_TRUE(h.executed.empty()) << "no one to ask: the call is declined";

  state.surface = AgentMode::Chat;
  // Each conversation gets its own seed text, so the first message sent to the model tells which
  // of the two the chat run was given.
  state.messages = {protocol::UserText{"earlier work"}};
  state.chat_messages = {protocol::UserText{"earlier chat"}, protocol::AssistantTurn{"yes", {}}};
  h.script.push_back(reply("", {call("2", "read_file", R"({"path":"a.txt"})")}, {10, 5, 0, 0}));
  h.script.push_back(reply("It says hi.", {}, {20, 7, 0, 0}));
  const RunEnd end = run_request(controller, state, prepared(controller, state, "what is in a.txt?", h.cancel), {});
  EXPECT_EQ(end.outcome.status, protocol::RunStatus::Completed);
  EXPECT_EQ(h.executed.size(), 1u);
  // Two seeded messages, then the request, the call, its result and the reply: 2 + 4 = 6.
  EXPECT_EQ(state.chat_messages.size(), 6u);
  EXPECT_EQ(state.messages.size(), 1u) << "the work conversation is not Chat's";
  EXPECT_EQ(std::get<protocol::UserText>(h.requests.back()[0]).text, "earlier chat");
  // The two chat turns add up to 10 + 20 = 30 input and 5 + 7 = 12 output tokens; the replies of
  // the declined run were scripted without usage.
  EXPECT_EQ(usage_totals(state), (protocol::TokenUsage{30, 12, 0, 0})) << "every run's usage is counted";
  // state.messages now holds just the one seeded message, so if finish_turn saved it under Ziru,
  // the stored count would change.
  const std::size_t before = stored_messages(h.dir.path(), AgentMode::Ziru);
  finish_turn(state);
  EXPECT_EQ(stored_messages(h.dir.path(), AgentMode::Ziru), before) << "a chat turn saves nothing";
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(h.dir.path(), AgentMode::Chat)));
}

TEST(SessionRun, PrepareRefusesOrBuildsTheSurfacesRun) {
  test::TempDir dir;
  // No harness services are passed: this test only prepares runs and starts none, so no model is
  // needed.
  const SessionController controller(kConsoleFrontEnd);
  SessionState state;
  state.project_root = dir.path();
  state.messages = {protocol::UserText{"kept"}};
  std::atomic<bool> cancel{false};

  auto none = prepare_run(controller, state, "hello", cancel);
  ASSERT_TRUE(std::holds_alternative<Refusal>(none));
  EXPECT_EQ(std::get<Refusal>(none).kind, Refusal::Kind::NoProvider);
  EXPECT_EQ(state.last_request, "hello") << "a refused request can still be retried";

  // The key is two spaces, which counts as no key at all: the refusal is NoKey although the field
  // is not empty.
  state.settings.providers["remote"] =
      config::ProviderSettings{config::ProviderKind::OpenAi, "https://api.example.com/v1", "  ", "big-model"};
  state.settings.active_provider = "remote";
  auto no_key = prepare_run(controller, state, "hello", cancel);
  ASSERT_TRUE(std::holds_alternative<Refusal>(no_key));
  EXPECT_EQ(std::get<Refusal>(no_key).kind, Refusal::Kind::NoKey);

  // The same provider kind at a loopback address passes the check that refused the remote one.
  state.settings.providers["local"] =
      config::ProviderSettings{config::ProviderKind::OpenAi, "http://127.0.0.1:1/v1", "", "small-model"};
  state.settings.active_provider = "local";
  // The session has spent 5 against a limit of 1, so a front end that applied the cap would have
  // reason to refuse. The console's run is prepared all the same and carries no caps.
  state.settings.budget.session_limit = 1.0;
  state.session_cost = 5;
  auto work = prepare_run(controller, state, "fix it", cancel);
  ASSERT_TRUE(std::holds_alternative<PreparedRun>(work)) << "the console keeps no budget caps";
  const PreparedRun& run = std::get<PreparedRun>(work);
  EXPECT_EQ(run.request.model, "small-model");
  EXPECT_EQ(run.request.mode, AgentMode::Ziru);
  EXPECT_EQ(run.request.text, "fix it");
  EXPECT_EQ(run.request.max_steps, agent::kAgentMaxSteps);
  EXPECT_TRUE(run.request.review_before_finish);
  EXPECT_EQ(run.save_as, AgentMode::Ziru);
  // The run points at the caller's flag rather than holding a copy, so a stop set later reaches
  // it, and the flag must live as long as the run.
  EXPECT_EQ(run.cancel, &cancel);
  EXPECT_TRUE(run.ask_permission);
  EXPECT_FALSE(run.caps.has_value());
  EXPECT_TRUE(run.request.history.empty()) << "the conversation joins the run when it starts";
  // Preparing leaves the session's conversation in place; neither the refusals nor the prepared
  // run took the kept message.
  EXPECT_EQ(state.messages.size(), 1u);

  state.surface = AgentMode::Chat;
  // The run takes its ask_permission from this setting: it was true for the work run above and is
  // false for the chat run.
  state.settings.ask_permission = false;
  auto chat = prepare_run(controller, state, "hi", cancel);
  ASSERT_TRUE(std::holds_alternative<PreparedRun>(chat));
  const PreparedRun& chat_run = std::get<PreparedRun>(chat);
  EXPECT_EQ(chat_run.request.max_steps, agent::kChatMaxSteps);
  EXPECT_FALSE(chat_run.request.review_before_finish);
  EXPECT_TRUE(chat_run.request.policy.denied_tools.empty());
  // Turning the questions off does not drop the denied patterns: the run still carries the default
  // list, while no tool is denied by name.
  EXPECT_EQ(chat_run.request.policy.denied_patterns, config::default_denied_patterns());
  // With no mode to save as, a chat run has no session file to write, which fits the earlier check
  // that none exists for Chat.
  EXPECT_FALSE(chat_run.save_as.has_value());
  EXPECT_FALSE(chat_run.ask_permission);
}

}  // namespace
}  // namespace orvek::session
