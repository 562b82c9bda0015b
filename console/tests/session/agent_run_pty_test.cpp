// The console program run for real on a pseudo-terminal against the loopback
// model server: permission answers, Ctrl-C during a command, and a
// conversation that survives leaving and starting again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "session/session_files.hpp"
#include "base/fs.hpp"
#include "config/settings.hpp"
#include "platform/process_tree.hpp"
#include "program_pty.hpp"
#include "support/eventually.hpp"
#include "support/model_server.hpp"
#include "support/two_files_run.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console {
namespace {

using test::ModelServer;
using test::ProgramPty;
using test::ScriptedTurn;

// Building the arguments as JSON escapes quotes and backslashes in the command, which pasting it
// into a string would not.
std::string command_args(const std::string& command) {
  return JsonValue{{"command", command}}.dump();
}

using ProjectSetup = test::ConsoleProject;

TEST(ConsoleRun, PermissionAnswersYesNoAndAll) {
  ProjectSetup s;
  // The model's side is scripted in full before the program starts, and the turns are used in this
  // order: one file write, four commands, then two closing texts.
  s.server.push(ScriptedTurn::call("t1", "write_file", {R"({"path":"notes.txt","contents":"kept\n"})"}));
  s.server.push(ScriptedTurn::call("t2", "run_command", {command_args("echo one > one.txt")}));
  s.server.push(ScriptedTurn::call("t3", "run_command", {command_args("echo two > two.txt")}));
  s.server.push(ScriptedTurn::call("t4", "run_command", {command_args("echo three > three.txt")}));
  s.server.push(ScriptedTurn::call("t5", "run_command", {command_args("echo four > four.txt")}));
  // This text does not end the run: one more model turn follows, and its closing question is what
  // brings up the "y to go ahead" hint expected below.
  s.server.push(ScriptedTurn::say("Files are in place."));
  s.server.push(ScriptedTurn::say("Checked everything. Shall I go on?"));

  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("make the files"));
  // The file write asks nothing; each command does until "all".
  ASSERT_TRUE(program.expect("✍ notes.txt"));
  ASSERT_TRUE(program.expect("permission"));
  ASSERT_TRUE(program.answer_permission("y"));
  // The answers meet the commands in order: "y" lets one.txt be written, "n" stops two.txt, and
  // "a" allows three.txt and also four.txt, which is then never asked about.
  ASSERT_TRUE(program.answer_permission("n"));
  ASSERT_TRUE(program.expect("🚫 Declined"));
  ASSERT_TRUE(program.answer_permission("a"));
  ASSERT_TRUE(program.expect("Shall I go on?"));
  // The summary counts the one written file and all four commands, the declined one included.
  ASSERT_TRUE(program.expect("✔ run complete   1 file · 4 lookups · "));
  ASSERT_TRUE(program.expect("y to go ahead · n to skip · or just say what you want"));
  EXPECT_EQ(program.leave(), 0);

  // Three questions in all: the fourth command ran on the "all" answer.
  EXPECT_EQ(test::count_of(program.screen(), "allow? [y]es"), 3u);
  EXPECT_EQ(fs::read_file(s.project / "notes.txt").value(), "kept\n");
  EXPECT_TRUE(std::filesystem::exists(s.project / "one.txt"));
  EXPECT_FALSE(std::filesystem::exists(s.project / "two.txt"));
  EXPECT_TRUE(std::filesystem::exists(s.project / "three.txt"));
  EXPECT_TRUE(std::filesystem::exists(s.project / "four.txt"));
  // The declined call was reported to the model as declined.
  const auto requests = s.model_requests();
  // The check below reads index 3, the fourth request. The first carries the prompt, the next two
  // follow the file write and the first command, and the fourth follows the declined command and
  // so holds its result.
  ASSERT_GE(requests.size(), 4u);
  EXPECT_NE(requests[3].body.find("the user declined to allow this action"), std::string::npos);
}

// The shell creates the file before echo writes into it, so existence is not enough. Waiting for
// the final line feed makes sure that the whole number is there.
bool wait_for_file(const std::filesystem::path& path) {
  return test::eventually([&] {
    auto text = fs::read_file(path);
    return text.ok() && !text.value().empty() && text.value().back() == '\n';
  });
}

