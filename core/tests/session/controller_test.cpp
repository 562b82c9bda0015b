// The session controller both programs run their requests through: its
// question port driven by a script of answers, the ask-permission switch,
// the budget caps and the checkpoint a front end may keep, against scripted
// model turns and against the loopback model server.
#include "session/controller.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "../agent/run_harness.hpp"
#include "agent/checkpoints.hpp"
#include "provider/usage_log.hpp"
#include "session/attachments.hpp"
#include "support/enclosing_repository.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"
#include "support/unreadable_repositories.hpp"

namespace orvek::session {
namespace {

using protocol::AgentMode;
using test::call;
using test::reply;

// A question port that answers from a script and remembers what it was asked.
struct ScriptedAnswers {
  std::deque<Answer> answers;
  std::vector<Question> asked;

  QuestionPort port() {
    // The port keeps a pointer to this object, so the script must outlive the run and stay where
    // it is.
    return [this](const Question& q) {
      // The question is recorded before the script is checked, so an unexpected one also shows up
      // in names(). With no answers left the test fails and the action is denied, which avoids
      // reading the front of an empty deque.
      asked.push_back(q);
      if (answers.empty()) {
        ADD_FAILURE() << "asked more than scripted: " << q.label;
        return Answer::Deny;
      }
      const Answer next = answers.front();
      answers.pop_front();
      return next;
    };
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Question& q : asked) out.push_back(q.call.name);
    return out;
  }
};

// Tests that pass harness services take their model turns from the harness script, so the address
// here only fills the entry. The empty key still gets through admission.
config::Settings local_settings(std::string model = "test-model") {
  config::Settings settings;
  settings.providers["local"] =
      config::ProviderSettings{config::ProviderKind::Anthropic, "http://127.0.0.1:1", "", std::move(model)};
  settings.active_provider = "local";
  return settings;
}

PreparedRun prepare_in(const SessionController& controller, const config::Settings& settings,
                       const std::filesystem::path& folder, std::atomic<bool>& cancel, Spend spent = {}) {
  // Admission comes first because prepare needs the provider entry it hands back. If the request
  // were refused, the std::get below would throw after the failed expectation. The earlier
  // spending goes to both calls: admission compares it with the caps, and the run goes on counting
  // from it.
  Admission admitted = controller.admit(settings, spent);
  EXPECT_TRUE(std::holds_alternative<Admitted>(admitted));
  PreparedRun run = controller.prepare(settings, std::get<Admitted>(admitted),
                                       SendRequest{.text = "do it", .folder = folder, .spent = spent}, cancel);
  // The tests script their model turns and several count the requests, so the review before
  // finishing is kept out of the run.
  run.request.review_before_finish = false;
  return run;
}

// Keeps the order of execution, so comparing the result checks both which calls ran and in what
// sequence.
std::vector<std::string> executed_names(const test::RunHarness& h) {
  std::vector<std::string> out;
  for (const auto& c : h.executed) out.push_back(c.name);
  return out;
}

TEST(SessionController, AScriptedApprovalPortDecidesWhatRuns) {
  test::RunHarness h;
  h.offered = {"read_file", "write_file", "run_command", "git", "verify", "send_mail"};
  const SessionController controller(kConsoleFrontEnd, h.services());
  // All eight calls arrive in a single model turn and the next turn is plain text that ends the
  // run, which is why two requests are expected. The tool install_tool is missing from the offered
  // list on purpose.
  h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a.txt"})"),
                                call("2", "run_command", R"({"command":"make"})"),
                                call("3", "git", R"({"args":"status"})"),
                                call("4", "send_mail", R"({"to":"a@b.c"})"),
                                call("5", "write_file", R"({"path":"orvek-ziru.toml","contents":"[verify]\n"})"),
                                call("6", "verify"),
                                call("7", "install_tool", R"({"name":"rg"})"),
                                call("8", "git", R"({"args":"config core.pager less"})")}));
  h.script.push_back(reply("Done."));
  ScriptedAnswers script;
  // make: allowed for the rest of the run; the mail: denied; the configuration
  // write and git config: allowed once each.
  script.answers = {Answer::AllowAll, Answer::Deny, Answer::Allow, Answer::Allow};
  const RunEnd end = controller.run(prepare_in(controller, local_settings(), h.dir.path(), h.cancel),
                                    RunPorts{.questions = script.port()});
  EXPECT_EQ(end.outcome.status, protocol::RunStatus::Completed);
  EXPECT_EQ(h.requests.size(), 2u) << ::testing::PrintToString(test::message_texts(end.outcome.messages));
  // "All" covered git and verify; never mail, the project configuration or git
  // config. A tool the run did not offer is refused without a question.
  EXPECT_EQ(script.names(), (std::vector<std::string>{"run_command", "send_mail", "write_file", "git"}));
  ASSERT_EQ(script.asked.size(), 4u);
  EXPECT_EQ(script.asked[0].label, "▶ Running: make");
  // The flag tells whether an "All" answer can stand for this kind of question. It is true for
  // make, and false for the mail, the configuration write and git config, so those three are still
  // asked after AllowAll.
  EXPECT_TRUE(script.asked[0].all_covers);
  EXPECT_FALSE(script.asked[1].all_covers);
  EXPECT_FALSE(script.asked[2].all_covers);
  EXPECT_FALSE(script.asked[3].all_covers);
  // Six of the eight calls run, in the order the model made them. The file read needs no question,
  // git status and verify are covered by "All", and the two single permissions let the
  // configuration write and git config through. The denied mail and the tool that was not offered
  // are absent.
  EXPECT_EQ(executed_names(h),
            (std::vector<std::string>{"read_file", "run_command", "git", "write_file", "verify", "git"}));

  // "All" lasts one run: the next one asks again.
  h.executed.clear();
  h.script.push_back(reply("", {call("9", "run_command", R"({"command":"make"})")}));
  h.script.push_back(reply("Done again."));
  script.asked.clear();
  // A single denial is scripted: if the earlier "All" still held, no question would be asked and
  // make would run.
  script.answers = {Answer::Deny};
  const RunEnd again = controller.run(prepare_in(controller, local_settings(), h.dir.path(), h.cancel),
                                      RunPorts{.questions = script.port()});
  EXPECT_EQ(script.names(), std::vector<std::string>{"run_command"})
      << again.outcome.text << ::testing::PrintToString(test::message_texts(again.outcome.messages));
  EXPECT_TRUE(h.executed.empty());
}

