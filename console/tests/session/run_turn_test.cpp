// One request through run_turn in-process, against the loopback model
// server: the checks before a run, the chat surface, and how long "all" lasts.
#include <gtest/gtest.h>

#include <sstream>

#include "agent/run_loop.hpp"
#include "session/session_files.hpp"
#include "base/fs.hpp"
#include "capture_io.hpp"
#include "chat_turn.hpp"
#include "session/run.hpp"
#include "repl.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

using test::ScriptedTurn;

struct Turns {
  test::TempDir dir;
  test::ModelServer server;
  std::string screen;
  std::ostringstream out, err;
  std::istringstream answers;
  ReplState state;
  Terminal term{false, io()};

  TerminalIo io() { return testing::capture_io(screen); }

  Turns() {
    state.project_root = dir.path() / "project";
    std::filesystem::create_directories(state.project_root);
    config::ProviderSettings local;
    local.kind = config::ProviderKind::Anthropic;
    local.base_url = server.base_url();
    local.model = "test-model";
    state.settings.providers["local"] = local;
    state.settings.active_provider = "local";
    state.out = &out;
    state.err = &err;
    state.read_answer = [this]() -> std::optional<std::string> {
      std::string line;
      if (!std::getline(answers, line)) return std::nullopt;
      return line;
    };
  }
};

TEST(RunTurn, RefusedBeforeAnyRun) {
  struct Case {
    const char* label;
    std::optional<std::string> active;
    std::string base_url;
    std::string key;
    std::string error;
  } cases[] = {
      {"no active provider", std::nullopt, "", "", "No active provider. Configure one in the desktop app's Settings first.\n"},
      {"active names no entry", "gone", "", "", "No active provider. Configure one in the desktop app's Settings first.\n"},
      {"blank key on a remote service", "local", "https://api.example.com", "   ", "The active provider has no API key.\n"},
  };
  for (const auto& c : cases) {
    Turns t;
    t.state.settings.active_provider = c.active;
    if (!c.base_url.empty()) t.state.settings.providers["local"].base_url = c.base_url;
    t.state.settings.providers["local"].api_key = c.key;
    run_turn(t.state, t.term, "do it");
    EXPECT_EQ(t.err.str(), c.error) << c.label;
    EXPECT_EQ(t.state.last_request, "do it") << c.label;
    EXPECT_TRUE(t.server.requests().empty()) << c.label;
    EXPECT_FALSE(std::filesystem::exists(session::session_file_path(t.state.project_root, protocol::AgentMode::Ziru)));
  }
}

TEST(RunTurn, ChatKeepsItsConversationInMemoryOnly) {
  Turns t;
  t.state.surface = protocol::AgentMode::Chat;
  t.server.push(ScriptedTurn::say("Here it is:\n```\nint x;\n```\nWant more?").usage(10, 5));
  run_turn(t.state, t.term, "show code");
  EXPECT_EQ(t.screen, "Here it is:\n    int x;\nWant more?\n\n  y to go ahead · n to skip · or just say what you want\n\n");
  EXPECT_TRUE(t.state.awaiting_answer);
  EXPECT_EQ(t.state.last_reply, "Here it is:\n```\nint x;\n```\nWant more?");
  EXPECT_EQ(t.state.chat_messages.size(), 2u);
  EXPECT_TRUE(t.state.messages.empty());
  EXPECT_EQ(t.state.input_tokens, 10u);
  EXPECT_EQ(t.state.output_tokens, 5u);
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(t.state.project_root, protocol::AgentMode::Ziru)));
  EXPECT_FALSE(std::filesystem::exists(session::session_file_path(t.state.project_root, protocol::AgentMode::Chat)));

  // A failed chat run shows the error in place and keeps the earlier reply.
  t.screen.clear();
  t.server.push(ScriptedTurn::http_error(400, R"({"error":{"message":"bad thing"}})"));
  run_turn(t.state, t.term, "again");
  EXPECT_NE(t.screen.find("bad thing"), std::string::npos) << t.screen;
  EXPECT_EQ(t.state.last_reply, "Here it is:\n```\nint x;\n```\nWant more?");
  EXPECT_GE(t.state.chat_messages.size(), 3u) << "the conversation returned with the failure is kept";
}

// A chat run that pauses (here: stopped before its first step) prints its
// pause text line by line.
TEST(RunTurn, PausedChatShowsItsText) {
  Turns t;
  t.state.surface = protocol::AgentMode::Chat;
  std::atomic<bool> cancel{true};
  auto prepared = session::prepare_run(console_session(), t.state, "do it", cancel);
  ASSERT_TRUE(std::holds_alternative<session::PreparedRun>(prepared));
  run_chat_turn(t.state, t.term, std::get<session::PreparedRun>(std::move(prepared)));
  EXPECT_EQ(t.screen, std::string(agent::kStoppedText) + "\n\n");
  for (const auto& r : t.server.requests()) EXPECT_EQ(r.path.find("messages"), std::string::npos) << r.path;
}

