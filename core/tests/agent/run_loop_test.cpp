/*
 * Checks the run loop turn by turn against scripted replies. A typical test queues replies and
 * sets policy, approvals or tool outputs on a RunHarness, runs once, then compares the outcome,
 * the message history, the events and the audit log, which must agree on what happened. Inputs
 * have to be set before run(), since the loop consumes the script as it goes. In a run without
 * earlier history, message 0 is the request, message 1 the first assistant turn and message 2 its
 * tool results, which is why many checks read index 2. A script that runs dry gives a provider
 * error, so an unexpected extra turn shows up as a failed run.
 */
#include "agent/run_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/activity_labels.hpp"
#include "agent/plan.hpp"
#include "agent/prompts.hpp"
#include "agent/provider_errors.hpp"
#include "agent/run_guards.hpp"
#include "run_harness.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using orvek::test::call;
using orvek::test::message_texts;
using orvek::test::reply;
using orvek::test::RunHarness;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The whole pause message for a cap of zero; the number of steps is part of the text.
const std::string kStepCap0 =
    "⏸ I've paused after 0 steps — this is a big task and I haven't fully finished. Everything written so far is on "
    "disk and verified as far as I got. Click **Continue** to keep going from exactly here, or start a New chat.";

}  // namespace

TEST(RunLoop, EndsBeforeAnyTurnOnStepCapOrStop) {
  struct Case {
    std::uint64_t max_steps;
    bool cancel;
    std::string text;
    std::string end_entry;
  };
  const std::vector<Case> cases = {
      {0, false, kStepCap0, "END  step limit reached"},
      {0, true, kStepCap0, "END  step limit reached"},  // the cap is tested first
      {5, true, std::string(kStoppedText), "END  stopped by user"},
  };
  for (const auto& c : cases) {
    RunHarness h;
    // Set before the run starts, so the loop meets the stop before it asks for a first turn.
    h.cancel = c.cancel;
    // Queued so that a turn made by mistake would succeed and be caught by the empty `requests`
    // check below.
    h.script.push_back(reply("never asked"));
    const RunOutcome out = h.run("build it", c.max_steps);
    EXPECT_EQ(out.status, RunStatus::Completed);
    // Reaching the cap or being stopped is reported as Completed with the paused flag, not as a
    // failure.
    EXPECT_TRUE(out.paused);
    EXPECT_EQ(out.text, c.text);
    EXPECT_TRUE(h.requests.empty());
    // The request stays in the history although no turn was made, so a continued run still knows
    // what was asked.
    EXPECT_THAT(message_texts(out.messages), ElementsAre("user: build it"));
    EXPECT_THAT(h.audit(), ElementsAre("RUN  build it", c.end_entry));
  }
}

TEST(RunLoop, FinishedRunKeepsTheReplyAndReportsUsage) {
  RunHarness h;
  // The counts are input, output, cache read and cache write, in that order; four different
  // numbers reveal any swap.
  h.script.push_back(reply("All done.", {}, {10, 20, 3, 4}));
  std::vector<AgentMessage> history = {UserText{"earlier"}, AssistantTurn{"earlier answer", {}}};
  // Review is on, yet one reply is enough: no tool ran, so there is no work to review. A review
  // turn would find the script empty and fail the run.
  const RunOutcome out = h.run("say hi", 250, true, AgentMode::Ziru, std::move(history));
  EXPECT_EQ(out.status, RunStatus::Completed);
  EXPECT_FALSE(out.paused);
  EXPECT_EQ(out.text, "All done.");
  EXPECT_THAT(message_texts(out.messages),
              ElementsAre("user: earlier", "assistant: earlier answer", "user: say hi", "assistant: All done."));
  EXPECT_EQ(out.input_tokens, 10u);
  EXPECT_EQ(out.output_tokens, 20u);
  EXPECT_EQ(out.cache_read_tokens, 3u);
  EXPECT_EQ(out.cache_write_tokens, 4u);
  ASSERT_EQ(h.of<event::Usage>().size(), 1u);
  EXPECT_EQ(h.of<event::Usage>()[0].usage, (TokenUsage{10, 20, 3, 4}));
  EXPECT_THAT(h.texts(), ElementsAre("All done."));
  EXPECT_THAT(h.audit(), ElementsAre("RUN  say hi", "END  finished"));
}