// Call this only once the file is known to be complete: std::stol throws when it finds no number,
// and half a number would name another process. It stops at the line feed by itself.
pid_t pid_in(const std::filesystem::path& path) { return static_cast<pid_t>(std::stol(fs::read_file(path).value())); }

// The switch in settings.toml is read before every run: turned off while the
// session is open, the next command runs without the question.
TEST(ConsoleRun, TurningTheAskPermissionSwitchOffCountsFromTheNextRun) {
  ProjectSetup s;
  s.server.push(ScriptedTurn::call("t1", "run_command", {command_args("echo one > one.txt")}));
  s.server.push(ScriptedTurn::say("Skipped it."));
  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("first"));
  ASSERT_TRUE(program.answer_permission("n"));
  ASSERT_TRUE(program.expect("✔ run complete"));
  // Waiting for the prompt makes sure that the first run is over before the settings file changes,
  // so the change can only count for the second run.
  ASSERT_TRUE(program.expect("› "));

  const auto settings_file = s.dir.path() / "cfg" / "orvek-ziru" / "settings.toml";
  // The file is read, changed in one field and written back, so the other settings that the
  // program needs for the next run are kept.
  config::Settings settings = config::read_settings_file(settings_file);
  ASSERT_TRUE(settings.ask_permission) << "on unless the file turns it off";
  settings.ask_permission = false;
  ASSERT_TRUE(config::write_settings_file(settings_file, settings).ok());
  s.server.push(ScriptedTurn::call("t2", "run_command", {command_args("echo two > two.txt")}));
  s.server.push(ScriptedTurn::say("Ran it."));
  s.server.push(ScriptedTurn::say("Nothing else."));
  // The prompt was already matched above, so the line is typed directly instead of waiting for
  // another prompt.
  program.type("second\r");
  ASSERT_TRUE(program.expect("✔ run complete"));
  EXPECT_EQ(program.leave(), 0);

  // The screen holds the output of both runs, so a single question means that the second command
  // ran unasked.
  EXPECT_EQ(test::count_of(program.screen(), "allow? [y]es"), 1u);
  EXPECT_FALSE(std::filesystem::exists(s.project / "one.txt"));
  EXPECT_TRUE(std::filesystem::exists(s.project / "two.txt")) << program.screen();
}

TEST(ConsoleRun, CtrlCStopsALongCommandAndItsChildrenAndTheSessionGoesOn) {
  ProjectSetup s;
  // In the shell, $$ is its own process id and $! that of the last background command. sh.pid is
  // written before bg.pid, so waiting for bg.pid below covers both files. The last sleep keeps the
  // shell busy until it is stopped.
  s.server.push(ScriptedTurn::call(
      "t1", "run_command", {command_args("echo $$ > sh.pid; sleep 120 & echo $! > bg.pid; sleep 120")}));
  s.server.push(ScriptedTurn::say("never asked for"));

  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("wait a long time"));
  ASSERT_TRUE(program.answer_permission("y"));
  ASSERT_TRUE(wait_for_file(s.project / "bg.pid"));
  const pid_t shell = pid_in(s.project / "sh.pid");
  const pid_t background = pid_in(s.project / "bg.pid");
  // Without this check, the later test that the child is gone would also pass if it had never run.
  ASSERT_TRUE(platform::is_process_alive(background));

  // \x03 is the byte that Ctrl-C sends on a terminal.
  program.type("\x03");
  ASSERT_TRUE(program.expect("⏸ paused — /continue to resume"));
  ASSERT_TRUE(program.expect("Stopped at your request"));
  // Processes end some time after the stop is reported, so their end is polled for rather than
  // checked once.
  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(shell); }));
  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(background); }))
      << "the background child went with its shell";

  // The program is still there and reads the next line.
  EXPECT_EQ(program.leave(), 0);
  // Of the two scripted turns the first was used for the command. The second is still waiting,
  // which shows that the stop sent nothing further to the model.
  EXPECT_EQ(s.server.turns_left(), 1u) << "no model turn after the stop";
}