TEST(SessionController, TheSwitchOffWaivesCommandsButNotWhatAlwaysAsks) {
  test::RunHarness h;
  h.offered = {"run_command", "git", "verify", "send_mail", "write_file"};
  const SessionController controller(kConsoleFrontEnd, h.services());
  config::Settings settings = local_settings();
  // With the switch off, the shell command and the git commit go ahead unasked. The verify call
  // still asks, although an "All" answer covers it while the switch is on, so the two ways of
  // waiving questions do not reach equally far.
  settings.ask_permission = false;
  h.script.push_back(reply("", {call("1", "run_command", R"({"command":"make"})"),
                                call("2", "git", R"({"args":"commit -m x"})"),
                                call("3", "verify"),
                                call("4", "write_file", R"({"path":"orvek-ziru.toml","contents":"x"})"),
                                call("5", "send_mail", R"({"to":"a@b.c"})")}));
  h.script.push_back(reply("Done."));
  ScriptedAnswers script;
  // Each question is denied, so any call that does run must have run without one.
  script.answers = {Answer::Deny, Answer::Deny, Answer::Deny};
  (void)controller.run(prepare_in(controller, settings, h.dir.path(), h.cancel), RunPorts{.questions = script.port()});
  EXPECT_EQ(script.names(), (std::vector<std::string>{"verify", "write_file", "send_mail"}));
  EXPECT_EQ(executed_names(h), (std::vector<std::string>{"run_command", "git"}));
}