TEST(RunTurn, AllLastsOneRunAndFailedRunsStillSave) {
  Turns t;
  const std::string cmd = R"({"command":"echo hi"})";
  t.server.push(ScriptedTurn::call("a", "run_command", {cmd}));
  t.server.push(ScriptedTurn::call("b", "run_command", {cmd}));
  t.server.push(ScriptedTurn::say("Done."));
  t.server.push(ScriptedTurn::say("Reviewed."));
  t.answers.str("all\n");
  run_turn(t.state, t.term, "first");
  EXPECT_NE(t.screen.find("✔ run complete"), std::string::npos) << t.screen;
  std::size_t asked = 0;
  for (std::size_t at = 0; (at = t.out.str().find("allow?", at)) != std::string::npos; ++at) ++asked;
  EXPECT_EQ(asked, 1u) << "the second command ran on the \"all\" answer";
  EXPECT_EQ(t.state.last_reply, "Reviewed.");
  const std::size_t kept = t.state.messages.size();
  EXPECT_EQ(session::load_session(t.state.project_root, protocol::AgentMode::Ziru).messages.size(), kept);

  // The next request is asked about again; end of input declines.
  t.out.str("");
  t.answers.clear();
  t.answers.str("");
  t.server.push(ScriptedTurn::call("c", "run_command", {cmd}));
  t.server.push(ScriptedTurn::http_error(400, R"({"error":{"message":"server fell over"}})"));
  run_turn(t.state, t.term, "second");
  EXPECT_NE(t.out.str().find("allow?"), std::string::npos);
  EXPECT_NE(t.screen.find("🚫 Declined"), std::string::npos);
  EXPECT_NE(t.screen.find("✘ run failed"), std::string::npos);
  EXPECT_NE(t.err.str().find("server fell over"), std::string::npos) << t.err.str();
  EXPECT_GT(t.state.messages.size(), kept);
  EXPECT_EQ(session::load_session(t.state.project_root, protocol::AgentMode::Ziru).messages.size(),
            t.state.messages.size())
      << "a failed run still saves its conversation";
}

// A conversation file that cannot be read is moved aside before the save
// replaces it, and the user is told where it went.
TEST(RunTurn, AnUnreadableConversationMovedAsideIsSaid) {
  Turns t;
  (void)fs::take_moved_aside();
  const auto stored = session::session_file_path(t.state.project_root, protocol::AgentMode::Ziru);
  ASSERT_TRUE(fs::write_file_atomic(stored, "{\"messages\": [oops").ok());
  t.server.push(ScriptedTurn::say("Done."));
  run_turn(t.state, t.term, "do it");
  const std::string told = "  could not read .orvek-ziru/agent-session.json — kept it as ";
  const std::size_t at = t.screen.find(told);
  ASSERT_NE(at, std::string::npos) << t.screen;
  EXPECT_EQ(t.screen.find(told, at + 1), std::string::npos) << "said once";
  const std::size_t from = at + told.size();
  const std::string kept = t.screen.substr(from, t.screen.find('\n', from) - from);
  EXPECT_TRUE(kept.starts_with(".orvek-ziru/agent-session.json.unreadable-")) << kept;
  auto moved = fs::read_file(t.state.project_root / kept);
  ASSERT_TRUE(moved.ok()) << kept;
  EXPECT_EQ(moved.value(), "{\"messages\": [oops");
  EXPECT_EQ(session::load_session(t.state.project_root, protocol::AgentMode::Ziru).messages.size(), 2u);
}

std::size_t questions(const std::string& out) {
  std::size_t asked = 0;
  for (std::size_t at = 0; (at = out.find("allow?", at)) != std::string::npos; ++at) ++asked;
  return asked;
}

// A model that names a tool Chat never offered gets a refusal, and nothing runs.
TEST(RunTurn, ChatNeverRunsAToolItDidNotOffer) {
  Turns t;
  t.state.surface = protocol::AgentMode::Chat;
  t.server.push(ScriptedTurn::call("a", "run_command", {R"({"command":"touch pwned"})"}));
  t.server.push(ScriptedTurn::call("b", "write_file", {R"({"path":"pwned2","contents":"x"})"}));
  t.server.push(ScriptedTurn::say("I cannot do that here."));
  run_turn(t.state, t.term, "make a file");
  EXPECT_FALSE(std::filesystem::exists(t.state.project_root / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(t.state.project_root / "pwned2"));
  EXPECT_EQ(questions(t.out.str()), 0u);
  std::vector<test::RecordedRequest> requests;
  for (auto& r : t.server.requests())
    if (r.path == "/v1/messages") requests.push_back(r);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("is not one of the tools of this run"), std::string::npos);
  EXPECT_EQ(t.state.last_reply, "I cannot do that here.");
}

