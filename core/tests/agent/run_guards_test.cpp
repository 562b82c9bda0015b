/*
 * Tests the guards that keep an agent run moving or bring it to an end: nudges for unknown tools,
 * unfinished plans, planning without work and repeated calls, the self-review, and the handling of
 * replies cut at the output limit. Most tests load a RunHarness with scripted model replies, run
 * it, and then read what the loop sent back in the recorded requests, notices and audit entries.
 * Request n is what the model saw before giving reply n, so the effect of a reply shows in the
 * request after it. The fingerprint and tool-name helpers are tested directly.
 */
#include "agent/run_guards.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/project_snapshot.hpp"
#include "agent/run_loop.hpp"
#include "run_harness.hpp"
#include "support/python.hpp"
#include "support/run_tool.hpp"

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

// Ends with an opening quote; the test adds the user's request and the closing quote. The hint,
// the tail and the project snapshot then follow in that order.
const std::string kReviewHead =
    "Now do a rigorous self-review before you finish. Re-check everything you just did against the ORIGINAL "
    "request:\n\n\"";
const std::string kReviewTail =
    " Look specifically for: compile/type errors, missing or broken imports, unmet requirements, inconsistent data, "
    "and any unrelated code you may have damaged. Fix every problem you find, then re-verify. If everything is "
    "already correct and builds cleanly, briefly confirm that — do not make needless changes.\n\n";
// The choice of hint runs in steps. Motion mode has its own, whatever was written. Otherwise a run
// without written files gets the no-files hint even inside a git repository, and only a run that
// wrote files is split by whether .git exists.
const std::string kGitHint =
    "Use read_file, search, and `git diff` to inspect your own changes, and run the build (run_command) or verify() "
    "to catch errors.";
const std::string kNoGitHint =
    "Use read_file and search to inspect what you changed, and run the build (run_command) or verify() to catch "
    "errors. This folder is NOT a git repository, so do not run git.";
const std::string kNoFilesHint =
    "You did not write any files this run, so there is nothing to build and nothing to diff. Do NOT run git, "
    "verify() or a build. Re-check the actual outcome instead: read back what you produced (a draft, a document, a "
    "saved file) and confirm it says what was asked for.";
const std::string kMotionHint =
    "Use read_file, search, and motion_status to inspect what you actually built, and run verify_motion to catch "
    "broken references, overflow, or timing errors.";

// Returns a reference into the given messages, so it is valid only as long as they are. The static
// string gives the same kind of reference when there is no user message.
const std::string& last_user(const std::vector<AgentMessage>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (const auto* u = std::get_if<UserText>(&*it)) return u->text;
  static const std::string none;
  return none;
}

}  // namespace

TEST(RunGuards, FingerprintIsSipHash13OverNamesAndArguments) {
  // The interpreter's bytes hash is SipHash-1-3 with a zero key when hash
  // seeding is off; compare a few lengths around the 8-byte blocks.
  const std::vector<std::string> texts = {"a", "hello", "abcdefgh", "abcdefgh12345",
                                         "run_command\xff{\"command\":\"ls\"}\xff"};
  std::string script = "for b in [";
  for (const auto& text : texts) {
    script += "b'";
    // Each byte is written as a hex escape, so quotes, braces and 0xff pass through the Python
    // source unchanged: 0xff becomes \xff. The unsigned type matters, as a negative char would
    // give a bad index after the shift.
    for (unsigned char ch : text) {
      script += "\\x";
      script += "0123456789abcdef"[ch >> 4];
      script += "0123456789abcdef"[ch & 15];
    }
    script += "',";
  }
  // Python's hash is signed, and the remainder turns it into the unsigned 64-bit value: -5 becomes
  // 18446744073709551611. Each result is printed on its own line, the layout built for our side
  // below.
  script += "]: print(hash(b) % (1 << 64))";
  // Skipping leaves the whole test, so the call_fingerprint checks further down do not run without
  // python3 either.
  if (!platform::program_exists(test::python3())) GTEST_SKIP() << "python3 is not installed";
  auto expected = test::run_reference("env", {"PYTHONHASHSEED=0", test::python3(), "-c", script}, "");
  ASSERT_TRUE(expected.has_value());
  std::string ours;
  for (const auto& text : texts) ours += std::to_string(siphash13(text)) + "\n";
  EXPECT_EQ(ours, *expected);
  const std::vector<ToolCall> a = {call("1", "ab", R"({"x":"c"})")};
  const std::vector<ToolCall> b = {call("1", "a", R"({"x":"c"})")};
  // The id differs from call to call even when the model repeats itself, so it must stay out of
  // the fingerprint.
  const std::vector<ToolCall> same_but_other_id = {call("2", "ab", R"({"x":"c"})")};
  EXPECT_NE(call_fingerprint(a), call_fingerprint(b));
  EXPECT_EQ(call_fingerprint(a), call_fingerprint(same_but_other_id));
  // A 0xff byte closes the name and another closes the arguments. That byte does not occur in
  // valid UTF-8, so a name and its arguments cannot run together and look like another pair.
  EXPECT_EQ(call_fingerprint(a), siphash13("ab\xff{\"x\":\"c\"}\xff"));
}

