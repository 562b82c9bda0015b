/*
 * Checks how a run hands a task to a nested run through the spawn_subagent tool and gets its
 * ending back as tool output. RunHarness holds one script of replies that parent and nested turns
 * draw from, so the push order is the order in which the two runs ask the model. What the runs
 * sent, executed and logged is then read back from the harness, while RunOutcome holds the
 * parent's messages and the token totals. The last test needs no harness and feeds events straight
 * through forward_subagent_event.
 */
#include "agent/subagent.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/plan.hpp"
#include "agent/run_loop.hpp"
#include "run_harness.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using orvek::test::call;
using orvek::test::message_texts;
using orvek::test::reply;
using orvek::test::RunHarness;
using ::testing::ElementsAre;

namespace {

// Both at() and std::get throw on a conversation of another shape, so a missing or different
// message fails the test instead of being misread. In the tests below message 0 is the request, 1
// the tool call and 2 its results.
std::string result_of(const RunOutcome& out, std::size_t message) {
  return std::get<ToolResults>(out.messages.at(message)).results.at(0).content;
}

}  // namespace

TEST(Subagent, RunsNestedAndForwardsEventsAndTokens) {
  RunHarness h;
  h.script.push_back(reply("", {call("s", "spawn_subagent", R"({"task":"  write the tests  "})")}, {1, 1, 0, 0}));
  // The sub-agent's own turns: a plan, a command, a reply.
  h.script.push_back(reply("", {call("p", "update_plan", R"(["only step"])")}, {10, 20, 30, 40}));
  h.script.push_back(reply("sub working", {call("c", "run_command", R"({"command":"make test"})")}, {1, 2, 3, 4}));
  // No tools: two plan nudges, a carry-on, two more nudges, then the stop
  // for lack of progress.
  h.script.push_back(reply("sub done", {}, {100, 0, 0, 0}));
  // Six toolless replies in all, one above and five here. If the nested run took more or fewer,
  // the script would shift and the parent would get the wrong reply.
  for (int i = 0; i < 5; ++i) h.script.push_back(reply("sub done"));
  h.script.push_back(reply("parent done", {}, {0, 5, 0, 0}));

  const RunOutcome out = h.run("parent request", 250, true);
  EXPECT_EQ(out.text, "parent done");
  // Totals span both runs: 1 + 10 + 1 + 100 = 112 input and 1 + 20 + 2 + 5 = 28 output, with cache
  // reads 30 + 3 and cache writes 40 + 4.
  EXPECT_EQ(out.input_tokens, 1u + 10 + 1 + 100);
  EXPECT_EQ(out.output_tokens, 1u + 20 + 2 + 5);
  EXPECT_EQ(out.cache_read_tokens, 33u);
  EXPECT_EQ(out.cache_write_tokens, 44u);
  EXPECT_EQ(h.of<event::Usage>().size(), h.requests.size());  // every turn, nested ones too

  // The nested conversation started empty with the trimmed task.
  EXPECT_THAT(message_texts(h.requests.at(1)), ElementsAre("user: write the tests"));
  // The sub-agent's plan stayed its own.
  EXPECT_TRUE(h.of<event::PlanUpdate>().empty());
  EXPECT_FALSE(std::filesystem::exists(plan_file_path(h.dir.path())));

  const auto texts = h.texts();
  EXPECT_THAT(texts, ::testing::Contains("  ↳ sub working"));
  EXPECT_THAT(texts, ::testing::Contains("  ↳ — checking the plan before finishing (1 of 2) —"));
  EXPECT_EQ(texts.back(), "parent done");
  EXPECT_EQ(h.activities().at(0), "🤝 Delegating: write the tests");
  // The parent's self-review is not due for work done by its sub-agent.
  EXPECT_EQ(h.asked.size(), 1u);
  // Neither the spawn nor the plan update was asked about, so the one entry is the nested command.
  EXPECT_EQ(h.asked[0].name, "run_command");

  const std::string sub_text = result_of(out, 2);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the stop notice is left open.
  EXPECT_EQ(sub_text.rfind("Sub-agent finished:\nsub done\n\n⚠ Stopping and it stopped making progress", 0), 0u)
      << sub_text;
  const auto audit = h.audit();
  // Turns an entry into its position in the log so that order can be compared; an absent entry
  // gets audit.size().
  const auto at = [&](const std::string& entry) {
    return std::find(audit.begin(), audit.end(), entry) - audit.begin();
  };
  EXPECT_LT(at("RUN  parent request"), at("SUBAGENT  write the tests"));
  EXPECT_LT(at("SUBAGENT  write the tests"), at("RUN  write the tests"));
  EXPECT_LT(at("RUN  write the tests"), at("END  finished with outstanding plan steps"));
  EXPECT_EQ(std::count(audit.begin(), audit.end(), "PLAN  0/1 steps done"), 0);
  EXPECT_EQ(audit.back(), "END  finished");
}

