// Whole runs against the loopback model server, through real curl, in both
// wire formats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/activity_labels.hpp"
#include "agent/audit_log.hpp"
#include "agent/plan.hpp"
#include "agent/run_loop.hpp"
#include "base/fs.hpp"
#include "platform/program_search.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"
#include "tools/tool_sets.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using test::ModelServer;
using test::ScriptedTurn;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Gives the audit entries without their time stamps, in file order; a log that cannot be read
// gives an empty list.
std::vector<std::string> audit_entries(const std::filesystem::path& root) {
  std::vector<std::string> out;
  auto text = fs::read_file(audit_log_path(root));
  if (!text.ok()) return out;
  std::size_t pos = 0;
  while (pos < text.value().size()) {
    const std::size_t nl = text.value().find('\n', pos);
    // On a last line without a newline, nl is npos and the count becomes huge; substr clamps it to
    // the end of the text.
    const std::string line = text.value().substr(pos, nl - pos);
    const auto sep = line.find("Z  ");
    out.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
    // Must come before the step below: npos + 1 wraps to 0, which would start the scan again from
    // the top without end.
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

// Holds no state of its own. The parameter is the wire format, so each TEST_P body runs once for
// every kind listed in the instantiation below.
class RunLoopEndToEnd : public ::testing::TestWithParam<config::ProviderKind> {};

// A run with no self-review against the server in the given wire format;
// every question put to the user is recorded in `asked` and answered yes.
RunOutcome run_recording_questions(const ModelServer& server, config::ProviderKind kind,
                                   const std::filesystem::path& root, AgentMode mode, std::string text,
                                   std::uint64_t max_steps, std::vector<ToolCall>& asked) {
  // The two formats are served under different base URLs of the same server, so the kind and the
  // URL have to be chosen together.
  const config::ProviderSettings provider{
      kind, kind == config::ProviderKind::OpenAi ? server.openai_base_url() : server.base_url(), "test-key",
      "test-model"};
  std::atomic<bool> cancel{false};
  return run_agent_with(
      default_run_services(),
      RunRequest{.provider = provider, .model = "test-model", .text = std::move(text), .project_root = root,
                 .mode = mode, .max_steps = max_steps, .review_before_finish = false},
      cancel, [](const AgentEvent&) {},
      [&](const ToolCall& c) {
        asked.push_back(c);
        return true;
      });
}

}  // namespace

TEST_P(RunLoopEndToEnd, PlanWriteReviewFinish) {
  if (!platform::program_exists("curl")) GTEST_SKIP() << "curl is not installed";
  const config::ProviderKind kind = GetParam();
  ModelServer server;
  // Answers the context window probe. The tool count checked further down relies on this 200,000.
  server.set_props(R"({"default_generation_settings":{"n_ctx":200000}})");
  // The arguments come in two fragments, neither of which is valid JSON alone, so the plan is
  // readable only if the run joins them in order.
  server.push(ScriptedTurn::call(
                  "c1", "update_plan",
                  {R"({"goal":"greet","steps":[{"title":"write hello.txt",)", R"("status":"active"}]})"})
                  .usage(100, 10));
  server.push(ScriptedTurn::call("c2", "write_file", {R"({"path":"hello.txt","contents":"hi\n"})"}).usage(120, 12));
  server.push(ScriptedTurn::call("c3", "update_plan",
                                 {R"({"goal":"greet","steps":[{"title":"write hello.txt","status":"done"}]})"})
                  .usage(140, 8));
  // This answer does not end the run: a file was written and review is on, so the loop asks for a
  // self-review, which the next scripted turn answers.
  server.push(ScriptedTurn::say("Wrote hello.txt.").usage(150, 5));
  server.push(ScriptedTurn::say("Checked: hello.txt says hi.").usage(160, 6));

  test::TempDir dir;
  const config::ProviderSettings provider{
      kind, kind == config::ProviderKind::OpenAi ? server.openai_base_url() : server.base_url(), "test-key",
      "test-model"};
  const RunServices services = default_run_services();
  std::vector<AgentEvent> events;
  std::atomic<bool> cancel{false};
  const RunOutcome out = run_agent_with(
      services,
      RunRequest{.provider = provider, .model = "test-model", .text = "Create hello.txt saying hi",
                 .project_root = dir.path(), .mode = AgentMode::Ziru, .max_steps = kAgentMaxSteps,
                 .review_before_finish = true},
      cancel, [&](const AgentEvent& ev) { events.push_back(ev); }, [](const ToolCall&) { return true; });

  EXPECT_EQ(out.status, RunStatus::Completed);
  EXPECT_FALSE(out.paused);
  EXPECT_EQ(out.text, "Checked: hello.txt says hi.");
  // The sums cover all five turns, the review included: 100 + 120 + 140 + 150 + 160 = 670 in, and
  // 10 + 12 + 8 + 5 + 6 = 41 out.
  EXPECT_EQ(out.input_tokens, 670u);
  EXPECT_EQ(out.output_tokens, 41u);
  EXPECT_EQ(dir.read("hello.txt"), "hi\n");
  const Plan done_plan{"greet", {{"write hello.txt", PlanStatus::Done}}};
  EXPECT_EQ(load_plan(dir.path()), done_plan);

  // Flattens the events to strings so that one comparison checks both their content and their
  // order. Event types without a branch below are left out of the list and cannot fail the test.
  std::vector<std::string> kinds;
  for (const auto& ev : events) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, event::Text>) kinds.push_back("text: " + e.text);
          if constexpr (std::is_same_v<E, event::Activity>) kinds.push_back("activity: " + e.text);
          if constexpr (std::is_same_v<E, event::FileWritten>) kinds.push_back("written: " + e.path + "=" + e.contents);
          if constexpr (std::is_same_v<E, event::Usage>) kinds.push_back("usage");
          if constexpr (std::is_same_v<E, event::PlanUpdate>)
            kinds.push_back("plan: " + std::to_string(e.plan.steps.size()));
        },
        ev);
  }
  // Each turn reports its usage before the effects of its calls or its text. The write shows up as
  // a file event, with no activity line beside it.
  EXPECT_THAT(kinds, ElementsAre("usage", "plan: 1", "usage", "written: hello.txt=hi\n", "usage", "plan: 1", "usage",
                                 "text: Wrote hello.txt.", "text: — reviewing my work against the request —", "usage",
                                 "text: Checked: hello.txt says hi."));

  const std::string write_label =
      tool_call_label(ToolCall{"c2", "write_file", JsonValue::parse(R"({"path":"hello.txt","contents":"hi\n"})")});
  const auto audit = audit_entries(dir.path());
  // The seven entries are the request, a PLAN line and a result line for each of the two plan
  // calls, one line for the write, and the ending. Entry 5, the second plan result, is counted but
  // not compared.
  ASSERT_EQ(audit.size(), 7u);
  EXPECT_EQ(audit[0], "RUN  Create hello.txt saying hi");
  EXPECT_EQ(audit[1], "PLAN  0/1 steps done");
  EXPECT_THAT(audit[2], HasSubstr("  →  Plan updated (0/1 done)."));
  EXPECT_EQ(audit[3], write_label + "  →  wrote " + (dir / "hello.txt").string());
  EXPECT_EQ(audit[4], "PLAN  1/1 steps done");
  EXPECT_EQ(audit[6], "END  finished");

  // The requests the server received.
  std::vector<test::RecordedRequest> requests;
  // The window probe is recorded by the server as well; dropping it makes index n the request of
  // model turn n, counted from 0.
  for (auto& r : server.requests())
    if (r.path != "/props") requests.push_back(r);
  ASSERT_EQ(requests.size(), 5u);
  const JsonValue first = requests[0].json();
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["model"], "test-model");
  ASSERT_TRUE(first.contains("tools"));
  // The full Ziru set: the probed window is 200,000.
  EXPECT_EQ(first["tools"].size(), tools::tools_for_context(AgentMode::Ziru, 200000).size());
  // The fifth request is the review turn, so it must carry the review prompt together with the
  // earlier tool result and the answer under review.
  const std::string last = requests[4].body;
  EXPECT_THAT(last, HasSubstr("rigorous self-review"));
  EXPECT_THAT(last, HasSubstr("wrote " + (dir / "hello.txt").string()));
  EXPECT_THAT(last, HasSubstr("Wrote hello.txt."));
  // The history holds nine messages at this point: the request, three pairs of call and result,
  // the first answer, and the review prompt. The OpenAI format also puts the system prompt in this
  // list, which makes ten; the Anthropic format sends it in a separate field.
  EXPECT_EQ(requests[4].json()["messages"].size(), kind == config::ProviderKind::OpenAi ? 10u : 9u);

  // The final reply stays in the conversation for the next request.
  ASSERT_EQ(out.messages.size(), 10u);
  EXPECT_EQ(std::get<AssistantTurn>(out.messages.back()).text, "Checked: hello.txt says hi.");
}