TEST(RunGuards, WrittenOutToolNames) {
  const std::vector<std::string> offered = {"read_file", "run_command"};
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::string long_name(65, 'n');
  // A name counts when it is not among the offered tools and has 1 to 64 characters. Repeats are
  // reported once in order of appearance: scaffold, scaffold, deploy gives scaffold and deploy.
  // Loose syntax such as a double colon or a missing closing quote is accepted.
  const std::vector<Case> cases = {
      {R"({"name": "create_project", "arguments": {}})", {"create_project"}},
      {R"({"name":"read_file"})", {}},
      {R"({"name" :: "scaffold"} and {"name":"scaffold"} {"name":"deploy"})", {"scaffold", "deploy"}},
      {R"({"name": ""})", {}},
      {"{\"name\": \"" + long_name + "\"}", {}},
      {"{\"name\": \"" + std::string(64, 'n') + "\"}", {std::string(64, 'n')}},
      {R"("name": "before_any_brace")", {"before_any_brace"}},
      {R"({"name": "unterminated)", {"unterminated"}},
      {R"({"name": 5, "x": "name"})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(written_out_tool_names(c.text, offered), c.names) << c.text;
  // Only the first "name" of a piece counts, and it may sit anywhere in it.
  EXPECT_EQ(written_out_tool_names(R"({"tool": "x"} "name" "y")", offered), std::vector<std::string>{"y"});
  EXPECT_EQ(written_out_tool_names(R"({"name": 1, "name": "z"})", offered), std::vector<std::string>{});
}

TEST(RunGuards, MissingToolNudgeThenNoMoreAfterThreeNudges) {
  RunHarness h;
  // Four replies feed four requests. The last one gets no nudge, so the run ends and its raw text
  // becomes the outcome.
  for (int i = 0; i < 4; ++i) h.script.push_back(reply(R"({"name": "scaffold_app"})"));
  const RunOutcome out = h.run("make an app");
  // Three nudges, then the fourth identical reply finishes the run.
  EXPECT_EQ(h.requests.size(), 4u);
  EXPECT_FALSE(out.paused);
  EXPECT_EQ(out.text, R"({"name": "scaffold_app"})");
  const std::string notice = "— no tool called scaffold_app — telling the model what it has —";
  const auto texts = h.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), notice), 3);
  const std::string request =
      "There is no tool called scaffold_app. Your tools are: update_plan, spawn_subagent, read_file, write_file, "
      "edit_file, run_command, search, app_logs, task_status. Scaffolding is done by running the real command with "
      "run_command (for example `npx create-next-app@latest . --yes`), and files are written with write_file using "
      "a path RELATIVE to the project root. Try again using only the tools listed.";
  // The request after the first bad reply holds the whole exchange: the reply stays in the history
  // and the nudge follows as a user message.
  const auto& second = h.requests.at(1);
  EXPECT_THAT(message_texts(second), ElementsAre("user: make an app", "assistant: {\"name\": \"scaffold_app\"}",
                                                 "user: " + request));
}