// The run the desktop's chat test replays, asked for in the console: the same
// question, then the same files.
TEST(ConsoleRun, TheDesktopsScriptedRunLeavesTheSameFiles) {
  ProjectSetup s;
  test::push_two_files_run(s.server);
  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("make two files"));
  ASSERT_TRUE(program.expect(test::kTwoFilesCommand));
  ASSERT_TRUE(program.expect(test::kPermissionQuestion));
  // At this point the question is on the screen but unanswered, so the command must not have
  // written anything yet.
  EXPECT_FALSE(std::filesystem::exists(s.project / "made.txt"));
  program.type("y\n");
  ASSERT_TRUE(program.expect("Wrote hello.py"));
  ASSERT_TRUE(program.expect("› "));
  // A missing file turns into "<missing>" here, so the failure shows up as a plain comparison.
  EXPECT_EQ(fs::read_file(s.project / "made.txt").value_or("<missing>"), test::kMadeText);
  EXPECT_EQ(fs::read_file(s.project / "hello.py").value_or("<missing>"), test::kHelloText);
  program.type("/exit\r");
  EXPECT_EQ(program.wait_exit(), 0);
}

// Keys typed while the run worked are not an answer to a question that
// appeared later, and Enter alone answers nothing.
TEST(ConsoleRun, TypedAheadKeysAndEnterAloneDoNotApprove) {
  ProjectSetup s;
  // The first command works until the keys below have been typed, however
  // slow the machine is.
  s.server.push(ScriptedTurn::call(
      "t1", "run_command", {command_args("touch started.txt; while [ ! -e typed.txt ]; do sleep 0.05; done")}));
  s.server.push(ScriptedTurn::call("t2", "run_command", {command_args("echo no > never.txt")}));
  s.server.push(ScriptedTurn::say("Nothing more to do."));
  s.server.push(ScriptedTurn::say("Checked."));

  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("go"));
  ASSERT_TRUE(program.answer_permission("y"));
  // started.txt shows that the first command is running, so the keys typed next really arrive
  // during the run and not at its question.
  ASSERT_TRUE(orvek::test::eventually([&] { return std::filesystem::exists(s.project / "started.txt"); }));
  program.type("y\n");  // typed while the first command still runs
  // The loop in the first command tests only whether the file exists, so an empty one is enough to
  // let it finish.
  ASSERT_TRUE(fs::write_file_atomic(s.project / "typed.txt", "").ok());
  ASSERT_TRUE(program.expect("echo no > never.txt"));
  ASSERT_TRUE(program.expect(test::kPermissionQuestion));
  // Enter alone is no answer, so the question comes again: the sign that the
  // keys typed before it have been read, and that none of them answered it.
  program.type("\n");
  // This has to be a second question, so it relies on expect going on from where its last match
  // ended.
  ASSERT_TRUE(program.expect(test::kPermissionQuestion)) << "the typed-ahead y answered the question, or Enter did";
  EXPECT_FALSE(std::filesystem::exists(s.project / "never.txt")) << "the typed-ahead y answered the question";
  program.type("n\n");
  ASSERT_TRUE(program.expect("🚫 Declined"));
  EXPECT_EQ(program.leave(), 0);
  EXPECT_FALSE(std::filesystem::exists(s.project / "never.txt"));
}

TEST(ConsoleRun, CtrlCAtThePermissionQuestionDeclinesAndStops) {
  ProjectSetup s;
  s.server.push(ScriptedTurn::call("t1", "run_command", {command_args("echo no > never.txt")}));
  s.server.push(ScriptedTurn::say("never asked for"));
  ProgramPty program(s.project, s.env());
  ASSERT_TRUE(program.send_at_prompt("try it"));
  ASSERT_TRUE(program.expect(test::kPermissionQuestion));
  // Ctrl-C here does two things: the open question counts as declined and the whole run stops,
  // whereas a plain "n" lets the model go on.
  program.type("\x03");
  ASSERT_TRUE(program.expect("🚫 Declined"));
  ASSERT_TRUE(program.expect("⏸ paused — /continue to resume"));
  EXPECT_EQ(program.leave(), 0);
  EXPECT_FALSE(std::filesystem::exists(s.project / "never.txt"));
  EXPECT_EQ(s.server.turns_left(), 1u);
}

