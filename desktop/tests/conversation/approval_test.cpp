// The desktop's two ports of a run: questions to the permission prompt, and
// the session's events as messages for the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/run_callbacks.hpp"

namespace orvek::desktop::conversation {
namespace {

// The desktop's question port: the label goes to the window as a
// PermissionRequest and the prompt's answer comes back; a closed channel is
// Deny. Which calls ask is the session's rule (core/tests/session).
session::Question question() {
  // The label is written out here rather than derived from the command, and the first test
  // compares against the same text.
  protocol::ToolCall call{.id = "c1", .name = "run_command", .input = JsonValue::parse(R"({"command":"make test"})")};
  return {call, "▶ Running: make test", true};
}

TEST(QuestionPort, TheLabelGoesOutAndTheAnswerComesBack) {
  for (const ApprovalAnswer given : {ApprovalAnswer::Allow, ApprovalAnswer::AllowAll, ApprovalAnswer::Deny}) {
    // Fresh channels for each answer, so no message left from one round can satisfy the next.
    auto [events, ui] = make_channel<AgentUiMessage>();
    auto [answer_tx, answers] = make_channel<ApprovalAnswer>();
    // Queued before the question is asked: the call below waits for an answer on this same thread,
    // so a send placed after it would never be reached.
    answer_tx.send(given);
    EXPECT_EQ(ask_through_channel(question(), events, answers), given);
    // No waiting is needed, as the request was sent before the call returned.
    auto got = ui.try_recv();
    ASSERT_EQ(got.state, RecvState::Message);
    EXPECT_EQ(std::get<ui::PermissionRequest>(*got.value).label, "▶ Running: make test");
  }
}

TEST(QuestionPort, AWindowThatIsGoneStillEndsTheWaitAsDeny) {
  auto [events, ui] = make_channel<AgentUiMessage>();
  { auto gone = std::move(ui); }
  // Moving the sender into an inner block destroys it at the closing brace, which closes the
  // channel with no answer in it.
  auto [answer_tx, answers] = make_channel<ApprovalAnswer>();
  { auto gone = std::move(answer_tx); }
  // Both far ends are gone by now, so the call has to cope with an undeliverable request and then
  // with a wait that can bring nothing.
  EXPECT_EQ(ask_through_channel(question(), events, answers), ApprovalAnswer::Deny);
}

// Sends one event of each kind listed, then reads the messages back by position, so the order of
// the calls and of the checks must stay the same.
TEST(ForwardAgentEvent, EachEventBecomesItsMessage) {
  auto [events, ui] = make_channel<AgentUiMessage>();
  namespace ev = protocol::event;
  forward_agent_event(ev::Text{"hi"}, events);
  forward_agent_event(ev::Activity{"📖 Reading a.txt"}, events);
  forward_agent_event(ev::FileWritten{"a.txt", "x\n"}, events);
  forward_agent_event(ev::FilePreview{"b.txt", "y"}, events);
  forward_agent_event(ev::Usage{{1, 2, 3, 4}}, events);
  forward_agent_event(ev::PlanUpdate{{"goal", {{"step", protocol::PlanStatus::Done}}}}, events);
  forward_agent_event(ev::Streaming{"tail"}, events);
  forward_agent_event(ev::GmailDraft{{"id9", "ann@example.com", "", "body"}}, events);
  std::vector<AgentUiMessage> got;
  // The sender is still open, so the loop ends when the queue is empty, not because the channel
  // closed.
  for (auto r = ui.try_recv(); r.state == RecvState::Message; r = ui.try_recv()) got.push_back(std::move(*r.value));
  ASSERT_EQ(got.size(), 8u);
  // std::get throws if the message holds another type, so each check covers the kind as well as
  // the value.
  EXPECT_EQ(std::get<ui::Text>(got[0]).text, "hi");
  EXPECT_EQ(std::get<ui::Activity>(got[1]).line, "📖 Reading a.txt");
  EXPECT_EQ(std::get<ui::FileWritten>(got[2]).contents, "x\n");
  EXPECT_EQ(std::get<ui::FilePreview>(got[3]).path, "b.txt");
  EXPECT_EQ(std::get<ui::Usage>(got[4]).usage, (protocol::TokenUsage{1, 2, 3, 4}));
  EXPECT_EQ(std::get<ui::PlanUpdate>(got[5]).plan.goal, "goal");
  // Streaming text arrives as Live, a separate type from the Text of the first message.
  EXPECT_EQ(std::get<ui::Live>(got[6]).text, "tail");
  // A draft has no message type of its own here: it becomes an activity line with the recipient
  // and the quoted subject, empty in this case, while id and body stay out.
  EXPECT_EQ(std::get<ui::Activity>(got[7]).line, "✉ draft saved in Gmail for ann@example.com — \"\"");

  forward_run_event(session::event::OverBudget{{session::CapReached::Cap::Day, 1, 2}}, events);
  // An agent event wrapped in a run event comes out as the same Text message, and still passes
  // after the budget stop.
  forward_run_event(protocol::AgentEvent{ev::Text{"after"}}, events);
  auto stop = ui.try_recv();
  ASSERT_EQ(stop.state, RecvState::Message);
  EXPECT_EQ(std::get<ui::OverBudget>(*stop.value).cap.spent, 2);
  EXPECT_EQ(std::get<ui::Text>(*ui.try_recv().value).text, "after");

  { auto gone = std::move(ui); }
  forward_agent_event(ev::Text{"into the void"}, events);  // dropped without a fault
}

}  // namespace
}  // namespace orvek::desktop::conversation