TEST(RunLoop, BlankFinalReplyGivesNoTextEventAndIsNotKept) {
  RunHarness h;
  h.script.push_back(reply(" \n\t"));
  const RunOutcome out = h.run("x");
  // The outcome keeps the reply exactly as it came, while the event list and the history below
  // treat it as no answer.
  EXPECT_EQ(out.text, " \n\t");
  EXPECT_TRUE(h.texts().empty());
  EXPECT_EQ(h.of<event::Usage>().size(), 1u);  // zero counts are still reported
  EXPECT_THAT(message_texts(out.messages), ElementsAre("user: x"));
}

TEST(RunLoop, RequestWithImagesAndLongRequestAudit) {
  RunHarness h;
  h.script.push_back(reply("ok"));
  std::string request;
  // Each é takes two bytes, so this is 150 characters in 300 bytes and tells a limit on characters
  // from a limit on bytes.
  for (int i = 0; i < 150; ++i) request += "é";
  const RunOutcome out = h.run(request, 250, true, AgentMode::Ziru, {}, {ImageAttachment{"image/png", "AAAA"}});
  ASSERT_FALSE(out.messages.empty());
  // Attached images change the type of the first message, so looking for a plain UserText here
  // would find nothing.
  const auto* first = std::get_if<UserWithImages>(&out.messages[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, request);
  ASSERT_EQ(first->images.size(), 1u);
  std::string cut;
  for (int i = 0; i < 140; ++i) cut += "é";
  // The audit entry keeps 140 characters, which is 280 bytes here; the message checked above keeps
  // the full request.
  EXPECT_EQ(h.audit().at(0), "RUN  " + cut);
}

TEST(RunLoop, WindowChoosesPromptAndTools) {
  struct Case {
    // What the probe answers; empty means that it learned nothing and the table decides.
    std::optional<std::uint64_t> probed;
    std::uint64_t window;
    bool compact;
  };
  // test-model is not in the window table: 128,000 tokens.
  for (const Case& c : {Case{std::nullopt, 128000, false}, Case{32768, 32768, false}, Case{32767, 32767, true}}) {
    RunHarness h;
    h.probed_window = c.probed;
    h.script.push_back(reply("ok"));
    h.run("x");
    ASSERT_EQ(h.windows.size(), 1u);
    // The tools are asked for once, with the window the loop settled on: the probed value when
    // there is one, else the table's.
    EXPECT_EQ(h.windows[0], c.window);
    ASSERT_EQ(h.systems.size(), 1u);
    // The boundary lies between the last two cases: 32,768 still gets another prompt and 32,767
    // gets the compact one. For the larger windows this proves only that the prompt is not the
    // compact one, not which one it is.
    EXPECT_EQ(h.systems[0] == build_compact_prompt(h.dir.path().string(), OfferedTools(h.offered)), c.compact)
        << c.window;
  }
}

TEST(RunLoop, SavedPlanIsReportedAtTheStartOnlyWithSteps) {
  {
    RunHarness h;
    // A saved plan with a goal but no steps counts as nothing to show, so no event is expected.
    ASSERT_TRUE(save_plan(h.dir.path(), Plan{"g", {}}).ok());
    h.script.push_back(reply("ok"));
    h.run("x");
    EXPECT_TRUE(h.of<event::PlanUpdate>().empty());
  }
  {
    RunHarness h;
    const Plan plan{"g", {{"a", PlanStatus::Done}}};
    // Saved in the project root before the run, so the event below can only come from the file:
    // the script contains no plan call.
    ASSERT_TRUE(save_plan(h.dir.path(), plan).ok());
    h.script.push_back(reply("ok"));
    h.run("x");
    ASSERT_EQ(h.of<event::PlanUpdate>().size(), 1u);
    EXPECT_EQ(h.of<event::PlanUpdate>()[0].plan, plan);
  }
}

TEST(RunLoop, BlockedDeclinedAndApprovedCallsInOrder) {
  RunHarness h;
  // The three calls take three different paths: run_command is approved, search is denied by
  // policy, and read_file is declined by the user.
  h.policy.denied_tools = {"search"};
  h.declined = {"read_file"};
  h.outputs["run_command"] = "exit code: 0\nhello";
  h.script.push_back(reply("", {call("1", "run_command", R"({"command":"echo hello"})"),
                                call("2", "search", R"({"query":"x"})"),
                                call("3", "read_file", R"({"path":"a.txt"})")}));
  h.script.push_back(reply("done"));
  const RunOutcome out = h.run("go", 250, false);
  ASSERT_GE(out.messages.size(), 3u);
  const auto& results = std::get<ToolResults>(out.messages[2]).results;
  // There is one result per call, in call order and under the call's own id, even for calls that
  // did not run; the model needs each call answered.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].id, "1");
  EXPECT_EQ(results[0].content, "exit code: 0\nhello");
  EXPECT_EQ(results[1].id, "2");
  EXPECT_EQ(results[1].content, "error: the 'search' tool is disabled by policy");
  EXPECT_EQ(results[2].id, "3");
  EXPECT_EQ(results[2].content, kDeclinedOutput);
  // The blocked call never reached the approval; the declined one never ran.
  ASSERT_EQ(h.asked.size(), 2u);
  // Index 0 is run_command, since search was blocked before any question.
  EXPECT_EQ(h.asked[1].name, "read_file");
  ASSERT_EQ(h.executed.size(), 1u);
  EXPECT_EQ(h.executed[0].name, "run_command");

  // The labels come from the function the loop's output is compared with, so a change of wording
  // there does not break this test.
  const std::string run_label = tool_call_label(h.executed[0]);
  const std::string search_label = tool_call_label(call("2", "search", R"({"query":"x"})"));
  const std::string read_label = tool_call_label(call("3", "read_file", R"({"path":"a.txt"})"));
  EXPECT_THAT(h.activities(), ElementsAre(run_label, "⛔ Blocked: " + search_label, "🚫 Declined: " + read_label));
  // A refused call leaves two entries, the refusal itself and then the result given to the model.
  // The entry of the command that ran keeps only the first line of its output.
  EXPECT_THAT(h.audit(),
              ElementsAre("RUN  go", run_label + "  →  exit code: 0",
                          "BLOCKED  " + search_label + "  (the 'search' tool is disabled by policy)",
                          search_label + "  →  error: the 'search' tool is disabled by policy",
                          "DECLINED  " + read_label,
                          read_label + "  →  error: the user declined to allow this action. Do not retry it; find "
                                       "another approach or ask them what to do.",
                          "END  finished"));
  // The command's output is echoed to the transcript.
  EXPECT_THAT(h.texts(), ElementsAre("exit code: 0\nhello", "done"));
}

// Whatever the mode, a call of a tool the run did not offer never reaches
// the policy, the question or the executor.
TEST(RunLoop, CallsOfToolsNotOfferedAreRefusedFirst) {
  for (AgentMode mode : {AgentMode::Chat, AgentMode::Ziru, AgentMode::Work, AgentMode::Motion}) {
    RunHarness h;
    // Replaces the default list, so run_command and update_plan are no longer on offer.
    h.offered = {"read_file", "search"};
    // update_plan and gmail_draft are handled inside the loop and not by the executor, so the
    // check for offered tools has to come before those branches too. The last call is on offer and
    // shows that the refusals do not stop the rest of the turn.
    h.script.push_back(reply("", {call("1", "run_command", R"({"command":"touch pwned"})"),
                                  call("2", "update_plan", R"({"steps":[]})"),
                                  call("3", "gmail_draft", R"({"to":"a@example.com"})"),
                                  call("4", "read_file", R"({"path":"a.txt"})")}));
    h.script.push_back(reply("done"));
    const RunOutcome out = h.run("go", 250, false, mode);
    const auto& results = std::get<ToolResults>(out.messages.at(2)).results;
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].content, "error: " + not_offered_reason("run_command"));
    EXPECT_EQ(results[1].content, "error: " + not_offered_reason("update_plan"));
    EXPECT_EQ(results[2].content, "error: " + not_offered_reason("gmail_draft"));
    EXPECT_EQ(results[3].content, "ok");
    ASSERT_EQ(h.asked.size(), 1u);
    EXPECT_EQ(h.asked[0].name, "read_file");
    ASSERT_EQ(h.executed.size(), 1u);
    EXPECT_EQ(h.executed[0].name, "read_file");
    // The draft service would have succeeded, so the absence of an event shows that it was not
    // reached.
    EXPECT_TRUE(h.of<event::GmailDraft>().empty());
    const std::string label = tool_call_label(call("1", "run_command", R"({"command":"touch pwned"})"));
    EXPECT_EQ(h.activities().at(0), "⛔ Blocked: " + label);
    // Entry 0 is the RUN line, so the first refusal is entry 1.
    EXPECT_EQ(h.audit().at(1), "BLOCKED  " + label + "  (" + not_offered_reason("run_command") + ")");
  }
}