// A real run against the loopback model server whose model calls git, then
// send_mail: git is put to the user only while the switch is on; the mail
// always is.
TEST(SessionController, TheSwitchAgainstTheModelServer) {
  for (const bool switch_on : {true, false}) {
    SCOPED_TRACE(switch_on ? "switch on" : "switch off");
    test::ModelServer server;
    test::TempDir project;
    server.push(test::ScriptedTurn::call("g1", "git", {R"({"args":"status"})"}));
    server.push(test::ScriptedTurn::call("m1", "send_mail", {R"({"to":"a@b.c","subject":"Hi","body":"Hello"})"}));
    server.push(test::ScriptedTurn::say("Done."));
    // Spare replies, so that a further model request would still get an answer from the server.
    for (int i = 0; i < 3; ++i) server.push(test::ScriptedTurn::say("Nothing more."));
    config::Settings settings;
    settings.providers["local"] =
        config::ProviderSettings{config::ProviderKind::Anthropic, server.base_url(), "", "test-model"};
    settings.active_provider = "local";
    settings.ask_permission = switch_on;
    // No harness services are passed, so the requests go over HTTP to the loopback server and
    // there is no list of executed calls to inspect. What happened is read from the events and
    // from the request bodies instead.
    const SessionController controller(kConsoleFrontEnd);
    std::atomic<bool> cancel{false};
    ScriptedAnswers script;
    // Answers are taken in order, so the one for git is added only when git will be asked about.
    // With the switch on the script is Allow then Deny; with it off it is just Deny, for the mail.
    if (switch_on) script.answers.push_back(Answer::Allow);
    script.answers.push_back(Answer::Deny);
    std::vector<std::string> activities;
    RunPorts ports{.events =
                       [&](const RunEvent& event) {
                         // An activity sits two levels deep: the run event may hold an agent
                         // event, and that may hold an activity. Other events are passed over.
                         const auto* e = std::get_if<protocol::AgentEvent>(&event);
                         const auto* a = e != nullptr ? std::get_if<protocol::event::Activity>(e) : nullptr;
                         if (a != nullptr) activities.push_back(a->text);
                       },
                   .questions = script.port()};
    const RunEnd end = controller.run(prepare_in(controller, settings, project.path(), cancel), ports);
    EXPECT_EQ(end.outcome.status, protocol::RunStatus::Completed) << end.outcome.text;
    const std::vector<std::string> expected =
        switch_on ? std::vector<std::string>{"git", "send_mail"} : std::vector<std::string>{"send_mail"};
    EXPECT_EQ(script.names(), expected);
    // git ran either way; the mail was declined either way.
    bool git_ran = false;
    for (const auto& line : activities) git_ran = git_ran || line.starts_with("🔀 git status");
    EXPECT_TRUE(git_ran) << ::testing::PrintToString(activities);
    bool told_declined = false;
    // A refusal goes back to the model as the result of its call, so it has to appear in the body
    // of a later request.
    for (const auto& r : server.requests()) {
      told_declined = told_declined || r.body.find("the user declined to allow this action") != std::string::npos;
    }
    EXPECT_TRUE(told_declined);
  }
}

TEST(SessionController, AdmissionChecksProviderKeyAndTheFrontEndsCaps) {
  const SessionController console(kConsoleFrontEnd);
  const SessionController desktop(kDesktopFrontEnd);
  config::Settings settings;
  // No provider is configured at all here. The next refusal has one configured, but the active
  // name matches no entry, and both give the same kind.
  EXPECT_EQ(std::get<Refusal>(desktop.admit(settings, {})).kind, Refusal::Kind::NoProvider);
  // The key is a single space, which counts as no key.
  settings.providers["remote"] =
      config::ProviderSettings{config::ProviderKind::OpenAi, "https://api.example.com/v1", " ", "m"};
  settings.active_provider = "other";
  EXPECT_EQ(std::get<Refusal>(desktop.admit(settings, {})).kind, Refusal::Kind::NoProvider);
  settings.active_provider = "remote";
  settings.budget = {.session_limit = 1.0, .daily_limit = 2.0};
  // The spending of 9 is also past the conversation cap of 1, so getting NoKey shows which check
  // comes first.
  EXPECT_EQ(std::get<Refusal>(desktop.admit(settings, {.conversation = 9})).kind, Refusal::Kind::NoKey)
      << "the key is checked before the caps";
  settings.providers["remote"].api_key = "sk-1";

  // Spending is given as conversation then day, and a reached cap as its kind, its limit and the
  // amount spent. A cap counts as reached at equality, as with 1.0 of 1.0. When both are passed,
  // as with 3.0 against 1.0 and 2.0, the conversation cap is the one reported.
  struct Case {
    Spend spent;
    std::optional<CapReached> cap;
  } cases[] = {
      {{0.5, 1.9}, std::nullopt},
      {{1.0, 0}, CapReached{CapReached::Cap::Conversation, 1.0, 1.0}},
      {{3.0, 3.0}, CapReached{CapReached::Cap::Conversation, 1.0, 3.0}},
      {{0.5, 2.5}, CapReached{CapReached::Cap::Day, 2.0, 2.5}},
  };
  for (const Case& c : cases) {
    const Admission admission = desktop.admit(settings, c.spent);
    if (c.cap) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(admission));
      EXPECT_EQ(std::get<Refusal>(admission).kind, Refusal::Kind::OverBudget);
      EXPECT_EQ(std::get<Refusal>(admission).cap, *c.cap);
    } else {
      ASSERT_TRUE(std::holds_alternative<Admitted>(admission));
      EXPECT_EQ(std::get<Admitted>(admission).name, "remote");
      EXPECT_EQ(std::get<Admitted>(admission).provider.api_key, "sk-1");
    }
    EXPECT_TRUE(std::holds_alternative<Admitted>(console.admit(settings, c.spent))) << "the console keeps no caps";
  }
  // Spending of 100 on both counts would pass any small cap, so admission here shows that zero and
  // negative limits are ignored.
  settings.budget = {.session_limit = 0.0, .daily_limit = -1.0};
  EXPECT_TRUE(std::holds_alternative<Admitted>(desktop.admit(settings, {100, 100}))) << "a cap of 0 or less is none";
}

