// The send step: what it refuses and in which order, and what it hands to the
// run or chat thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/checkpoints.hpp"
#include "config/provider_keys.hpp"
#include "conversation/event_pump.hpp"
#include "conversation/request_threads.hpp"
#include "conversation/run_controls.hpp"
#include "conversation/send_step.hpp"
#include "fake_host.hpp"
#include "support/temp_dir.hpp"

namespace orvek::desktop::conversation {
namespace {

using test::FakeHost;
using test::use_provider;

// What the run's thread does before the run, done here on the kept job, and
// the window's next frame, which shows it.
session::PreparedRun prepare_kept(ConversationState& state, FakeHost& host, std::size_t job = 0) {
  // The preparation runs here on the test's own thread, so the messages it sends wait in the
  // channel until the pump below shows them. An index with no kept job makes at() throw instead of
  // reading past the list.
  session::PreparedRun run = prepare_agent_run(desktop_session(), host.agent_jobs.at(job));
  pump_agent_events(state, host);
  return run;
}

// A provider at a remote address, for which a key is required. The key is a parameter so that the
// refusal cases can leave it blank.
config::ProviderSettings remote(std::string key) {
  return {.kind = config::ProviderKind::Anthropic, .base_url = "https://api.example.com", .api_key = std::move(key),
          .model = "m1"};
}

TEST(SendStep, RefusesInOrderAndLeavesTheComposerAsItWas) {
  // The defaults describe a send that would go through once there is text, so each row names just
  // what it changes.
  struct Case {
    std::string name{};
    std::string text{};
    bool busy = false;
    bool provider = true;
    std::string key = "sk-1";
    std::string active = "main";
    config::Budget budget = {};
    double cost = 0;
    double today = 0;
    std::string notice{};  // empty: nothing happens at all
  };
  const std::string session_reason =
      "⛔ Over budget — session budget of $1.00 reached ($1.00 spent) — raise it in Settings or start a New chat.";
  // Several rows break more than one rule, which is what fixes the order. A busy window stays
  // silent even with no provider; a missing provider or a blank key is reported ahead of a cost of
  // 5 over a limit of 1. Reaching a limit exactly already refuses, as with 1 of 1 for the session
  // and 2 of 2 for the day.
  const std::vector<Case> cases = {
      {.name = "blank", .text = "   \n "},
      {.name = "busy", .text = "hi", .busy = true, .provider = false},
      {.name = "no provider", .text = "hi", .provider = false, .budget = {.session_limit = 1.0}, .cost = 5,
       .notice = "No active provider — set one in Settings."},
      {.name = "unknown active", .text = "hi", .active = "other",
       .notice = "No active provider — set one in Settings."},
      {.name = "no key before budget", .text = "hi", .key = "  ", .budget = {.session_limit = 1.0}, .cost = 5,
       .notice = "The active provider has no API key — add one in Settings."},
      {.name = "session before daily", .text = "hi", .budget = {.session_limit = 1.0, .daily_limit = 1.0},
       .cost = 1, .today = 9, .notice = session_reason},
      {.name = "daily", .text = "hi", .budget = {.daily_limit = 2.0}, .today = 2,
       .notice = "⛔ Over budget — daily budget of $2.00 reached ($2.00 today) — raise it in Settings."},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.keep_jobs = true;
    ConversationState state;
    if (c.provider) state.settings.providers["main"] = remote(c.key);
    if (c.provider) state.settings.active_provider = c.active;
    state.settings.budget = c.budget;
    state.session_cost = c.cost;
    state.spent_today = c.today;
    state.composer_text = c.text;
    state.busy = c.busy;
    state.attachments = {"/nowhere/a.txt"};
    // An attachment can be sent without text, so the blank case is refused only if it has none.
    // The other cases keep theirs, to show that a refusal leaves it in place.
    if (c.name == "blank") state.attachments.clear();
    send_message(state, host);
    EXPECT_EQ(state.chat_notice, c.notice) << c.name;
    EXPECT_EQ(state.composer_text, c.text) << c.name;
    EXPECT_EQ(state.attachments.size(), c.name == "blank" ? 0u : 1u) << c.name;
    EXPECT_TRUE(state.transcript.empty()) << c.name;
    EXPECT_EQ(state.busy, c.busy) << c.name;
    EXPECT_TRUE(host.agent_jobs.empty() && host.chat_jobs.empty()) << c.name;
  }
}

TEST(SendStep, TheManagedServiceExplainsAMissingSignIn) {
  FakeHost host;
  host.keep_jobs = true;
  ConversationState state;
  use_provider(state.settings, {.kind = config::ProviderKind::Anthropic, .base_url = std::string(config::kManagedBaseUrl),
                                .api_key = "", .model = config::default_managed_model()});
  state.composer_text = "hi";
  send_message(state, host);
  // The expected text comes from the same function that the send step's notice must agree with, so
  // a change of wording does not break this test. The check that it has a value makes sure there
  // is a problem to report.
  const auto expected = config::managed_sign_in_problem(state.settings.providers["main"]);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(state.chat_notice, *expected);
}

TEST(SendStep, AnAgentRunGetsTheScreensFolderModeAndASnapshot) {
  orvek::test::TempDir project;
  orvek::test::TempDir work;
  project.write("existing.txt", "x");
  FakeHost host;
  host.keep_jobs = true;
  // The spaces around the path must be trimmed before it becomes the run's root, or the folder
  // would not match the real one compared below.
  host.project = "  " + project.path().string() + " ";
  host.work = work.path().string();
  // Ziru and Motion run in the project folder and Work in the work folder. Both folders are set in
  // every pass, so the mode alone decides between them.
  for (const protocol::AgentMode mode : {protocol::AgentMode::Ziru, protocol::AgentMode::Work, protocol::AgentMode::Motion}) {
    host.mode = mode;
    host.agent_jobs.clear();
    ConversationState state;
    use_provider(state.settings, remote("sk-1"));
    // The switch as it is at Send goes with the run.
    state.settings.ask_permission = mode != protocol::AgentMode::Work;
    state.agent_mode = true;
    state.composer_text = "  build it  ";
    state.messages = {protocol::UserText{"before"}};
    state.last_run_summary = RunSummary{};
    // A summary and a file list left by an earlier run. Sending must clear both, or the new run's
    // card would count files it did not make.
    state.run_files = {"an earlier run's.txt"};
    send_message(state, host);
    ASSERT_EQ(host.agent_jobs.size(), 1u);
    // The run is stored where it starts, and counts only what it makes.
    ASSERT_TRUE(state.run_home.has_value());
    EXPECT_EQ(state.run_home->folder, mode == protocol::AgentMode::Work ? work.path() : project.path());
    EXPECT_EQ(state.run_home->mode, mode);
    EXPECT_TRUE(state.run_files.empty());
    const AgentRunJob& job = host.agent_jobs[0];
    state.settings.ask_permission = !state.settings.ask_permission;  // a change after Send does not reach the run
    const session::PreparedRun prepared = prepare_kept(state, host);
    const agent::RunRequest& run = prepared.request;
    EXPECT_EQ(run.mode, mode);
    EXPECT_EQ(run.project_root, mode == protocol::AgentMode::Work ? work.path() : project.path());
    EXPECT_EQ(run.text, "build it");
    EXPECT_EQ(run.model, "m1");
    EXPECT_EQ(run.provider.api_key, "sk-1");
    EXPECT_EQ(run.max_steps, agent::kAgentMaxSteps);
    EXPECT_TRUE(run.review_before_finish);
    EXPECT_EQ(prepared.ask_permission, mode != protocol::AgentMode::Work);
    EXPECT_EQ(prepared.save_as, mode);
    // The history holds just the earlier message. The new request travels separately in the run's
    // text, so it must not appear in the history as well.
    EXPECT_EQ(run.history.size(), 1u);
    EXPECT_EQ(job.cancel, state.cancel_flag);
    // The prepared run holds a bare pointer to the flag that the job and the state share. Setting
    // the flag from the window thus reaches the run, and the shared owners must outlive the
    // prepared run.
    EXPECT_EQ(prepared.cancel, state.cancel_flag.get());
    EXPECT_FALSE(job.cancel->load());
    EXPECT_EQ(state.transcript, (std::vector<protocol::ChatMessage>{{"user", "build it"}}));
    EXPECT_EQ(state.last_request, "build it");
    EXPECT_EQ(state.composer_text, "");
    EXPECT_TRUE(state.busy);
    EXPECT_EQ(state.run_status, "💭 Planning…");
    EXPECT_FALSE(state.last_run_summary.has_value());
    EXPECT_TRUE(state.agent_rx && state.approval_tx);
    EXPECT_TRUE(state.run_start_files_ready);
    // The snapshot lists the project's files in each of the three modes, Work included, although
    // that run's root is the other folder.
    EXPECT_TRUE(state.run_start_files.contains((project.path() / "existing.txt").lexically_normal()));
  }
}

TEST(SendStep, AttachmentsBecomeImagesDocumentTextAndNotices) {
  orvek::test::TempDir dir;
  const auto doc = dir.write("notes.txt", "the notes");
  // This path is never written, so the image cannot be read. Together with the .exe file, which is
  // of a kind that is not taken, it gives the notice something to report.
  const auto missing_image = dir / "gone.png";
  const auto skipped = dir.write("tool.exe", "MZ");
  FakeHost host;
  host.keep_jobs = true;
  host.project = dir.path().string();

  ConversationState state;
  use_provider(state.settings, remote("sk-1"));
  state.agent_mode = true;
  state.composer_text = "summarise";
  state.attachments = {doc, missing_image, skipped};
  send_message(state, host);
  ASSERT_EQ(host.agent_jobs.size(), 1u);
  // The transcript names every attachment in the order it was added, including those that turn out
  // unusable. That is settled later, while the run is prepared, and told in the notice.
  EXPECT_EQ(state.transcript[0].content, "summarise\n📎 notes.txt, gone.png, tool.exe");
  EXPECT_TRUE(state.attachments.empty());
  const session::PreparedRun first = prepare_kept(state, host, 0);
  EXPECT_FALSE(state.chat_notice.empty());
  EXPECT_EQ(state.chat_notice.find("notes.txt"), std::string::npos) << state.chat_notice;
  // The document's text goes in front of the request, so the text still ends with the user's own
  // words. The unreadable image adds no entry to the images.
  EXPECT_TRUE(first.request.text.ends_with("summarise")) << first.request.text;
  EXPECT_NE(first.request.text.find("the notes"), std::string::npos);
  EXPECT_TRUE(first.request.images.empty());

  // A document alone asks the model to look at it.
  ConversationState only_doc;
  only_doc.settings = state.settings;
  only_doc.agent_mode = true;
  only_doc.attachments = {doc};
  // The host keeps the jobs of all three sends, so this one is at index 1 and the image's at index
  // 2.
  send_message(only_doc, host);
  ASSERT_EQ(host.agent_jobs.size(), 2u);
  EXPECT_TRUE(prepare_kept(only_doc, host, 1).request.text.ends_with(
      "Look at the attached file(s) above and tell me what matters."));
  EXPECT_EQ(only_doc.transcript[0].content, "\n📎 notes.txt");

  // An image alone goes as an image with an empty request.
  const auto image = dir.write("shot.png", std::string("\x89PNG\r\n\x1a\n", 8) + "data");
  ConversationState only_image;
  only_image.settings = state.settings;
  only_image.agent_mode = true;
  only_image.attachments = {image};
  send_message(only_image, host);
  ASSERT_EQ(host.agent_jobs.size(), 3u);
  const session::PreparedRun third = prepare_kept(only_image, host, 2);
  EXPECT_EQ(third.request.text, "");
  EXPECT_EQ(third.request.images.size(), 1u);
}

TEST(SendStep, ACheckpointIsTakenOnlyWhenThereIsSomethingToCommit) {
  orvek::test::TempDir dir;
  ASSERT_TRUE(agent::init_git_repository(dir.path()).ok());
  FakeHost host;
  host.keep_jobs = true;
  host.project = dir.path().string();
  dir.write("a.txt", "changed");
  // The commit's subject takes over the first 60 characters of the request. With 70 equal letters,
  // a run of 60 must be found in the log and a run of 61 must not.
  const std::string request(70, 'r');

  ConversationState state;
  use_provider(state.settings, remote("sk-1"));
  state.agent_mode = true;
  state.composer_text = request;
  send_message(state, host);
  prepare_kept(state, host, 0);
  // Two entries: the user's request first, then the notice about the checkpoint, which arrives
  // through the pump after the preparation has made the commit.
  ASSERT_EQ(state.transcript.size(), 2u);
  EXPECT_EQ(state.transcript[1].content,
            "🔖 Checkpointed your current changes before starting — roll back any time from the Diff tab.");
  const auto log = agent::git_output(dir.path(), {"log", "-1", "--format=%s"});
  EXPECT_NE(log.stdout_text.find(std::string(60, 'r')), std::string::npos);
  EXPECT_EQ(log.stdout_text.find(std::string(61, 'r')), std::string::npos);

  // The first checkpoint has committed a.txt, so the folder has no changes now. The second run
  // makes no commit and shows no notice, and the transcript holds just the request.
  ConversationState clean;
  clean.settings = state.settings;
  clean.agent_mode = true;
  clean.composer_text = "again";
  send_message(clean, host);
  prepare_kept(clean, host, 1);
  EXPECT_EQ(clean.transcript.size(), 1u);
}

TEST(SendStep, PlainChatUsesTheProjectFolderAndTheTranscript) {
  FakeHost host;
  host.keep_jobs = true;
  host.project = " /p ";
  host.work = "/w";
  // Work mode and a work folder are set to show that a plain chat ignores both: its root is the
  // project folder, trimmed to "/p".
  host.mode = protocol::AgentMode::Work;
  ConversationState state;
  use_provider(state.settings, remote("sk-1"));
  state.agent_mode = false;
  state.chat_with_context = true;
  state.transcript = {{"user", "earlier"}, {"assistant", "reply"}};
  state.composer_text = "and now?";
  send_message(state, host);
  ASSERT_EQ(host.chat_jobs.size(), 1u);
  const PlainChatJob& job = host.chat_jobs[0];
  EXPECT_EQ(job.root, "/p");
  EXPECT_TRUE(job.with_context);
  // Two earlier messages and the new question make three. The empty assistant entry that waits for
  // the reply is added to the transcript but must not be sent to the model as part of the history.
  EXPECT_EQ(job.history.size(), 3u);
  EXPECT_EQ(job.history.back().content, "and now?");
  EXPECT_EQ(state.transcript.back(), (protocol::ChatMessage{"assistant", ""}));
  EXPECT_TRUE(state.chat_rx.has_value());
  EXPECT_FALSE(state.agent_rx.has_value());
  // A plain chat has no cancel flag. It is stopped by dropping the receiver, after which the
  // sender's next send fails.
  EXPECT_FALSE(state.cancel_flag);
  EXPECT_EQ(state.run_status, "");
  EXPECT_TRUE(host.agent_jobs.empty());
}

TEST(SendStep, AModelServerOnThisMachineNeedsNoKey) {
  FakeHost host;
  host.keep_jobs = true;
  ConversationState state;
  // The address is on this machine, so an empty key is accepted. With a remote address the same
  // settings would be refused with the notice about the missing key.
  use_provider(state.settings, {.kind = config::ProviderKind::OpenAi, .base_url = "http://127.0.0.1:8080/v1",
                                .api_key = "", .model = "local"});
  state.agent_mode = true;
  state.composer_text = "hi";
  send_message(state, host);
  EXPECT_EQ(state.chat_notice, "");
  EXPECT_EQ(host.agent_jobs.size(), 1u);
}

}  // namespace
}  // namespace orvek::desktop::conversation