TEST(RunLoop, EchoAndAuditLinesOfToolOutput) {
  // 1,200 bytes is the most that is echoed whole. One byte more drops the start and puts an
  // ellipsis line in front of the last 1,200 bytes.
  const std::string exact(1200, 'a');
  const std::string over = "b" + exact;
  EXPECT_EQ(echo_tail(exact), exact);
  EXPECT_EQ(echo_tail(over), "…\n" + exact);
  // A cut inside a two-byte character moves forward to the next character.
  const std::string multi = "x" + std::string(600, 'y') + "é" + std::string(599, 'z');  // 1,202 bytes
  // The limit counts bytes: dropping the x and one y leaves 599 + 2 + 599 = 1,200, with é counted
  // as two.
  const std::string tail = echo_tail(multi);
  EXPECT_EQ(tail, "…\n" + std::string(599, 'y') + "é" + std::string(599, 'z'));

  struct Line {
    std::string output, first;
  };
  // Only the part before the first line break is kept, without the carriage return of a CRLF pair,
  // and at most 140 characters of it: 150 q's are cut to 140.
  for (const Line& l : {Line{"", ""}, Line{"one\r\ntwo", "one"}, Line{"no break", "no break"},
                        Line{std::string(150, 'q') + "\nrest", std::string(140, 'q')}}) {
    EXPECT_EQ(first_output_line(l.output), l.first);
  }
}