TEST(SessionController, ARunThatReachesACapIsStoppedAfterTheTurnThatReachedIt) {
  for (const bool desktop : {true, false}) {
    SCOPED_TRACE(desktop ? "desktop" : "console");
    test::RunHarness h;
    h.offered = {"read_file"};
    const SessionController controller(desktop ? kDesktopFrontEnd : kConsoleFrontEnd, h.services());
    // $3 a million input tokens, $15 a million output tokens.
    config::Settings settings = local_settings("claude-sonnet-test");
    settings.budget.daily_limit = 20.0;
    // Usage is listed with input tokens first and output tokens second. This turn costs $15 for
    // its million output tokens, and the next costs $3 for its million input tokens.
    h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a.txt"})")}, {0, 1'000'000, 0, 0}));
    h.script.push_back(reply("", {call("2", "read_file", R"({"path":"b.txt"})")}, {1'000'000, 0, 0, 0}));
    h.script.push_back(reply("", {call("3", "read_file", R"({"path":"c.txt"})")}));
    h.script.push_back(reply("Done."));
    std::vector<std::string> seen;
    RunPorts ports{.events = [&](const RunEvent& event) {
      // The budget stop is tried first because it is not an agent event, and the std::get in the
      // other branch would throw on it. The amount is cut to whole dollars for a readable list.
      if (const auto* stop = std::get_if<event::OverBudget>(&event)) {
        seen.push_back("over budget at " + std::to_string(static_cast<int>(stop->cap.spent)));
      } else if (std::holds_alternative<protocol::event::Usage>(std::get<protocol::AgentEvent>(event))) {
        seen.push_back("usage");
      }
    }};
    // The day already stands at $3 before the run, and that is what brings the total past the cap
    // of 20 in the second turn.
    const RunEnd end = controller.run(prepare_in(controller, settings, h.dir.path(), h.cancel, {0, 3.0}), ports);
    // The run's cost is its own 15 + 3 and leaves out the $3 spent earlier, although the cap
    // counts them. The console gets the same figure because its last two turns report no usage.
    EXPECT_DOUBLE_EQ(end.cost, 18.0);
    if (desktop) {
      // 3 + 15 = 18 stays under 20; 18 + 3 = 21 crosses it.
      EXPECT_EQ(seen, (std::vector<std::string>{"usage", "usage", "over budget at 21"}));
      ASSERT_TRUE(end.over_budget.has_value());
      EXPECT_EQ(end.over_budget->cap, CapReached::Cap::Day);
      // The cap stops the run through the caller's own cancel flag, which is still set afterwards.
      // The outcome is marked as paused, and the reply asking for c.txt is never requested.
      EXPECT_TRUE(h.cancel.load());
      EXPECT_TRUE(end.outcome.paused);
      EXPECT_EQ(h.requests.size(), 2u) << "no model turn after the cap";
    } else {
      EXPECT_FALSE(end.over_budget.has_value());
      // Without a cap the run uses up the whole script: three turns with a call and the closing
      // text.
      EXPECT_EQ(h.requests.size(), 4u);
    }
    EXPECT_EQ(end.tokens.output, 1'000'000u);
  }
}