TEST(ConsoleRun, LeavingSavesHistoryAndConversationForTheNextSession) {
  ProjectSetup s;
  s.server.push(ScriptedTurn::say("Hello from the first session."));
  {
    // The inner block ends the first program before its files are read and before a second one
    // starts on the same project.
    ProgramPty program(s.project, s.env());
    ASSERT_TRUE(program.send_at_prompt("remember the word heron"));
    ASSERT_TRUE(program.expect("Hello from the first session."));
    EXPECT_EQ(program.leave(), 0);
  }
  const auto history = fs::read_file(s.dir.path() / "home" / ".config" / "orvek-ziru" / "cli-history.txt");
  ASSERT_TRUE(history.ok());
  EXPECT_NE(history.value().find("remember the word heron"), std::string::npos);
  const auto saved = session::load_session(s.project, protocol::AgentMode::Ziru);
  // One user line and one reply make two messages. The second session adds two more, hence the
  // four at the end, so the saved conversation is extended and not replaced.
  EXPECT_EQ(saved.messages.size(), 2u);

  s.server.push(ScriptedTurn::say("You said heron."));
  {
    ProgramPty program(s.project, s.env());
    ASSERT_TRUE(program.expect("› "));
    // \x1b[A is the Up key. The first press recalls "/exit" and the second the line before it.
    program.type("\x1b[A\x1b[A");  // the history came back, "/exit" last
    ASSERT_TRUE(program.expect("remember the word heron"));
    // \x15 is Ctrl-U, which clears the recalled line; otherwise the new question would be added to
    // its end.
    program.type("\x15what was the word?\r");
    ASSERT_TRUE(program.expect("You said heron."));
    EXPECT_EQ(program.leave(), 0);
  }
  const auto requests = s.model_requests();
  // Both sessions talk to the same server and each asks for one turn, so index 1 is the request of
  // the second session. It must carry the old messages along with the new question.
  ASSERT_EQ(requests.size(), 2u);
  const JsonValue body = requests[1].json();
  ASSERT_TRUE(body.contains("messages"));
  const std::string messages = body["messages"].dump();
  EXPECT_NE(messages.find("remember the word heron"), std::string::npos);
  EXPECT_NE(messages.find("Hello from the first session."), std::string::npos);
  EXPECT_NE(messages.find("what was the word?"), std::string::npos);
  EXPECT_EQ(session::load_session(s.project, protocol::AgentMode::Ziru).messages.size(), 4u);
}

TEST(ConsoleRun, PasswordSignInReadsThePasswordWithoutEcho) {
  ProjectSetup s;
  const std::string token = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";
  s.server.push_reply("/api/app/login", 200,
                      R"({"token":")" + token +
                          R"(","apiBase":"https://api.test/v1","account":{"email":"ada@example.com","name":"","organization":""}})");
  auto env = s.env();
  // Sends the sign-in to the loopback server, where the reply pushed above is waiting.
  env["ORVEK_SITE_URL"] = s.server.base_url();
  ProgramPty program(s.project, env);
  ASSERT_TRUE(program.send_at_prompt("/login ada@example.com"));
  // Typing must wait for this question, because keys sent earlier could still be echoed.
  ASSERT_TRUE(program.expect("  password for ada@example.com: "));
  program.type("hunter2-secret\n");
  ASSERT_TRUE(program.expect("signed in as ada@example.com"));
  EXPECT_EQ(program.leave(), 0);
  EXPECT_EQ(program.screen().find("hunter2-secret"), std::string::npos) << "the password was echoed";

  const auto requests = s.server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/api/app/login");
  // The password did reach the server, so its absence from the screen is not due to lost keys.
  EXPECT_EQ(requests.back().json()["password"], "hunter2-secret");
  const config::Settings stored =
      config::read_settings_file(s.dir.path() / "cfg" / "orvek-ziru" / "settings.toml");
  // Asserted first because at() throws when the entry is missing.
  ASSERT_TRUE(stored.providers.count("orvek"));
  EXPECT_EQ(stored.providers.at("orvek").api_key, token);
  EXPECT_EQ(stored.active_provider, "local") << "an active provider already set stays";
}

}  // namespace
}  // namespace orvek::console