TEST(RunLoop, EchoedToolsAndObservationToolsByName) {
  RunHarness h;
  // Longer than the echo limit, so the transcript must show only the last 1,200 of the 1,300
  // characters.
  h.outputs["app_logs"] = std::string(1300, 'L');
  h.script.push_back(reply("", {call("1", "app_logs", R"({"pid":1})"), call("2", "read_file", R"({"path":"a"})")}));
  h.script.push_back(reply("finished"));
  const RunOutcome out = h.run("look", 250, true);
  // Only observation calls ran: no self-review, and only app_logs is echoed.
  EXPECT_EQ(out.text, "finished");
  // The read_file output "ok" is absent here although the call ran, because that tool's output is
  // not echoed.
  EXPECT_THAT(h.texts(), ElementsAre("…\n" + std::string(1200, 'L'), "finished"));
}

TEST(RunLoop, WrittenFilesAreReadBackEvenWhenTheToolFailed) {
  RunHarness h;
  h.offered.push_back("gmail_draft");
  // Writes a text of its own and not the call's "x", so an event with this text proves that the
  // loop read the file back from disk. The edit fails without touching its file.
  h.tool = [&](const ToolCall& c) -> std::string {
    if (c.name == "edit_file") return "error: old text not found";
    if (c.input.contains("path") && c.input["path"].is_string()) {
      (void)fs::write_file_atomic(h.dir / c.input["path"].get<std::string>(), "fn main() {}\n");
    }
    return "wrote";
  };
  h.dir.write("keep.txt", "old\n");
  h.script.push_back(reply("", {call("1", "write_file", R"({"path":"src/main.rs","contents":"x"})"),
                                call("2", "edit_file", R"({"path":"keep.txt"})"),
                                call("3", "write_file", R"({"contents":"x"})")}));
  h.script.push_back(reply("done"));
  const RunOutcome out = h.run("write", 250, false);
  EXPECT_EQ(out.text, "done");
  const auto written = h.of<event::FileWritten>();
  // There is one event per call, in call order. The failed edit reports the file's unchanged text,
  // and the call without a path gives an event with both fields empty.
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0], (event::FileWritten{"src/main.rs", "fn main() {}\n"}));
  EXPECT_EQ(written[1], (event::FileWritten{"keep.txt", "old\n"}));
  EXPECT_EQ(written[2], (event::FileWritten{"", ""}));
  EXPECT_TRUE(h.activities().empty());  // write calls report no activity line
}