TEST(SessionController, TheDesktopCheckpointsTheFolderBeforeAWorkRun) {
  test::TempDir project;
  ASSERT_TRUE(agent::init_git_repository(project.path()).ok());
  // The uncommitted file gives a checkpoint something to save.
  project.write("notes.txt", "changed before the run\n");
  std::atomic<bool> cancel{false};
  const config::Settings settings = local_settings();
  // This only prepares a run and never starts it, so any commit found afterwards was made by
  // prepare.
  const auto send = [&](const SessionController& controller, AgentMode mode) {
    const Admitted admitted = std::get<Admitted>(controller.admit(settings, {}));
    return controller.prepare(settings, admitted,
                              SendRequest{.text = "tidy the notes", .mode = mode, .folder = project.path()}, cancel);
  };
  // The order of the sends matters. The console and the Chat send must leave the change
  // uncommitted, which the empty list below confirms, so that the desktop's work run still has
  // something to commit. That commit in turn leaves nothing for the final send.
  EXPECT_FALSE(send(SessionController(kConsoleFrontEnd), AgentMode::Ziru).checkpointed);
  EXPECT_FALSE(send(SessionController(kDesktopFrontEnd), AgentMode::Chat).checkpointed) << "Chat changes nothing";
  EXPECT_TRUE(agent::list_checkpoints(project.path(), 10).value().empty());
  EXPECT_TRUE(send(SessionController(kDesktopFrontEnd), AgentMode::Ziru).checkpointed);
  const auto checkpoints = agent::list_checkpoints(project.path(), 10).value();
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_NE(checkpoints[0].subject.find("tidy the notes"), std::string::npos) << checkpoints[0].subject;
  EXPECT_FALSE(send(SessionController(kDesktopFrontEnd), AgentMode::Ziru).checkpointed) << "nothing left to commit";
}

// A checkpoint git fails to take before a run is reported with git's
// message, not taken as nothing to save.
TEST(SessionController, AFailedCheckpointBeforeARunIsReported) {
  std::atomic<bool> cancel{false};
  const config::Settings settings = local_settings();
  for (const test::UnreadableRepository& broken : test::unreadable_repositories()) {
    SCOPED_TRACE(broken.name);
    test::TempDir project;
    ASSERT_FALSE(test::make_unreadable_repository(project.path(), broken.name).empty());
    const SessionController controller(kDesktopFrontEnd);
    const Admitted admitted = std::get<Admitted>(controller.admit(settings, {}));
    // A failed checkpoint does not make prepare fail: it still returns a run, with checkpointed
    // false and the reason in checkpoint_failure. Both have to be read, since a folder with
    // nothing to commit also gives checkpointed false.
    const PreparedRun run = controller.prepare(
        settings, admitted, SendRequest{.text = "tidy", .mode = AgentMode::Ziru, .folder = project.path()}, cancel);
    EXPECT_FALSE(run.checkpointed);
    EXPECT_NE(run.checkpoint_failure.find(broken.git_says), std::string::npos) << run.checkpoint_failure;
  }
}

// The folder a Send works in may be a sub-folder of a larger repository:
// the console takes no checkpoint, and the desktop's before the run commits
// the folder's changes only, and what
// the user staged or left untracked elsewhere in that repository stays out
// of its history and as it was.
TEST(SessionController, TheCheckpointBeforeARunKeepsToTheFolder) {
  test::EnclosingRepository home;
  std::atomic<bool> cancel{false};
  const config::Settings settings = local_settings();
  const auto send = [&](const SessionController& controller) {
    const Admitted admitted = std::get<Admitted>(controller.admit(settings, {}));
    return controller
        .prepare(settings, admitted,
                 SendRequest{.text = "fix main", .mode = AgentMode::Ziru, .folder = home.project()}, cancel)
        .checkpointed;
  };
  // The console goes first, so the empty history after it shows that it committed nothing, and the
  // commit found later can only be the desktop's.
  EXPECT_FALSE(send(SessionController(kConsoleFrontEnd)));
  EXPECT_TRUE(home.committed().empty());
  EXPECT_TRUE(send(SessionController(kDesktopFrontEnd)));
  // Paths are given from the root of the enclosing repository, so the prefix shows that both
  // committed files lie in the project folder.
  EXPECT_EQ(home.committed(), (std::vector<std::string>{"proj/main.c", "proj/util.c"}));
  EXPECT_EQ(home.staged_outside_fault(), "");
}