TEST(RunGuards, SelfReviewHintByProjectAndMode) {
  struct Case {
    std::string tool;
    bool git_file;
    AgentMode mode;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {"write_file", true, AgentMode::Ziru, kGitHint},
      {"write_file", false, AgentMode::Ziru, kNoGitHint},
      {"run_command", true, AgentMode::Ziru, kNoFilesHint},
      {"run_command", false, AgentMode::Motion, kMotionHint},
      {"write_file", true, AgentMode::Motion, kMotionHint},
  };
  for (const auto& c : cases) {
    RunHarness h;
    // The .git entry decides between the two hints for written files, and a plain file counts as
    // much as a folder.
    if (c.git_file) h.dir.write(".git", "gitdir: elsewhere\n");  // a file, as in a worktree
    // One set of arguments serves both tools: write_file takes the path and run_command the
    // command.
    h.script.push_back(reply("", {call("1", c.tool, R"({"path":"a.txt","command":"make"})")}));
    // An empty closing reply is stored as "Done.", so the history does not hold a blank assistant
    // message before the review request.
    h.script.push_back(reply(""));
    h.script.push_back(reply("reviewed"));
    const RunOutcome out = h.run("build \"it\"", 250, true, c.mode);
    EXPECT_EQ(out.text, "reviewed");
    // One request for the tool call, one for the closing reply and one for the review. The review
    // happens once; "reviewed" then ends the run.
    ASSERT_EQ(h.requests.size(), 3u);
    const auto& third = h.requests[2];
    EXPECT_EQ(test::message_text(third.at(third.size() - 2)), "assistant: Done.");
    EXPECT_EQ(last_user(third),
              kReviewHead + "build \"it\"\"\n\n" + c.hint + kReviewTail + project_snapshot(h.dir.path()));
    EXPECT_THAT(h.texts(), ::testing::Contains("— reviewing my work against the request —"));
  }
}

TEST(RunGuards, NoSelfReviewWithoutWorkOrWhenOff) {
  // The first round has review on but only reads a file, which does not count as work. The second
  // runs a command, which would trigger a review, but has it switched off.
  for (bool review : {true, false}) {
    RunHarness h;
    h.script.push_back(reply("", {call("1", review ? "read_file" : "run_command", R"({"path":"a"})")}));
    h.script.push_back(reply("done"));
    const RunOutcome out = h.run("x", 250, review);
    EXPECT_EQ(out.text, "done");
    EXPECT_EQ(h.requests.size(), 2u);
  }
}

TEST(RunGuards, PlanNudgesCarryOnsAndTheNoProgressStop) {
  RunHarness h;
  // Steps without a status count as not done, so two and three remain open.
  const char* plan = R"({"goal":"g","steps":[{"title":"one","status":"done"},{"title":"two"},{"title":"three"}]})";
  h.script.push_back(reply("", {call("1", "update_plan", plan)}));
  // The same text six times: none of these replies writes a file or completes a step, which is
  // what leads to the stop after the first carry-on.
  for (int i = 0; i < 6; ++i) h.script.push_back(reply("I think that's it."));
  const RunOutcome out = h.run("do things", 250, true);
  // Turns: plan, nudge 1, nudge 2, carry-on 1, nudge 1, nudge 2, stop (no progress).
  EXPECT_EQ(h.requests.size(), 7u);
  EXPECT_EQ(out.status, RunStatus::Completed);
  EXPECT_TRUE(out.paused);
  EXPECT_EQ(out.text,
            "I think that's it.\n\n⚠ Stopping and it stopped making progress — nothing was written and no step "
            "completed since it last carried on. These steps are still outstanding: two; three. Continue to try "
            "again.");
  const auto texts = h.texts();
  EXPECT_THAT(texts, ::testing::IsSupersetOf({std::string("— checking the plan before finishing (1 of 2) —"),
                                              std::string("— checking the plan before finishing (2 of 2) —"),
                                              std::string("— 2 step(s) left; carrying on by myself (1) —")}));
  const auto audit = h.audit();
  EXPECT_THAT(audit, ::testing::Contains("AUTO  continuing (1) with steps outstanding"));
  // This pause still closes the audit with an END entry, unlike the pause for cut replies tested
  // further down.
  EXPECT_EQ(audit.back(), "END  finished with outstanding plan steps");

  // The plan nudge and the carry-on request, as the model saw them.
  EXPECT_EQ(last_user(h.requests[2]),
            "Before you finish: your plan still lists these steps as not done: two; three. " +
                project_snapshot(h.dir.path()) +
                "\n\nDo the next unfinished step now — actually do it, with a tool, this turn. Do not re-audit what "
                "is already there; if a step is genuinely done or unnecessary, call update_plan to say so and move "
                "on. Only wrap up when nothing is left.");
  // Request 0 is the task, 1 follows the plan, 2 and 3 follow the nudges, and 4 is the first to
  // hold the carry-on message.
  const auto& after_carry_on = h.requests[4];
  EXPECT_EQ(last_user(after_carry_on),
            "Not finished yet — these steps remain: two; three.\n\nKeep working. Do the next one now, with a tool, "
            "this turn. Nobody is waiting at the keyboard to tell you to carry on, so do not stop to ask or to "
            "summarise; stop only when every step is done or you are genuinely blocked, and if you are blocked say "
            "precisely by what.");
  // The reply that led to the carry-on is not in the history: the carry-on
  // request follows the second plan nudge directly.
  EXPECT_TRUE(std::holds_alternative<UserText>(after_carry_on[after_carry_on.size() - 2]));
  // The final reply is kept.
  EXPECT_EQ(test::message_text(out.messages.back()), "assistant: I think that's it.");
}