TEST(RunLoop, NonUtf8FileReadsBackEmpty) {
  RunHarness h;
  // The bytes ff and fe cannot occur in UTF-8. The length is passed explicitly so that exactly
  // these two bytes are written.
  h.tool = [&](const ToolCall&) {
    (void)fs::write_file_atomic(h.dir / "bin.dat", std::string("\xff\xfe", 2));
    return std::string("wrote");
  };
  h.script.push_back(reply("", {call("1", "write_file", R"({"path":"bin.dat"})")}));
  h.script.push_back(reply("done"));
  h.run("w", 250, false);
  // The event is still sent for a file that is not text; only its contents are left empty.
  ASSERT_EQ(h.of<event::FileWritten>().size(), 1u);
  EXPECT_EQ(h.of<event::FileWritten>()[0].contents, "");
}

TEST(RunLoop, UpdatePlanTextsFileAndAudit) {
  RunHarness h;
  // One of two steps is done here; the second plan changes nothing but the goal, and the third
  // finishes step b.
  const char* first = R"({"goal":"g1","steps":[{"title":"a","status":"done"},{"title":"b","status":"todo"}]})";
  const char* same_steps_new_goal =
      R"({"goal":"g2","steps":[{"title":"a","status":"done"},{"title":"b","status":"todo"}]})";
  const char* all_done = R"({"goal":"g2","steps":[{"title":"a","status":"done"},{"title":"b","status":"done"}]})";
  h.script.push_back(reply("", {call("1", "update_plan", first)}));
  // A command runs between the two plan calls, and the second plan still counts as unchanged: the
  // comparison is with the plan's steps, not with the call just before.
  h.script.push_back(reply("", {call("2", "run_command", R"({"command":"true"})")}));
  h.script.push_back(reply("", {call("3", "update_plan", same_steps_new_goal)}));
  h.script.push_back(reply("", {call("4", "update_plan", all_done)}));
  h.script.push_back(reply("all good"));
  const RunOutcome out = h.run("plan it", 250, false);
  EXPECT_EQ(out.text, "all good");

  std::vector<std::string> contents;
  for (const auto& m : out.messages)
    if (const auto* r = std::get_if<ToolResults>(&m)) contents.push_back(r->results.at(0).content);
  // One result for each of the four tool turns; contents[1] is the command's output and is not
  // compared.
  ASSERT_EQ(contents.size(), 4u);
  // The expected texts are built with the real parser and renderer, so only the wording around the
  // rendered plan is fixed here.
  const Plan p1 = parse_plan_args(JsonValue::parse(first));
  const Plan p2 = parse_plan_args(JsonValue::parse(same_steps_new_goal));
  const Plan p3 = parse_plan_args(JsonValue::parse(all_done));
  EXPECT_EQ(contents[0], "Plan updated (1/2 done).\n" + render_plan(p1));
  // The goal differs but the steps do not, so the model is told that the call did nothing.
  EXPECT_EQ(contents[2],
            "The plan is unchanged (1/2 done) — this call did nothing. Stop planning and do the next step: use "
            "run_command to run a real command, or write_file with a path relative to the project root.\n" +
                render_plan(p2));
  EXPECT_EQ(contents[3], "Plan updated (2/2 done).\n" + render_plan(p3));
  EXPECT_EQ(load_plan(h.dir.path()), p3);
  // The call reported as unchanged still sends an event, and that event carries the new goal g2.
  ASSERT_EQ(h.of<event::PlanUpdate>().size(), 3u);
  EXPECT_EQ(h.of<event::PlanUpdate>()[1].plan.goal, "g2");
  const auto audit = h.audit();
  // Two entries at 1/2 come from the first plan and the unchanged one, so that call is logged as
  // well.
  EXPECT_EQ(std::count(audit.begin(), audit.end(), "PLAN  1/2 steps done"), 2);
  EXPECT_EQ(std::count(audit.begin(), audit.end(), "PLAN  2/2 steps done"), 1);
  // update_plan is neither approved nor executed.
  for (const auto& c : h.asked) EXPECT_NE(c.name, "update_plan");
  for (const auto& c : h.executed) EXPECT_NE(c.name, "update_plan");
}

