// The session core over a scripted model: which conversation a run gets and
// gives back, the saves after every turn, pause and continue.
#include "session/run.hpp"

#include <gtest/gtest.h>

#include "../agent/run_harness.hpp"
#include "agent/session_files.hpp"
#include "session/conversations.hpp"

namespace orvek::session {
namespace {

using agent::AgentMode;
using test::call;
using test::reply;

RunRequest request_for(test::RunHarness& h, const SessionState& state, std::string text,
                       std::uint64_t max_steps = agent::kAgentMaxSteps) {
  RunRequest r;
  r.provider = h.provider;
  r.model = "test-model";
  r.mode = state.surface;
  r.text = std::move(text);
  r.project_root = state.project_root;
  r.max_steps = max_steps;
  r.review_before_finish = false;
  r.cancel = &h.cancel;
  return r;
}

std::size_t stored_messages(const std::filesystem::path& root, AgentMode mode) {
  return agent::load_session(root, mode).messages.size();
}

TEST(SessionRun, AWorkRunSavesItsConversationAfterEveryTurn) {
  test::RunHarness h;
  SessionState state;
  state.project_root = h.dir.path();
  state.surface = AgentMode::Work;
  state.conversation_mode = AgentMode::Work;
  h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a.txt"})")}));
  h.script.push_back(reply("", {call("2", "read_file", R"({"path":"b.txt"})")}));
  h.script.push_back(reply("All read."));
  // What a kill during each model turn would leave on disk.
  std::vector<std::size_t> on_disk;
  h.before_turn = [&](std::size_t) { on_disk.push_back(stored_messages(h.dir.path(), AgentMode::Work)); };

  const agent::RunOutcome outcome = run_request_with(h.services(), state, request_for(h, state, "read both"), {});
  EXPECT_EQ(outcome.status, agent::RunStatus::Completed);
  // Nothing before the first turn; then the request, the call and its result
  // of each finished turn.
  EXPECT_EQ(on_disk, (std::vector<std::size_t>{0, 3, 5}));
  EXPECT_EQ(stored_messages(h.dir.path(), AgentMode::Ziru), 0u) << "Work never writes Build's file";
  EXPECT_EQ(state.messages.size(), 6u) << "the request, two calls with results, the final reply";
  EXPECT_TRUE(outcome.messages.empty()) << "moved into the session";

  state.last_reply = "All read. Shall I go on?";
  finish_turn(state);
  EXPECT_TRUE(state.awaiting_answer);
  EXPECT_EQ(stored_messages(h.dir.path(), AgentMode::Work), 6u);
}

TEST(SessionRun, PauseAndContinueCarryTheConversation) {
  test::RunHarness h;
  SessionState state;
  state.project_root = h.dir.path();
  h.script.push_back(reply("", {call("1", "run_command", R"({"command":"make"})")}));
  std::vector<agent::ToolCall> asked;
  RunHooks hooks;
  hooks.ask = [&](const agent::ToolCall& c) {
    asked.push_back(c);
    return true;
  };
  const agent::RunOutcome first = run_request_with(h.services(), state, request_for(h, state, "build it", 1), hooks);
  EXPECT_TRUE(first.paused);
  EXPECT_TRUE(state.paused);
  EXPECT_EQ(asked.size(), 1u) << "the front end's question is asked for the command";
  ASSERT_EQ(state.messages.size(), 3u);

  h.script.push_back(reply("Built."));
  const agent::RunOutcome second =
      run_request_with(h.services(), state, request_for(h, state, std::string(kResumeRequest)), hooks);
  EXPECT_FALSE(second.paused);
  EXPECT_FALSE(state.paused);
  ASSERT_EQ(h.requests.size(), 2u);
  ASSERT_EQ(h.requests[1].size(), 4u) << "the continuation sees the paused run's conversation";
  EXPECT_EQ(std::get<agent::UserText>(h.requests[1][0]).text, "build it");
  EXPECT_EQ(std::get<agent::UserText>(h.requests[1][3]).text, kResumeRequest);
}

TEST(SessionRun, WithoutAQuestionAWorkRunDeclinesAndChatKeepsToMemory) {
  test::RunHarness h;
  SessionState state;
  state.project_root = h.dir.path();
  h.script.push_back(reply("", {call("1", "run_command", R"({"command":"make"})")}));
  h.script.push_back(reply("Gave up."));
  (void)run_request_with(h.services(), state, request_for(h, state, "build it"), {});
  EXPECT_TRUE(h.executed.empty()) << "no front end to ask: the call is declined";

  state.surface = AgentMode::Chat;
  state.messages = {agent::UserText{"earlier work"}};
  state.chat_messages = {agent::UserText{"earlier chat"}, agent::AssistantTurn{"yes", {}}};
  h.script.push_back(reply("", {call("2", "read_file", R"({"path":"a.txt"})")}));
  h.script.push_back(reply("It says hi."));
  RunRequest chat = request_for(h, state, "what is in a.txt?");
  const agent::RunOutcome outcome = run_request_with(h.services(), state, std::move(chat), {});
  EXPECT_EQ(outcome.status, agent::RunStatus::Completed);
  EXPECT_EQ(h.executed.size(), 1u);
  EXPECT_EQ(state.chat_messages.size(), 6u);
  EXPECT_EQ(state.messages.size(), 1u) << "the work conversation is not Chat's";
  EXPECT_EQ(std::get<agent::UserText>(h.requests.back()[0]).text, "earlier chat");
  const std::size_t before = stored_messages(h.dir.path(), AgentMode::Ziru);
  finish_turn(state);
  EXPECT_EQ(stored_messages(h.dir.path(), AgentMode::Ziru), before) << "a chat turn saves nothing";
  EXPECT_FALSE(std::filesystem::exists(agent::session_file_path(h.dir.path(), AgentMode::Chat)));
}

TEST(SessionRun, PrepareBuildsTheSurfacesRun) {
  test::TempDir dir;
  SessionState state;
  state.project_root = dir.path();
  std::atomic<bool> cancel{false};

  auto none = prepare_run(state, "hello", cancel);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No active provider. Configure one in the desktop app's Settings first.");
  EXPECT_EQ(state.last_request, "hello") << "a refused request can still be retried";

  state.settings.providers["local"] =
      config::ProviderSettings{config::ProviderKind::OpenAi, "http://127.0.0.1:1/v1", "", "small-model"};
  state.settings.active_provider = "local";
  auto work = prepare_run(state, "fix it", cancel);
  ASSERT_TRUE(work.ok()) << work.error();
  EXPECT_EQ(work->model, "small-model");
  EXPECT_EQ(work->mode, AgentMode::Ziru);
  EXPECT_EQ(work->max_steps, agent::kAgentMaxSteps);
  EXPECT_TRUE(work->review_before_finish);
  EXPECT_EQ(work->cancel, &cancel);

  state.surface = AgentMode::Chat;
  auto chat = prepare_run(state, "hi", cancel);
  ASSERT_TRUE(chat.ok());
  EXPECT_EQ(chat->max_steps, agent::kChatMaxSteps);
  EXPECT_FALSE(chat->review_before_finish);
  EXPECT_TRUE(chat->policy.denied_tools.empty());
}

}  // namespace
}  // namespace orvek::session