// A write_file call that names its text `content` instead of `contents`
// once emptied the file it named and reported "wrote": now the model is told
// what is missing, and the file stays as it was.
TEST_P(RunLoopEndToEnd, AWriteWithoutItsContentsLeavesTheFileAlone) {
  if (!platform::program_exists("curl")) GTEST_SKIP() << "curl is not installed";
  const config::ProviderKind kind = GetParam();
  ModelServer server;
  server.set_props(R"({"default_generation_settings":{"n_ctx":200000}})");
  // The key is `content`, so the required `contents` is absent although the path is valid.
  server.push(ScriptedTurn::call("c1", "write_file", {R"({"path":"notes.txt","content":"new"})"}));
  server.push(ScriptedTurn::say("Done."));

  test::TempDir dir;
  dir.write("notes.txt", "keep me\n");
  std::vector<ToolCall> asked;
  const RunOutcome out =
      run_recording_questions(server, kind, dir.path(), AgentMode::Ziru, "Update the notes", 5, asked);

  EXPECT_EQ(dir.read("notes.txt"), "keep me\n");
  // Approval would have been granted, so an empty list shows that the arguments were rejected
  // before the question was put.
  EXPECT_TRUE(asked.empty());
  ASSERT_GE(out.messages.size(), 3u);
  // Message 0 is the request, 1 the assistant's call and 2 its results.
  EXPECT_EQ(std::get<ToolResults>(out.messages[2]).results.at(0).content,
            "error: missing required argument `contents` (a string)");
}