TEST(RunLoop, GmailDraftIsHandledByTheLoop) {
  {
    RunHarness h;
    // Not in the default list; without this the call would be refused as not offered.
    h.offered.push_back("gmail_draft");
    h.script.push_back(
        reply("", {call("1", "gmail_draft", R"({"to":"ann@example.com","subject":"Hi","body":"Text"})")}));
    h.script.push_back(reply("drafted"));
    const RunOutcome out = h.run("mail", 250, false);
    ASSERT_EQ(h.of<event::GmailDraft>().size(), 1u);
    // The id "draft-1" comes from the harness's draft service; the other fields must be passed
    // through from the call.
    EXPECT_EQ(h.of<event::GmailDraft>()[0].draft, (GmailDraftRecord{"draft-1", "ann@example.com", "Hi", "Text"}));
    EXPECT_EQ(std::get<ToolResults>(out.messages.at(2)).results.at(0).content,
              "Draft saved in Gmail for ann@example.com — \"Hi\".\nIt is not sent. The user will review it and "
              "decide.\nid: draft-1");
    // The loop calls the draft service itself, so the executor must see nothing.
    EXPECT_TRUE(h.executed.empty());
  }
  {
    RunHarness h;
    h.offered.push_back("gmail_draft");
    h.account_key_error = "No Orvek account key is configured — run /login in orvek-ziru.";
    // `to` is a number here, yet the result below is the key error, so the missing key is what the
    // model hears about first.
    h.script.push_back(reply("", {call("1", "gmail_draft", R"({"to":5})")}));
    h.script.push_back(reply("no"));
    const RunOutcome out = h.run("mail", 250, false);
    EXPECT_EQ(std::get<ToolResults>(out.messages.at(2)).results.at(0).content,
              "error: No Orvek account key is configured — run /login in orvek-ziru.");
    EXPECT_TRUE(h.of<event::GmailDraft>().empty());
  }
}

TEST(RunLoop, ProviderErrorsEndTheRunAndHandBackTheHistory) {
  struct Case {
    std::string error;
    RunStatus status;
    bool paused;
    std::string text;
  };
  const std::string daily = allowance_message("daily limit reached");
  // A plain transport error fails the run with its own text. A spent allowance is a pause the user
  // can continue from later, so it ends as Completed with a reworded message.
  const std::vector<Case> cases = {
      {"the model server closed the connection without sending a reply", RunStatus::Failed, false,
       "the model server closed the connection without sending a reply"},
      {"Orvek allowance: Daily limit reached", RunStatus::Completed, true, daily},
  };
  for (const auto& c : cases) {
    RunHarness h;
    // A successful turn comes first, so the test can show that its tokens and history survive the
    // error that follows.
    h.script.push_back(reply("", {call("1", "run_command", R"({"command":"ls"})")}, {5, 6, 0, 0}));
    h.script.push_back(provider::ProviderError::message(c.error));
    const RunOutcome out = h.run("go");
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.paused, c.paused);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.input_tokens, 5u);
    // The failed turn reports no usage, so the one event belongs to the first turn.
    EXPECT_EQ(h.of<event::Usage>().size(), 1u);
    // The history ends with the tool results; the failed request adds nothing to it, so the work
    // can be taken up from there.
    EXPECT_THAT(message_texts(out.messages),
                ElementsAre("user: go", "assistant:  [run_command]", "results: [run_command: ok]"));
    EXPECT_EQ(h.audit().back(), tool_call_label(h.executed.at(0)) + "  →  ok");  // no ending entry
  }
}

