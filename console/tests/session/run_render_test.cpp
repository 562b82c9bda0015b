// What the run and chat sinks print and keep, and the end line of a run.
#include <gtest/gtest.h>

#include "agent/run_summary.hpp"
#include "base/lines.hpp"
#include "capture_io.hpp"
#include "repl_text.hpp"
#include "run_render.hpp"

namespace orvek::console {
namespace {

using namespace agent;
using namespace protocol;

struct Screen {
  std::string text;
  Terminal term;
  Screen() : term(false, io()) {}
  TerminalIo io() { return testing::capture_io(text); }
};

TEST(RunEnd, DetailsTable) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::uint64_t lookups;
    std::string plan;
    double seconds;
    double cost;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing", {}, 0, "", 3.21, 0, {"nothing changed", "3.2s"}},
      {"one file", {"a.txt"}, 0, "", 0.04, 0, {"1 file", "0.0s"}},
      {"files and lookups", {"a", "b"}, 1, "", 42.5, 0.0421, {"2 files", "1 lookup", "42.5s", "$0.0421"}},
      {"lookups only", {}, 7, "2/5", 125.4, 0, {"7 lookups", "plan 2/5", "2m 05s"}},
      {"empty plan", {}, 0, "0/0", 59.96, 0, {"nothing changed", "plan 0/0", "60.0s"}},
      {"minutes", {}, 0, "", 187.9, 1.23456, {"nothing changed", "3m 07s", "$1.2346"}},
  };
  for (const auto& c : cases) {
    RunView view;
    view.written_files.insert(c.files.begin(), c.files.end());
    view.lookups = c.lookups;
    view.plan_progress = c.plan;
    EXPECT_EQ(run_end_details(view, c.seconds, c.cost), c.want) << c.label;
  }
}

TEST(RunEnd, HeadlineByOutcome) {
  struct Case {
    bool ok, paused;
    std::string headline;
  } cases[] = {
      {true, true, "⏸ paused — /continue to resume"},
      {false, true, "⏸ paused — /continue to resume"},
      {true, false, "✔ run complete"},
      {false, false, "✘ run failed"},
  };
  for (const auto& c : cases) {
    Screen s;
    RunView view;
    view.terminal = &s.term;
    view.spinner = s.term.start_spinner();
    print_run_end(view, c.ok, c.paused, 0);
    EXPECT_EQ(s.text.rfind("  " + c.headline + "   nothing changed · ", 0), 0u) << s.text;
    EXPECT_TRUE(s.text.ends_with("s\n\n")) << s.text;
  }
}

TEST(RunSink, ActivityStatusTable) {
  EXPECT_EQ(activity_status("🔍 search \"x\""), "search \"x\"");
  EXPECT_EQ(activity_status("⚠  careful now "), "careful now");
  EXPECT_EQ(activity_status("  plain words"), "plain words");
  EXPECT_EQ(activity_status("▶ 2 steps"), "2 steps");
  EXPECT_EQ(activity_status(" ⛔ "), "⛔");  // only a symbol: the symbol itself
}