INSTANTIATE_TEST_SUITE_P(BothFormats, RunLoopEndToEnd,
                         ::testing::Values(config::ProviderKind::Anthropic, config::ProviderKind::OpenAi));

// A tool with words of its own for a call it cannot take says them in a real
// run too: the loop checks arguments before asking anyone, and the model must
// read the same text the tool gives, not the schema's generic one.
TEST(RunLoopArgumentTexts, TheModelReadsEachToolsOwnRefusal) {
  if (!platform::program_exists("curl")) GTEST_SKIP() << "curl is not installed";
  struct Case {
    AgentMode mode;
    const char* tool;
    const char* input;
    const char* answer;
  };
  // The three write_scene cases differ in where the value is lacking: no scene at all, a scene
  // that is null, and a scene object whose background is null. Each must give its own text.
  const Case cases[] = {
      {AgentMode::Motion, "write_scene", R"({})", "error: `scene` is required — pass the full scene object"},
      {AgentMode::Motion, "write_scene", R"({"scene":null})",
       "error: invalid scene: invalid type: null, expected struct Scene"},
      {AgentMode::Motion, "write_scene", R"({"scene":{"id":"a","duration":2,"elements":[],"background":null}})",
       "error: invalid scene: invalid type: null, expected internally tagged enum Background"},
      {AgentMode::Ziru, "search", R"({})", "error: empty query"},
      {AgentMode::Ziru, "rename_symbol", R"({"old":"greet"})", "error: both `old` and `new` are required"},
      {AgentMode::Work, "note_finding", R"({})", "error: claim is required"},
  };
  // Six cases in two formats make twelve runs, each with a fresh server and project, so no queued
  // turn or file carries over.
  for (const config::ProviderKind kind : {config::ProviderKind::Anthropic, config::ProviderKind::OpenAi}) {
    for (const auto& c : cases) {
      // Names the tool and input in a failure message, but not the wire format.
      SCOPED_TRACE(std::string(c.tool) + " " + c.input);
      ModelServer server;
      server.set_props(R"({"default_generation_settings":{"n_ctx":200000}})");
      server.push(ScriptedTurn::call("c1", c.tool, {c.input}));
      server.push(ScriptedTurn::say("Understood."));
      test::TempDir dir;
      const std::string project = R"({"kept":true})";
      // Gives the project file known contents, so that a refused call which still wrote to it
      // would be noticed.
      dir.write("motion.project.json", project);
      std::vector<ToolCall> asked;
      const RunOutcome out = run_recording_questions(server, kind, dir.path(), c.mode, "Go", 4, asked);
      EXPECT_TRUE(asked.empty()) << "a call the tool cannot take is never put to the user";
      EXPECT_EQ(dir.read("motion.project.json"), project);
      std::vector<std::string> turns;
      for (const auto& r : server.requests()) {
        // The window probe is not a model turn; keeping only POST requests leaves the call's turn
        // and the one that follows it.
        if (r.method == "POST") turns.push_back(r.body);
      }
      ASSERT_EQ(turns.size(), 2u);
      const std::string& next = turns[1];
      // This searches the raw JSON body. The answers above contain no double quotes; one that did
      // would appear escaped in the body and would not match as written.
      EXPECT_THAT(next, HasSubstr(c.answer));
      EXPECT_THAT(next, ::testing::Not(HasSubstr("missing required argument")));
    }
  }
}