TEST(RunLoop, StopDuringATurnFinishesItsCallsThenStops) {
  RunHarness h;
  // The stop arrives with the first of two questions, while the turn's calls are still being
  // handled.
  h.on_approve = [&](const ToolCall&) { h.cancel = true; };
  h.script.push_back(reply("", {call("1", "run_command", R"({"command":"a"})"),
                                call("2", "run_command", R"({"command":"b"})")}));
  h.script.push_back(reply("never"));
  const RunOutcome out = h.run("go");
  EXPECT_EQ(out.text, kStoppedText);
  EXPECT_TRUE(out.paused);
  // Both calls run, so each has a result in the history; the stop takes effect before the next
  // model request, which is why only one was made.
  EXPECT_EQ(h.executed.size(), 2u);
  EXPECT_EQ(h.requests.size(), 1u);
  EXPECT_EQ(h.audit().back(), "END  stopped by user");
}

TEST(RunLoop, RequestKilledByAStopEndsAsAStopNotAFailure) {
  RunHarness h;
  // Ctrl-C arrives while the request is in flight: the transport reports the kill.
  h.before_turn = [&](std::size_t) { h.cancel = true; };
  h.script.push_back(provider::ProviderError::message("the model request was cancelled"));
  const RunOutcome out = h.run("go");
  EXPECT_EQ(out.status, RunStatus::Completed);
  EXPECT_TRUE(out.paused);
  EXPECT_EQ(out.text, kStoppedText);
  // The interrupted request leaves no trace in the history beyond the user's message.
  EXPECT_THAT(message_texts(out.messages), ElementsAre("user: go"));
  EXPECT_EQ(h.audit().back(), "END  stopped by user");

  // Without a stop the same failure stays a failure.
  RunHarness plain;
  // The same error text as above, so only the stop flag can account for the different outcome.
  plain.script.push_back(provider::ProviderError::message("the model request was cancelled"));
  const RunOutcome failed = plain.run("go");
  EXPECT_EQ(failed.status, RunStatus::Failed);
  EXPECT_FALSE(failed.paused);
}

TEST(RunLoop, StepCapCountsModelTurnsOnly) {
  RunHarness h;
  // The commands c0, c1 and c2 differ, so no call repeats an earlier one. The pointer from c_str()
  // stays valid because call() parses it before the full expression ends.
  for (int i = 0; i < 3; ++i) h.script.push_back(reply("", {call(std::to_string(i), "run_command",
                                                                   ("{\"command\":\"c" + std::to_string(i) + "\"}").c_str())}));
  const RunOutcome out = h.run("go", 3);
  // The script holds exactly as many replies as the cap allows; a fourth request would end in a
  // provider error and not in a pause.
  EXPECT_EQ(h.requests.size(), 3u);
  EXPECT_TRUE(out.paused);
  EXPECT_THAT(out.text, HasSubstr("paused after 3 steps"));
  EXPECT_EQ(h.audit().back(), "END  step limit reached");
}

// A state folder the project committed as a link: the run writes nothing
// through it, and the plan tool tells the model its plan was not kept.
TEST(RunLoop, APlanThatCannotBeSavedSaysWhyAndNothingIsWrittenThroughALinkedStateFolder) {
  RunHarness h;
  test::TempDir outside;
  // The link must exist before the run, so that the loop finds it in place of its state folder.
  std::filesystem::create_directory_symlink(outside.path(), h.dir / ".orvek-ziru");
  // A step may be given as a bare string; it then counts as not done, which gives 0/1 below.
  h.script.push_back(reply("", {call("1", "update_plan", R"({"steps":["one"]})")}));
  h.script.push_back(reply("done"));
  const RunOutcome out = h.run("x", 250, false);
  ASSERT_GE(out.messages.size(), 3u);
  const std::string answer = std::get<ToolResults>(out.messages.at(2)).results.at(0).content;
  // rfind with position 0 can match only at the start, so this is a prefix test; the rendered plan
  // that follows is checked at its end below.
  EXPECT_EQ(answer.rfind("Plan updated (0/1 done).\n", 0), 0u) << answer;
  // The call is still answered as a successful update, since the plan holds in memory. The reason
  // it was not saved names the exact path, so that the user can find the link.
  EXPECT_THAT(answer, ::testing::EndsWith("one\n(The plan holds for this run but is not saved: " +
                                          (h.dir / ".orvek-ziru").string() +
                                          " is a link, not a folder: Orvek Ziru keeps its state only in a folder "
                                          "of the project; remove the link)"));
  // An empty folder covers every kind of state file, not just the plan.
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}
