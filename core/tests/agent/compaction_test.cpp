/*
 * Checks how a conversation history is measured in bytes and cut down once it outgrows the model's
 * window. Small builders make messages of an exact size, so the expected sums can be worked out by
 * hand. The earlier tests call the estimate and the cutting directly; the last one drives a whole
 * run through the harness and counts the messages in the request it sends.
 */
#include "agent/compaction.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_harness.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using orvek::test::message_texts;
using ::testing::ElementsAre;

namespace {

AgentMessage user(std::size_t bytes, char c = 'u') { return UserText{std::string(bytes, c)}; }
// Costs 13 bytes on top of its text: 2 for the tool name and 11 for the arguments, which are
// counted without the spaces in the JSON source.
AgentMessage call_turn(std::string text) {
  return AssistantTurn{std::move(text), {ToolCall{"id-not-counted", "ab", JsonValue::parse(R"({"k": [1, 2]})")}}};
}
AgentMessage results(std::size_t bytes) { return ToolResults{{ToolResult{"id", "name", std::string(bytes, 'r')}}}; }

}  // namespace

TEST(Compaction, EstimateCountsWhatTheModelReads) {
  const std::vector<AgentMessage> history = {
      UserText{"héllo"},                                                                 // 6
      UserWithImages{"ab", {ImageAttachment{"image/png", "AAAA"}, {"image/png", "AAAA"}}},  // 2 + 4 + 4
      call_turn("xyz"),  // 3 + "ab" + {"k":[1,2]}
      results(7),
      AssistantTurn{"", {}},
  };
  EXPECT_EQ(estimate_history_size({}), 0u);
  EXPECT_EQ(estimate_history_size(history), 6u + 10u + (3u + 2u + 11u) + 7u);
  // The budget is 2.8 bytes per token of the window and the target 1.6, so a cut history has room
  // to grow before the next cut.
  EXPECT_EQ(history_budget(200000), 560000u);
  EXPECT_EQ(compaction_target(200000), 320000u);
  EXPECT_EQ(history_budget(8000), 22400u);
  EXPECT_EQ(compaction_target(8000), 12800u);
  EXPECT_EQ(history_budget(1000000), 2800000u);
}

TEST(Compaction, GroupsAreKeptNewestFirstWithinTheTarget) {
  struct Case {
    std::string name;
    std::vector<AgentMessage> history;
    std::uint64_t target;
    std::vector<std::size_t> kept;  // positions in the original history
  };
  // In the first case 30 + 30 fits, the 40 would overshoot 75, and the first message stays. In the
  // call case 5 + 14 + 20 + 20 = 59 stays within 60, while the older pair needs 64 more.
  const std::vector<Case> cases = {
      {"A B C D of 10 40 30 30, target 75", {user(10), user(40), user(30), user(30)}, 75, {0, 2, 3}},
      {"single huge group stays", {UserWithImages{"x", {ImageAttachment{"image/png", std::string(500, 'A')}}}},
       10, {0}},
      {"two groups stay", {user(100), user(100)}, 10, {0, 1}},
      {"newest is taken even alone over the target", {user(1), user(5), user(100)}, 10, {0, 2}},
      // A call turn travels with its results; a call turn whose results are
      // missing is a group of its own.
      {"call and results move together",
       {user(5), call_turn("t"), results(50), call_turn("t"), user(20), user(20)},
       60,
       {0, 3, 4, 5}},
      {"results drop with their call", {user(5), call_turn(""), results(30), user(30), user(30)}, 65, {0, 3, 4}},
      {"everything fits", {user(5), user(5), user(5)}, 15, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<AgentMessage> history = c.history;
    compact_history(history, c.target);
    std::vector<AgentMessage> expected;
    // The positions refer to c.history, because the copy has been cut in place.
    for (std::size_t i : c.kept) expected.push_back(c.history[i]);
    EXPECT_EQ(message_texts(history), message_texts(expected)) << c.name;
  }
}

TEST(Compaction, TheCurrentRequestIsNeverDropped) {
  // Old conversation, then this run's request, then this run's big turns.
  std::vector<AgentMessage> history = {user(5, 'o'), user(50, 'p'), user(10, 'q'), call_turn(""),
                                       results(40),  call_turn(""), results(40)};
  // The first message, the pinned request and the newest pair stay although 5 + 10 + 53 = 68
  // exceeds 60. The result is the request's new position, which moves from 2 to 1 when the 50
  // bytes go.
  const auto pinned = compact_history(history, 60, std::size_t{2});
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(*pinned, 1u);
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(std::get<UserText>(history[0]).text, std::string(5, 'o'));
  EXPECT_EQ(std::get<UserText>(history[1]).text, std::string(10, 'q'));
  EXPECT_TRUE(std::holds_alternative<AssistantTurn>(history[2]));
  EXPECT_TRUE(std::holds_alternative<ToolResults>(history[3]));
}

TEST(Compaction, RunCompactsOnlyAboveTheBudget) {
  // A probed window of 1,000 tokens: budget 2,800 bytes, target 1,600.
  for (std::size_t extra : {0u, 1u}) {
    test::RunHarness h;
    h.probed_window = 1000;
    std::vector<AgentMessage> history = {user(100, 'a'), user(1500, 'b'), user(1199 + extra, 'c')};
    h.script.push_back(test::reply("ok"));
    h.run("x", 250, false, AgentMode::Ziru, history);  // the request adds 1 byte: 2,800 + extra
    ASSERT_EQ(h.requests.size(), 1u);
    // At exactly 2,800 nothing is dropped. At 2,801 the 1,500 bytes go, since the other three
    // messages already take 1,301 of the 1,600.
    EXPECT_EQ(h.requests[0].size(), extra ? 3u : 4u) << extra;
  }
}
