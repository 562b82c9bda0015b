// The console's question: how each typed answer reads, and that Enter alone
// answers nothing. Which calls are asked, and what "all" covers, is the
// session's rule (core/tests/session).
#include <gtest/gtest.h>

#include <sstream>

#include "base/json.hpp"
#include "permission_prompt.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

using session::Answer;

Terminal quiet_terminal() {
  TerminalIo tio;
  tio.write = [](std::string_view) {};
  tio.flush = [] {};
  tio.now = [] { return SteadyClock::now(); };
  tio.width = [] { return 100u; };
  return Terminal(false, tio);
}

session::Question question(std::string name) {
  protocol::ToolCall c;
  c.id = "t1";
  c.name = std::move(name);
  c.input = JsonValue::object();
  c.input["command"] = "make test";
  return {c, "▶ Running: make test", true};
}

AnswerReader lines_of(std::istringstream& in) {
  return [&in]() -> std::optional<std::string> {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    return line;
  };
}

TEST(PermissionPrompt, Answers) {
  const struct {
    bool eof;
    std::string typed;
    Answer answer;
  } cases[] = {
      {false, "y\n", Answer::Allow},       {false, "  YES \n", Answer::Allow},   {false, "\n \ny\n", Answer::Allow},
      {false, "n\n", Answer::Deny},        {false, "ok\n", Answer::Deny},        {false, "yeah\n", Answer::Deny},
      {false, "\n", Answer::Deny},         {true, "", Answer::Deny},             {false, "a\n", Answer::AllowAll},
      {false, "All\n", Answer::AllowAll},
  };
  for (const auto& c : cases) {
    Terminal term = quiet_terminal();
    std::istringstream in(c.typed);
    std::ostringstream out;
    EXPECT_EQ(ask_tool_permission(term, question("run_command"), lines_of(in), out), c.answer) << c.typed;
    EXPECT_NE(out.str().find("  permission ▶ Running: make test\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  allow? [y]es / [n]o / [a]ll › "), std::string::npos);
  }
}

TEST(PermissionPrompt, EnterAloneAsksAgain) {
  Terminal term = quiet_terminal();
  std::istringstream in("\n\n");
  std::ostringstream out;
  EXPECT_EQ(ask_tool_permission(term, question("run_command"), lines_of(in), out), Answer::Deny);
  std::size_t asked = 0;
  for (std::size_t at = 0; (at = out.str().find("allow? [y]es", at)) != std::string::npos; ++at) ++asked;
  EXPECT_EQ(asked, 3u) << "asked again after each empty line, then end of input declined";
}

TEST(PermissionPrompt, TheLabelCannotDriveTheTerminal) {
  Terminal term = quiet_terminal();
  std::istringstream in("n\n");
  std::ostringstream out;
  session::Question q = question("run_command");
  q.label = "▶ Running: x\x1b[2J\x1b]52;c;ZXZpbA==\x07";
  (void)ask_tool_permission(term, q, lines_of(in), out);
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
}

}  // namespace
}  // namespace orvek::console