// A request's turns are logged, and its end named, under the provider entry
// and model it was admitted with, whatever the settings say by the time the
// turns come in; turns that reported nothing are not logged, and a request
// without a usage log writes none.
TEST(SessionController, TurnsAreLoggedAtTheProviderAndModelTheRequestWasAdmittedWith) {
  test::RunHarness h;
  config::Settings settings = local_settings("claude-opus-test");
  // A second complete entry gives the settings somewhere valid to switch to while the run is under
  // way.
  settings.providers["other"] = config::ProviderSettings{config::ProviderKind::OpenAi, "http://127.0.0.1:1/v1", "", "gpt-x"};
  const SessionController controller(kDesktopFrontEnd, h.services());
  const Admitted admitted = std::get<Admitted>(controller.admit(settings, {}));
  // The log location is optional: a folder turns logging on for that request, and nullopt turns it
  // off. Both requests reuse the same admission.
  const auto prepare = [&](std::optional<std::filesystem::path> log) {
    PreparedRun run = controller.prepare(settings, admitted,
                                         SendRequest{.text = "do it", .folder = h.dir.path(), .usage_log = std::move(log)},
                                         h.cancel);
    run.request.review_before_finish = false;
    return run;
  };
  PreparedRun run = prepare(h.dir.path());
  // The hook holds the settings by reference and changes the active provider before a model turn,
  // after the run has been prepared. A run that looked up the provider again would then name
  // "other" in its end or its log.
  h.before_turn = [&](std::size_t) { settings.active_provider = "other"; };
  h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a.txt"})")}, {1'000'000, 100'000, 0, 0}));
  h.script.push_back(reply("Done."));
  const RunEnd end = controller.run(std::move(run), {});
  EXPECT_EQ(end.provider, "local");
  EXPECT_EQ(end.model, "claude-opus-test");
  EXPECT_DOUBLE_EQ(end.cost, 7.5);
  const std::vector<provider::UsageRecord> logged = provider::load_usage(h.dir.path().string());
  ASSERT_EQ(logged.size(), 1u) << "the turn that reported no tokens is not logged";
  EXPECT_EQ(logged[0].provider, "local");
  EXPECT_EQ(logged[0].model, "claude-opus-test");
  EXPECT_EQ(logged[0].input, 1'000'000u);
  EXPECT_DOUBLE_EQ(logged[0].cost, 7.5);

  // This turn does report tokens, 10 in and 1 out, so it would add a record if a log were given.
  // The count staying at one is therefore due to the missing log.
  h.script.push_back(reply("Again.", {}, {10, 1, 0, 0}));
  (void)controller.run(prepare(std::nullopt), {});
  EXPECT_EQ(provider::load_usage(h.dir.path().string()).size(), 1u);
}