TEST(Subagent, RefusalsAndEndingsAsToolOutput) {
  struct Case {
    std::string name;
    const char* input;
    std::vector<provider::TurnResult> sub_turns;
    std::string output_prefix;
  };
  std::vector<Case> cases;
  // The first three tasks are refused before a nested run starts, so they bring no turns for one
  // and the next scripted reply goes to the parent.
  cases.push_back({"number task", R"({"task":5})", {}, std::string(kMissingTaskError)});
  cases.push_back({"missing task", R"({})", {}, std::string(kMissingTaskError)});
  cases.push_back({"blank task", R"({"task":"   "})", {}, std::string(kMissingTaskError)});
  cases.push_back({"provider failure",
                   R"({"task":"t"})",
                   {provider::ProviderError::message("boom")},
                   "Sub-agent could not finish: boom"});
  cases.push_back({"nested spawn refused",
                   R"({"task":"t"})",
                   {reply("", {call("n", "spawn_subagent", R"({"task":"deeper"})")}), reply("gave up")},
                   "Sub-agent finished:\ngave up"});
  for (auto& c : cases) {
    RunHarness h;
    h.script.push_back(reply("", {call("s", "spawn_subagent", c.input)}));
    // Moving the turns out leaves the vector's size as it was, so sub_turns.empty() below still
    // tells whether a nested run was expected.
    for (auto& t : c.sub_turns) h.script.push_back(std::move(t));
    h.script.push_back(reply("parent done"));
    const RunOutcome out = h.run("p");
    EXPECT_EQ(out.text, "parent done") << c.name;
    EXPECT_EQ(result_of(out, 2), c.output_prefix) << c.name;
    const auto audit = h.audit();
    EXPECT_EQ(std::count_if(audit.begin(), audit.end(),
                            [](const std::string& e) { return e.rfind("SUBAGENT", 0) == 0; }),
              c.sub_turns.empty() ? 0 : 1)
        << c.name;
  }
  // The refusal a sub-agent's model got for spawning another.
  RunHarness h;
  h.script.push_back(reply("", {call("s", "spawn_subagent", R"({"task":"t"})")}));
  h.script.push_back(reply("", {call("n", "spawn_subagent", R"({"task":"deeper"})")}));
  h.script.push_back(reply("gave up"));
  h.script.push_back(reply("parent done"));
  h.run("p");
  // Request 0 is the parent's, 1 and 2 are the nested run's; message 2 of the last one holds the
  // result of the refused call.
  EXPECT_EQ(std::get<ToolResults>(h.requests.at(2).at(2)).results.at(0).content,
            "error: a sub-agent cannot spawn further sub-agents. Do this work directly.");
}

TEST(Subagent, StepCapAndStopRequest) {
  {
    RunHarness h;
    h.script.push_back(reply("", {call("s", "spawn_subagent", R"({"task":"loop"})")}));
    // Commands c0 to c59 use up exactly the 60 steps of the nested run. With a higher cap it would
    // take the parent's reply as its own.
    for (int i = 0; i < 60; ++i)
      h.script.push_back(reply("", {call("c", "run_command", ("{\"command\":\"c" + std::to_string(i) + "\"}").c_str())}));
    h.script.push_back(reply("parent done"));
    const RunOutcome out = h.run("p", 250, false);
    EXPECT_EQ(out.text, "parent done");
    EXPECT_EQ(result_of(out, 2), "Sub-agent finished:\n" + step_cap_text(60));
  }
  {
    // A stop during the nested run ends it, then the parent at its next turn.
    RunHarness h;
    // The flag is set while the nested command is being approved, so that command still runs and
    // the stop is noticed before the nested run's next turn.
    h.on_approve = [&](const ToolCall&) { h.cancel = true; };
    h.script.push_back(reply("", {call("s", "spawn_subagent", R"({"task":"t"})"),
                                  call("c", "run_command", R"({"command":"after"})")}));
    h.script.push_back(reply("", {call("c", "run_command", R"({"command":"inside"})")}));
    const RunOutcome out = h.run("p");
    EXPECT_EQ(out.text, kStoppedText);
    EXPECT_EQ(std::get<ToolResults>(out.messages.at(2)).results.at(0).content,
              "Sub-agent finished:\n" + std::string(kStoppedText));
    EXPECT_EQ(h.executed.size(), 2u);  // the parent's second call still ran
    // One request came from each run, since neither started another turn once the flag was set.
    EXPECT_EQ(h.requests.size(), 2u);
  }
}

TEST(Subagent, ForwardingPrefixesOnlyText) {
  std::vector<AgentEvent> seen;
  const AgentEventSink parent = [&](const AgentEvent& ev) { seen.push_back(ev); };
  const AgentEventSink forward = forward_subagent_event(parent);
  forward(event::Text{"hi"});
  forward(event::Activity{"act"});
  forward(event::Streaming{"tail"});
  forward(event::FileWritten{"a", "b"});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(std::get<event::Text>(seen[0]).text, "  ↳ hi");
  EXPECT_EQ(std::get<event::Activity>(seen[1]).text, "act");
  EXPECT_EQ(std::get<event::Streaming>(seen[2]).text, "tail");
  EXPECT_EQ(std::get<event::FileWritten>(seen[3]), (event::FileWritten{"a", "b"}));
}
