// The composer's and transcript's clicks, carried out after drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/composer_actions.hpp"
#include "agent/compaction.hpp"
#include "config/model_catalog.hpp"
#include "fake_host.hpp"

namespace orvek::desktop::conversation {
namespace {

using test::FakeHost;

// Stands in for the system's voice: the answers come from plain fields and each text handed to
// start is recorded. speech_text ignores its argument, so a case decides what would be spoken
// whatever the reply holds.
class ScriptedReader : public ReadAloud {
 public:
  std::string spoken;
  bool voice = true;
  std::vector<std::string> started;
  std::string speech_text(std::string_view) override { return spoken; }
  bool voice_available() override { return voice; }
  void start(std::string text) override { started.push_back(std::move(text)); }
};

// Also sets keep_jobs on the host, so a send ends as an entry in agent_jobs or chat_jobs instead
// of a thread that would call the address below.
void with_provider(FakeHost& host, ConversationState& state) {
  host.keep_jobs = true;
  test::use_provider(state.settings, {.kind = config::ProviderKind::Anthropic, .base_url = "https://api.example.com",
                                      .api_key = "k", .model = "claude-sonnet-4-5"});
}

TEST(TranscriptRequests, ReadAloudDecisions) {
  struct Case {
    std::string spoken;
    bool voice;
    bool reader;
    std::string status;
    bool started;
  };
  // Each row after the first fails one condition. Speech of blanks alone counts as nothing to
  // read, a reader without a voice gets the install hint, and the last row passes a null reader,
  // which has to be noticed before the reader is asked anything.
  const std::vector<Case> cases = {
      {"Hello there", true, true, "Reading…", true},
      {"  \n", true, true, "That reply is all code — there is nothing to read out.", false},
      {"Hello", false, true, "No voice installed yet. In the terminal: /voice add alba.", false},
      {"Hello", true, false, "Reading aloud is not available on this system yet.", false},
  };
  for (const Case& c : cases) {
    FakeHost host;
    ConversationState state;
    ScriptedReader reader;
    reader.spoken = c.spoken;
    reader.voice = c.voice;
    carry_out_transcript_requests(state, host, {.read_aloud = "```\ncode\n```"}, c.reader ? &reader : nullptr);
    // Comparing the whole list also checks that each request sets exactly one status, in the case
    // that starts reading as well.
    EXPECT_EQ(host.statuses, (std::vector<std::string>{c.status})) << c.status;
    EXPECT_EQ(reader.started.size(), c.started ? 1u : 0u);
  }
}

TEST(TranscriptRequests, EditAlwaysSendAgainOnlyWhenIdle) {
  FakeHost host;
  ConversationState busy;
  with_provider(host, busy);
  busy.busy = true;
  busy.composer_text = "typed";
  // Both requests arrive in one call while a run is going. The edit reaches the composer all the
  // same, after a blank line, while the send is dropped rather than queued.
  carry_out_transcript_requests(busy, host, {.edit = "edited", .send_again = "again"}, nullptr);
  EXPECT_EQ(busy.composer_text, "typed\n\nedited") << "the unsent draft is kept";
  EXPECT_TRUE(host.agent_jobs.empty());

  ConversationState idle;
  with_provider(host, idle);
  // Agent mode makes the send an agent run, so the job is looked for in agent_jobs and not in
  // chat_jobs.
  idle.agent_mode = true;
  carry_out_transcript_requests(idle, host, {.send_again = "again"}, nullptr);
  ASSERT_EQ(host.agent_jobs.size(), 1u);
  EXPECT_EQ(host.agent_jobs[0].send.text, "again");
  EXPECT_EQ(idle.composer_text, "");
}

// Putting a request back never drops what the user typed and has not sent.
TEST(TranscriptRequests, PuttingARequestBackKeepsAnUnsentDraft) {
  struct Case {
    std::string draft;
    std::string composer;
  };
  // A draft of blanks counts as empty, and a draft equal to the request is not doubled. Otherwise
  // the two are joined by exactly one blank line, so line breaks that already end the draft are
  // not added to: "of draft\n\n" still gives "of draft\n\nfix the tests".
  const std::vector<Case> cases = {
      {"", "fix the tests"},
      {"  \n ", "fix the tests"},
      {"fix the tests", "fix the tests"},
      {"and the docs", "and the docs\n\nfix the tests"},
      {"two lines\nof draft\n\n", "two lines\nof draft\n\nfix the tests"},
  };
  for (const Case& c : cases) {
    FakeHost host;
    ConversationState state;
    state.composer_text = c.draft;
    carry_out_transcript_requests(state, host, {.edit = "fix the tests"}, nullptr);
    EXPECT_EQ(state.composer_text, c.composer) << "draft: " << c.draft;
  }
}

TEST(ComposerActions, RetryDismissAndRemove) {
  FakeHost host;
  ConversationState state;
  with_provider(host, state);
  state.agent_mode = true;
  state.chat_notice = "curl request failed: x";
  state.last_request = "do it";
  // With a draft in the composer, the job's text shows that a retry takes last_request and not
  // what is being typed.
  state.composer_text = "half typed";
  retry_last_request(state, host);
  ASSERT_EQ(host.agent_jobs.size(), 1u);
  EXPECT_EQ(host.agent_jobs[0].send.text, "do it");
  EXPECT_EQ(state.chat_notice, "");

  state.chat_notice = "n";
  dismiss_notice(state);
  EXPECT_EQ(state.chat_notice, "");

  state.attachments = {"/a", "/b", "/c"};
  remove_attachment(state, 1);
  // Two attachments are left by now, so index 7 is past the end and must change nothing.
  remove_attachment(state, 7);
  EXPECT_EQ(state.attachments, (std::vector<std::filesystem::path>{"/a", "/c"}));
}

TEST(ComposerActions, SettingsLineAndContextEstimate) {
  config::Settings settings;
  EXPECT_EQ(compact_model_text(settings), "no model");
  EXPECT_EQ(provider_picker_text(settings), "(none)");
  settings.providers["one"] = {.kind = config::ProviderKind::OpenAi, .base_url = "http://127.0.0.1:1/v1",
                               .api_key = "", .model = "my-local-model"};
  // An entry exists but none is active: having a provider is not enough, one must be chosen.
  EXPECT_EQ(provider_picker_text(settings), "(none)");
  settings.active_provider = "one";
  EXPECT_EQ(compact_model_text(settings), config::model_display_name("my-local-model"));
  EXPECT_EQ(provider_picker_text(settings), "one");
  // The active name no longer has an entry. The model text needs the entry and falls back to "no
  // model", while the picker shows the stored name as it is.
  settings.active_provider = "gone";
  EXPECT_EQ(compact_model_text(settings), "no model");
  EXPECT_EQ(provider_picker_text(settings), "gone");

  // 43 characters at four to a token come to 10, the fraction dropped.
  EXPECT_EQ(context_tokens({}, {{"user", std::string(40, 'a')}, {"assistant", std::string(3, 'b')}}), 10u);
  // Once there are agent messages they alone are measured, and the transcript passed beside them
  // adds nothing.
  const std::vector<protocol::AgentMessage> conversation = {protocol::UserText{std::string(400, 'x')}};
  EXPECT_EQ(context_tokens(conversation, {{"user", "ignored"}}), agent::estimate_history_size(conversation) / 4);
}

// The state's estimate is measured once for the messages it holds, taken
// as noted when it was measured elsewhere, and measured again when the
// messages are others: more, fewer, or put in place whole.
TEST(ComposerActions, TheContextEstimateIsMeasuredOncePerConversation) {
  ConversationState state;
  state.transcript = {{"user", std::string(40, 'a')}};
  EXPECT_EQ(context_tokens(state), 10u);  // no messages: the transcript's
  state.messages = {protocol::UserText{std::string(400, 'x')}};
  EXPECT_EQ(context_tokens(state), 100u);
  // The noted size deliberately disagrees with the 400 characters held: 4000 / 4 = 1000 can only
  // come from the note, while measuring again would give 100.
  note_messages_size(state, 4000);  // as a read off the window's thread measured it
  EXPECT_EQ(context_tokens(state), 1000u);
  // One message more makes the noted 4000 stale, so both are measured: (400 + 40) / 4 = 110.
  state.messages.push_back(protocol::UserText{std::string(40, 'y')});
  EXPECT_EQ(context_tokens(state), 110u);
  note_messages_size(state, 8000);
  // Two messages take the place of two, so their number does not show the change. The reset below
  // is what discards the noted 8000; measured again, 80 characters give 20.
  state.messages = {protocol::UserText{std::string(40, 'z')}, protocol::UserText{std::string(40, 'z')}};
  state.messages_size.reset();  // as whoever replaces them whole does
  EXPECT_EQ(context_tokens(state), 20u);
  // With no messages left the estimate returns to the transcript's 40 characters, not to a size
  // kept from before.
  state.messages.clear();
  EXPECT_EQ(context_tokens(state), 10u);
}

TEST(ComposerActions, CreatedFilesOpenFromTheFolderTheRunWroteIn) {
  FakeHost host;
  // The blanks around the project path must be gone before the file's path is joined to it.
  host.project = " /p ";
  host.work = "/w";
  EXPECT_EQ(created_file_path(host, {"src/a.rs", ""}), "/p/src/a.rs");
  // The same host now answers with the work folder: the screen's mode picks the base, and a path
  // that is already absolute takes neither.
  host.mode = protocol::AgentMode::Work;
  EXPECT_EQ(created_file_path(host, {"notes.md", ""}), "/w/notes.md");
  EXPECT_EQ(created_file_path(host, {"/abs/x.txt", ""}), "/abs/x.txt");
}

}  // namespace
}  // namespace orvek::desktop::conversation