TEST(RunGuards, CarryOnsStopAfterThirty) {
  RunHarness h;
  // A new file before each turn counts as progress. Without it the run would stop after the first
  // carry-on, as in the test above, and not reach the limit of 30.
  h.before_turn = [&](std::size_t n) { h.dir.write("f" + std::to_string(n) + ".txt", "x"); };
  // A plan may also be a bare list of titles; its steps start as not done.
  h.script.push_back(reply("", {call("1", "update_plan", R"(["left"])")}));
  // More replies than the 94 the run uses, so the limit ends it and not an empty script.
  for (int i = 0; i < 200; ++i) h.script.push_back(reply("stopping"));
  const RunOutcome out = h.run("x", 1000, false);
  EXPECT_TRUE(out.paused);
  EXPECT_EQ(out.text,
            "stopping\n\n⚠ Stopping after carrying on 30 times. These steps are still outstanding: left. Continue "
            "to try again.");
  // 1 planning turn, then 2 nudges before each of 30 carry-ons, 2 more, and the last.
  EXPECT_EQ(h.requests.size(), 1u + 30 * 3 + 3);
}

TEST(RunGuards, PlanningAndRepeatNudges) {
  const std::string planning =
      "You have called update_plan several times in a row without doing any work. The plan is written; stop "
      "revising it. Your next message must call run_command or write_file — not update_plan. Start with: b. "
      "Scaffolding is a real command, for example `npm create vite@latest . -- --template react` via run_command. "
      "Files are written with write_file using a path relative to the project root.";
  {
    RunHarness h;
    h.script.push_back(reply("", {call("1", "update_plan", R"(["a"])")}));
    // The second planning turn in a row brings the nudge. It names the first open step: a is done
    // here, so the text says "Start with: b."
    h.script.push_back(reply("", {call("2", "update_plan", R"({"steps":[{"title":"a","status":"done"},"b"]})")}));
    h.script.push_back(reply("ok"));
    h.run("x", 250, false);
    EXPECT_EQ(last_user(h.requests[1]), "x");  // no nudge after the first
    EXPECT_EQ(last_user(h.requests[2]), planning);
    EXPECT_THAT(h.texts(), ::testing::Contains(std::string(kPlanningStallNotice)));
    EXPECT_THAT(h.audit(), ::testing::Contains("STALL  planning without acting"));
  }
  struct Case {
    std::string tool;
    int identical_turns;  // the nudge follows the last of them
  };
  // An ordinary tool is nudged after 3 identical turns. For app_logs the count is 13, as reading
  // logs again with the same arguments can be normal while waiting for a program.
  for (const Case& c : {Case{"run_command", 3}, Case{"app_logs", 13}}) {
    RunHarness h;
    for (int i = 0; i < c.identical_turns; ++i) h.script.push_back(reply("", {call("x", c.tool, R"({"pid":7})")}));
    h.script.push_back(reply("ok"));
    h.run("x", 250, false);
    ASSERT_EQ(h.requests.size(), static_cast<std::size_t>(c.identical_turns + 1));
    // The request just before must still be free of the nudge, which pins the exact turn and not
    // merely that a nudge comes at some point.
    EXPECT_NE(last_user(h.requests[c.identical_turns - 1]), std::string(kRepeatStallRequest));
    EXPECT_EQ(last_user(h.requests[c.identical_turns]), std::string(kRepeatStallRequest)) << c.tool;
    EXPECT_THAT(h.audit(), ::testing::Contains("STALL  nudged to change approach"));
  }
  {
    // An argument changed in between restarts the count.
    RunHarness h;
    // The switch from 1 to 2 restarts the count, so the third 2 is what triggers the nudge, seen
    // in request 5. A count of all run_command turns would already have shown it in request 3.
    for (const char* arg : {"1", "1", "2", "2", "2"})
      h.script.push_back(reply("", {call("x", "run_command", (std::string(R"({"command":")") + arg + "\"}").c_str())}));
    h.script.push_back(reply("ok"));
    h.run("x", 250, false);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(last_user(h.requests[i]), std::string(kRepeatStallRequest));
    EXPECT_EQ(last_user(h.requests[5]), std::string(kRepeatStallRequest));
  }
}