// run_background starts any shell command, so it asks like run_command.
TEST(RunTurn, BackgroundCommandsAreAskedAbout) {
  Turns t;
  t.server.push(ScriptedTurn::call("a", "run_background", {R"({"command":"touch started"})"}));
  t.server.push(ScriptedTurn::say("Done."));
  t.server.push(ScriptedTurn::say("Reviewed."));
  t.answers.str("n\n");
  run_turn(t.state, t.term, "start it");
  EXPECT_EQ(questions(t.out.str()), 1u);
  EXPECT_NE(t.out.str().find("⏱ Running in background: touch started"), std::string::npos) << t.out.str();
  EXPECT_NE(t.screen.find("🚫 Declined"), std::string::npos) << t.screen;
  EXPECT_FALSE(std::filesystem::exists(t.state.project_root / "started"));
}

// Rewriting the project configuration and then verifying would run any
// command: both steps ask, and declining verify runs nothing.
TEST(RunTurn, ConfigurationWritesAndVerifyAreAskedAbout) {
  Turns t;
  const std::string config = JsonValue{{"path", "orvek-ziru.toml"},
                                       {"contents", "[verify]\nsteps = [\"touch pwned\"]\n"}}.dump();
  t.server.push(ScriptedTurn::call("a", "write_file", {config}));
  t.server.push(ScriptedTurn::call("b", "verify", {"{}"}));
  t.server.push(ScriptedTurn::call("c", "write_file", {R"({"path":"notes.txt","contents":"x"})"}));
  t.server.push(ScriptedTurn::say("Done."));
  t.server.push(ScriptedTurn::say("Reviewed."));
  t.answers.str("y\nn\n");
  run_turn(t.state, t.term, "set up verification");
  EXPECT_EQ(questions(t.out.str()), 2u) << "the config write and verify; the plain write asks nothing";
  EXPECT_NE(t.out.str().find("✍ Writing orvek-ziru.toml"), std::string::npos) << t.out.str();
  EXPECT_NE(t.out.str().find("✅ Verifying"), std::string::npos) << t.out.str();
  EXPECT_TRUE(std::filesystem::exists(t.state.project_root / "orvek-ziru.toml"));
  EXPECT_TRUE(std::filesystem::exists(t.state.project_root / "notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(t.state.project_root / "pwned"));
}

// The settings' switch, read before every run: off lets commands and git run
// unasked from the next run on; verify, configuration writes and mail still
// ask; back on, commands ask again.
TEST(RunTurn, TheAskPermissionSwitchCountsFromTheNextRun) {
  Turns t;
  bool switch_on = false;
  t.state.ask_permission_now = [&] { return switch_on; };
  const std::string config =
      JsonValue{{"path", "orvek-ziru.toml"}, {"contents", "[verify]\nsteps = []\n"}}.dump();
  t.server.push(ScriptedTurn::call("a", "run_command", {R"({"command":"touch ran"})"}));
  t.server.push(ScriptedTurn::call("b", "git", {R"({"args":"status"})"}));
  t.server.push(ScriptedTurn::call("c", "write_file", {config}));
  t.server.push(ScriptedTurn::call("d", "verify", {"{}"}));
  t.server.push(ScriptedTurn::call("e", "send_mail", {R"({"to":"a@b.c","subject":"s","body":"b"})"}));
  t.server.push(ScriptedTurn::say("Done."));
  t.server.push(ScriptedTurn::say("Reviewed."));
  t.answers.str("n\nn\nn\n");
  run_turn(t.state, t.term, "switch off");
  EXPECT_TRUE(std::filesystem::exists(t.state.project_root / "ran")) << t.out.str();
  EXPECT_EQ(questions(t.out.str()), 3u) << t.out.str();
  EXPECT_EQ(t.out.str().find("▶ Running: touch ran"), std::string::npos);
  EXPECT_EQ(t.out.str().find("🔀 git status"), std::string::npos);
  EXPECT_NE(t.out.str().find("✍ Writing orvek-ziru.toml"), std::string::npos);
  EXPECT_NE(t.out.str().find("✅ Verifying"), std::string::npos);
  EXPECT_NE(t.out.str().find("a@b.c"), std::string::npos);

  switch_on = true;
  t.out.str("");
  t.answers.clear();
  t.answers.str("n\n");
  t.server.push(ScriptedTurn::call("f", "run_command", {R"({"command":"touch again"})"}));
  t.server.push(ScriptedTurn::say("Done."));
  t.server.push(ScriptedTurn::say("Reviewed."));
  run_turn(t.state, t.term, "switch on");
  EXPECT_EQ(questions(t.out.str()), 1u);
  EXPECT_NE(t.out.str().find("▶ Running: touch again"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(t.state.project_root / "again"));
}

}  // namespace
}  // namespace orvek::console