// Attachments are read when the run is prepared: documents go in front of
// the typed text, pictures go as images, and what cannot be read is told;
// the checkpoint's label is the start of the request as the model gets it.
TEST(SessionController, PreparingReadsTheAttachmentsBeforeTheCheckpoint) {
  test::TempDir project;
  ASSERT_TRUE(agent::init_git_repository(project.path()).ok());
  // Leaves a change in the folder so that there is something to checkpoint.
  project.write("changed.txt", "uncommitted\n");
  const auto doc = project.write("notes.txt", "the notes");
  const auto image = project.write("shot.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
  std::atomic<bool> cancel{false};
  const config::Settings settings = local_settings();
  const SessionController controller(kDesktopFrontEnd);
  const Admitted admitted = std::get<Admitted>(controller.admit(settings, {}));
  // The missing picture stands between two readable files, which shows that one failure does not
  // stop the attachments after it. The order also checks that text and pictures are sorted into
  // their own places.
  const PreparedRun run = controller.prepare(
      settings, admitted,
      SendRequest{.text = "summarise", .attachments = {doc, project / "gone.png", image}, .folder = project.path()},
      cancel);
  // The document block comes first, then an empty line, then the typed text.
  EXPECT_EQ(run.request.text, "--- Attached file: notes.txt ---\nthe notes\n--- end of notes.txt ---\n\nsummarise");
  ASSERT_EQ(run.request.images.size(), 1u);
  EXPECT_EQ(run.request.images[0].media_type, "image/png");
  ASSERT_EQ(run.attachment_errors.size(), 1u);
  // The failure is passed on with the same message that a direct read of that path gives.
  EXPECT_EQ(run.attachment_errors[0], read_image_attachment(project / "gone.png").error());
  EXPECT_TRUE(run.checkpointed);
  const auto checkpoints = agent::list_checkpoints(project.path(), 1).value();
  ASSERT_EQ(checkpoints.size(), 1u);
  EXPECT_TRUE(checkpoints[0].subject.starts_with("Orvek Ziru checkpoint: --- Attached file: notes.txt ---"))
      << checkpoints[0].subject;
  // The opening line has 32 characters and "the notes" has 9, so with the two line breaks the
  // closing line starts after 43. It is 24 long and ends at 67, so a cut at 60 falls inside it and
  // the typed text is never reached.
  EXPECT_EQ(checkpoints[0].subject.find("summarise"), std::string::npos) << "the label is the first 60 characters";
}

// The desktop's plain reply goes through the controller as well: its pieces
// stream out, its end names who answered, and its usage is logged like a
// run's turn; a refused request logs nothing.
TEST(SessionController, APlainReplyStreamsAndIsLogged) {
  test::ModelServer server;
  test::TempDir project;
  test::ScriptedTurn turn = test::ScriptedTurn::say("");
  // Two pieces replace the single empty text, so that streaming can be told apart from one
  // delivery at the end.
  turn.text = {"Hel", "lo."};
  turn.usage(1'000'000, 100'000);
  server.push(turn);
  // The server hands out its turns in order, so the first request gets the reply and the second
  // gets this error.
  server.push(test::ScriptedTurn::http_error(500, R"({"error":{"message":"the server is on fire"}})"));
  const SessionController controller(kDesktopFrontEnd);
  // The admission is built by hand, so no settings or caps take part and the name "loopback" can
  // only come from here.
  const Admitted admitted{"loopback", config::ProviderSettings{config::ProviderKind::Anthropic, server.base_url(),
                                                               "sk-test", "claude-opus-test"}};
  const auto ask = [&](std::vector<std::string>& pieces) {
    return controller.reply(admitted,
                            ReplyRequest{.system = "Be brief.", .history = {{"user", "hi"}}, .max_tokens = 64,
                                         .usage_log = project.path()},
                            [&](std::string_view piece) { pieces.emplace_back(piece); });
  };
  std::vector<std::string> pieces;
  const RunEnd end = ask(pieces);
  EXPECT_EQ(end.outcome.status, protocol::RunStatus::Completed);
  // The final text is the streamed pieces joined together, while the callback saw them one by one
  // and in order.
  EXPECT_EQ(end.outcome.text, "Hello.");
  EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo."}));
  EXPECT_EQ(end.provider, "loopback");
  EXPECT_EQ(end.model, "claude-opus-test");
  EXPECT_DOUBLE_EQ(end.cost, 7.5);
  const auto logged = provider::load_usage(project.path().string());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].provider, "loopback");
  EXPECT_EQ(logged[0].output, 100'000u);

  std::vector<std::string> none;
  // The same request now meets the server error. The server's own message ends up in the outcome's
  // text, no piece is streamed, and the log still holds just the record of the first reply.
  const RunEnd failed = ask(none);
  EXPECT_EQ(failed.outcome.status, protocol::RunStatus::Failed);
  EXPECT_NE(failed.outcome.text.find("the server is on fire"), std::string::npos) << failed.outcome.text;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(provider::load_usage(project.path().string()).size(), 1u);
}

}  // namespace
}  // namespace orvek::session