TEST(RunGuards, OutputLimitDropsBrokenCallsAndNotes) {
  RunHarness h;
  provider::ModelReply cut = reply("", {call("1", "run_command", R"({"command":"a"})"), call("2", "write_file"),
                                        call("3", "search", R"({"query":"p"})"), call("4", "edit_file")});
  // "max_tokens" here and "length" in the next test are both taken as a reply cut at the output
  // limit.
  cut.stop_reason = "max_tokens";
  // Positions counted from 0: 3 is edit_file and 1 is write_file. The second 3 and the 9, which
  // lies past the last of the four calls, must do no harm, and the note names each dropped call
  // once.
  cut.malformed_calls = {3, 1, 3, 9};
  h.script.push_back(cut);
  h.script.push_back(reply("done"));
  const RunOutcome out = h.run("x", 250, false);
  // The complete calls of a cut reply still run, in their original order.
  ASSERT_EQ(h.executed.size(), 2u);
  EXPECT_EQ(h.executed[0].id, "1");
  EXPECT_EQ(h.executed[1].id, "3");
  // test-model on a non-managed endpoint: 8,192 output tokens.
  const std::string note =
      "Your previous reply was cut off: it reached the 8192-token output limit before it finished. The edit_file, "
      "write_file call you had started was incomplete and was NOT run. Your reasoning from that reply was not kept, "
      "so do not try to reproduce it. Act now, with a tool call, and keep each call small: for a large file, write a "
      "working first version with the core pieces, then add the rest with edit_file. Settle design details in the "
      "code rather than in long deliberation.";
  // Message 0 is the request, 1 the assistant's reply and 2 the tool results. Only the two
  // executed calls have results, and the note is appended to the last of them instead of being
  // sent as a separate message.
  const auto& results = std::get<ToolResults>(out.messages.at(2)).results;
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].content, "ok\n\n[note] " + note);
  EXPECT_THAT(h.texts(), ::testing::Contains("— the reply hit the output limit before it finished (1 of 3) — asking "
                                             "for smaller steps —"));
}

TEST(RunGuards, FourthConsecutiveCutPauses) {
  RunHarness h;
  auto cut_reply = [](std::string text) {
    provider::ModelReply r = reply(std::move(text));
    r.stop_reason = "length";
    return r;
  };
  h.script.push_back(cut_reply("a"));
  h.script.push_back(cut_reply(" "));
  // Without this reset, the two cuts before it would count along, and the pause would come at the
  // fifth request instead of the seventh.
  h.script.push_back(reply("", {call("1", "read_file", R"({"path":"a"})")}));  // not cut: resets
  for (int i = 0; i < 4; ++i) h.script.push_back(cut_reply("part"));
  const RunOutcome out = h.run("x", 250, false);
  EXPECT_EQ(h.requests.size(), 7u);
  EXPECT_TRUE(out.paused);
  EXPECT_EQ(out.status, RunStatus::Completed);
  // Three cuts are each answered with a request for smaller steps; the fourth in a row ends the
  // run with this text.
  EXPECT_EQ(out.text,
            "⏸ The model's replies hit the 8192-token output limit before finishing 3 times in a row, so I stopped "
            "rather than keep paying for replies that cannot land. Everything written so far is on disk. Try asking "
            "for one part at a time — for example the data model first — then /continue.");
  EXPECT_EQ(h.audit().back().rfind("END", 0), std::string::npos);  // no ending entry
  // A cut reply without calls: the text (or a placeholder) and the note.
  EXPECT_EQ(test::message_text(h.requests[2].at(3)), "assistant: (reply cut off at the output limit)");
  // Each cut adds two messages, the reply and the note: 0 is the task, 1 and 2 belong to the first
  // cut, 3 and 4 to the second. The second reply was a single space, which is why a placeholder
  // stands in for it.
  EXPECT_THAT(test::message_text(h.requests[2].at(4)), HasSubstr("Your previous reply was cut off"));
  const std::string last_cut_text = test::message_text(out.messages.back());
  EXPECT_THAT(last_cut_text, HasSubstr("user: Your previous reply was cut off"));  // the fourth cut is not added
}