TEST(RunSink, EventsPrintAndCount) {
  Screen s;
  RunView view;
  view.terminal = &s.term;
  auto feed = [&](AgentEvent ev) { render_run_event(view, ev); };

  feed(event::Usage{{1'000'000, 100'000, 1'000'000, 0}});
  EXPECT_TRUE(s.text.empty()) << "usage prints nothing";

  feed(event::Activity{"🔍 search \"todo\""});
  feed(event::FileWritten{"src/a.rs", "x"});
  feed(event::FileWritten{"src/a.rs", "y"});
  feed(event::FilePreview{"src/b.rs", "partial"});
  EXPECT_EQ(view.status_text, "writing src/b.rs");
  feed(event::Streaming{"so far"});
  EXPECT_EQ(view.status_text, "so far");
  Plan plan;
  plan.steps = {{"read", PlanStatus::Done}, {"write", PlanStatus::Active}, {"test", PlanStatus::Todo}};
  feed(event::PlanUpdate{plan});
  feed(event::Text{"# Done\nAll **good**.\n```\ncode\n```"});
  feed(event::GmailDraft{{"d1", "a@b.c", "Hi", "Body"}});
  feed(event::GmailDraft{{"d2", "a@b.c", "Later", "Body"}});

  EXPECT_EQ(view.lookups, 1u);
  EXPECT_EQ(view.written_files.size(), 1u);
  EXPECT_EQ(view.plan_progress, "1/3");
  EXPECT_EQ(view.last_text, "# Done\nAll **good**.\n```\ncode\n```");
  EXPECT_TRUE(view.status_text.empty());
  ASSERT_TRUE(view.draft.has_value());
  EXPECT_EQ(view.draft->id, "d2");
  EXPECT_NE(s.text.find("  🔍 search \"todo\"\n"), std::string::npos);
  EXPECT_NE(s.text.find("  ✍ src/a.rs\n"), std::string::npos);
  EXPECT_NE(s.text.find("  ≡ ████░░░░░░ 1/3  write\n"), std::string::npos) << s.text;
  EXPECT_NE(s.text.find("\n\n  Done\n  All good.\n      code\n"), std::string::npos) << s.text;
  EXPECT_NE(s.text.find("  📝 draft ready\n"), std::string::npos);
}

TEST(RunSink, PlanWithoutStepsOrActiveStep) {
  Screen s;
  RunView view;
  view.terminal = &s.term;
  render_run_event(view, event::PlanUpdate{Plan{}});
  EXPECT_EQ(s.text, "  ≡ ░░░░░░░░░░ 0/0\n");
  EXPECT_EQ(view.plan_progress, "0/0");
  Plan plan;
  plan.steps = {{"a", PlanStatus::Done}, {"b", PlanStatus::Todo}};
  render_run_event(view, event::PlanUpdate{plan});
  EXPECT_TRUE(s.text.ends_with("  ≡ █████░░░░░ 1/2\n")) << s.text;
}

TEST(RunSink, FailedOutputShowsSummaryAndTailButKeepsTheLastReply) {
  Screen s;
  RunView view;
  view.terminal = &s.term;
  view.last_text = "earlier reply";
  std::string output = "$ cargo test\nexit code: 101\n";
  for (int i = 1; i <= 20; ++i) output += "line " + std::to_string(i) + "\r\n";
  output += "test result: FAILED. 3 passed; 2 failed\n";
  ASSERT_TRUE(is_run_output_marker(output));
  render_run_event(view, event::Text{output});
  EXPECT_EQ(view.last_text, "earlier reply");
  EXPECT_EQ(s.text.rfind("  ✘ ", 0), 0u) << s.text;
  const auto tail = split_lines(s.text);
  ASSERT_EQ(tail.size(), 13u) << s.text;  // the summary and 12 lines of the output's end
  EXPECT_EQ(tail[1], "    line 10");
  EXPECT_EQ(tail[12], "    test result: FAILED. 3 passed; 2 failed");
}

TEST(ChatSink, CodeFenceSpansEventsAndOtherKindsPrintNothing) {
  Screen s;
  bool in_code = false;
  ChatView view;
  view.in_code_block = &in_code;
  view.terminal = &s.term;
  render_chat_event(view, event::Text{"Here:\n```"});
  EXPECT_TRUE(in_code);
  render_chat_event(view, event::Text{"# not a heading\n```\nafter"});
  render_chat_event(view, event::FileWritten{"a", "b"});
  render_chat_event(view, event::PlanUpdate{Plan{}});
  render_chat_event(view, event::GmailDraft{{"d", "t", "s", "b"}});
  render_chat_event(view, event::Activity{"🔍 search"});
  render_chat_event(view, event::Usage{{5, 6, 7, 8}});
  EXPECT_EQ(s.text, "Here:\n    # not a heading\nafter\n  🔍 search\n");
  EXPECT_FALSE(in_code);
}

TEST(RunSink, OutsideTextCannotDriveTheTerminal) {
  Screen s;
  RunView view;
  view.terminal = &s.term;
  render_run_event(view, event::Activity{"run \x1b]52;c;ZXZpbA==\x07x"});
  render_run_event(view, event::FileWritten{"a\x1b[2Jb", ""});
  EXPECT_EQ(s.text.find('\x1b'), std::string::npos) << s.text;
}

TEST(QuestionCheck, LastNonBlankLine) {
  EXPECT_TRUE(ends_with_question("Shall I?\n\n   \n"));
  EXPECT_TRUE(ends_with_question("Shall I?   "));
  EXPECT_TRUE(ends_with_question("a\r\nok?\r\n"));
  EXPECT_FALSE(ends_with_question("Is it? Yes. "));
  EXPECT_FALSE(ends_with_question("   \n\n"));
  EXPECT_FALSE(ends_with_question(""));
}

}  // namespace
}  // namespace orvek::console
