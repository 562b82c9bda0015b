// Which tool calls the desktop puts to the user, and what each answer does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversation/run_callbacks.hpp"

namespace orvek::desktop::conversation {
namespace {

enum class Given { Allow, AllowAll, Deny, Closed };

struct Outcome {
  bool asked;
  bool runs;
  bool allow_all_after;
};

// One call with the answer already waiting (or the answer channel closed).
Outcome decide(const std::string& name, const std::string& input_json, bool allow_all, Given given) {
  auto [events, ui] = make_channel<AgentUiMessage>();
  auto [answer_tx, answers] = make_channel<ApprovalAnswer>();
  switch (given) {
    case Given::Allow:
      answer_tx.send(ApprovalAnswer::Allow);
      break;
    case Given::AllowAll:
      answer_tx.send(ApprovalAnswer::AllowAll);
      break;
    case Given::Deny:
      answer_tx.send(ApprovalAnswer::Deny);
      break;
    case Given::Closed: {
      auto dropped = std::move(answer_tx);
      break;
    }
  }
  ApprovalState state{.root = "/tmp", .allow_all = allow_all};
  agent::ToolCall call{.id = "c1", .name = name, .input = JsonValue::parse(input_json)};
  const bool runs = ask_tool_approval(state, events, answers, call);
  const Received<AgentUiMessage> got = ui.try_recv();
  const bool asked = got.state == RecvState::Message && std::holds_alternative<ui::PermissionRequest>(*got.value);
  return {asked, runs, state.allow_all};
}

TEST(ApprovalMatrix, ToolAllowAllAndAnswer) {
  struct Row {
    std::string name;
    std::string input;
    // Asked before and after an "allow all" of the run.
    bool asked_fresh;
    bool asked_after_allow_all;
  };
  const std::vector<Row> rows = {
      {"run_command", R"({"command":"ls"})", true, false},
      {"git", R"({"args":"status"})", true, false},
      {"git", R"({"args":"config core.pager less"})", true, true},
      {"start_app", R"({"command":"npm start"})", true, false},
      {"stop_app", R"({"pid":12})", true, false},
      {"install_tool", R"({"name":"ripgrep"})", true, false},
      {"run_background", R"({"command":"sleep 1"})", true, false},
      {"verify", "{}", true, false},
      {"send_mail", R"({"to":"a@b.c"})", true, true},
      {"read_file", R"({"path":"a.txt"})", false, false},
      {"write_file", R"({"path":"a.txt","content":"x"})", false, false},
      // The project configuration is asked about every time, whatever was allowed.
      {"write_file", R"({"path":"orvek-ziru.toml","contents":"x"})", true, true},
      {"Run_Command", R"({"command":"ls"})", true, true},   // no such tool: asked every time
      {"run_commands", R"({"command":"ls"})", true, true},  // neither is this
  };
  for (const Row& row : rows) {
    for (const bool allow_all : {false, true}) {
      const bool asked = allow_all ? row.asked_after_allow_all : row.asked_fresh;
      for (const Given given : {Given::Allow, Given::AllowAll, Given::Deny, Given::Closed}) {
        const Outcome out = decide(row.name, row.input, allow_all, given);
        const std::string where = row.name + " " + row.input + " allow_all=" + std::to_string(allow_all) +
                                  " answer=" + std::to_string(static_cast<int>(given));
        EXPECT_EQ(out.asked, asked) << where;
        const bool runs = !asked || given == Given::Allow || given == Given::AllowAll;
        EXPECT_EQ(out.runs, runs) << where;
        // Allow all covers the rest of the run only for calls it may cover.
        const bool covers = asked && given == Given::AllowAll && !row.asked_after_allow_all;
        EXPECT_EQ(out.allow_all_after, allow_all || covers) << where;
      }
    }
  }
}

TEST(ApprovalMatrix, ThePermissionRequestCarriesTheCallsLabel) {
  auto [events, ui] = make_channel<AgentUiMessage>();
  auto [answer_tx, answers] = make_channel<ApprovalAnswer>();
  answer_tx.send(ApprovalAnswer::Deny);
  ApprovalState state{.root = "/tmp"};
  agent::ToolCall call{.id = "c1", .name = "run_command", .input = JsonValue::parse(R"({"command":"make test"})")};
  EXPECT_FALSE(ask_tool_approval(state, events, answers, call));
  auto got = ui.try_recv();
  ASSERT_EQ(got.state, RecvState::Message);
  EXPECT_EQ(std::get<ui::PermissionRequest>(*got.value).label, "▶ Running: make test");
}

TEST(ApprovalMatrix, AWindowThatIsGoneStillEndsTheWaitAsDeny) {
  auto [events, ui] = make_channel<AgentUiMessage>();
  { auto gone = std::move(ui); }
  auto [answer_tx, answers] = make_channel<ApprovalAnswer>();
  { auto gone = std::move(answer_tx); }
  ApprovalState state{.root = "/tmp"};
  agent::ToolCall call{.id = "c1", .name = "git", .input = JsonValue::parse(R"({"args":"push"})")};
  EXPECT_FALSE(ask_tool_approval(state, events, answers, call));
}

TEST(ForwardAgentEvent, EachEventBecomesItsMessage) {
  auto [events, ui] = make_channel<AgentUiMessage>();
  namespace ev = agent::event;
  forward_agent_event(ev::Text{"hi"}, events);
  forward_agent_event(ev::Activity{"📖 Reading a.txt"}, events);
  forward_agent_event(ev::FileWritten{"a.txt", "x\n"}, events);
  forward_agent_event(ev::FilePreview{"b.txt", "y"}, events);
  forward_agent_event(ev::Usage{{1, 2, 3, 4}}, events);
  forward_agent_event(ev::PlanUpdate{{"goal", {{"step", agent::PlanStatus::Done}}}}, events);
  forward_agent_event(ev::Streaming{"tail"}, events);
  forward_agent_event(ev::GmailDraft{{"id9", "ann@example.com", "", "body"}}, events);
  std::vector<AgentUiMessage> got;
  for (auto r = ui.try_recv(); r.state == RecvState::Message; r = ui.try_recv()) got.push_back(std::move(*r.value));
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(std::get<ui::Text>(got[0]).text, "hi");
  EXPECT_EQ(std::get<ui::Activity>(got[1]).line, "📖 Reading a.txt");
  EXPECT_EQ(std::get<ui::FileWritten>(got[2]).contents, "x\n");
  EXPECT_EQ(std::get<ui::FilePreview>(got[3]).path, "b.txt");
  EXPECT_EQ(std::get<ui::Usage>(got[4]).usage, (provider::TokenUsage{1, 2, 3, 4}));
  EXPECT_EQ(std::get<ui::PlanUpdate>(got[5]).plan.goal, "goal");
  EXPECT_EQ(std::get<ui::Live>(got[6]).text, "tail");
  EXPECT_EQ(std::get<ui::Activity>(got[7]).line, "✉ draft saved in Gmail for ann@example.com — \"\"");

  { auto gone = std::move(ui); }
  forward_agent_event(ev::Text{"into the void"}, events);  // dropped without a fault
}

}  // namespace
}  // namespace orvek::desktop::conversation
