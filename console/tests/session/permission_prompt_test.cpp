#include <gtest/gtest.h>

#include <sstream>

#include "base/json.hpp"
#include "permission_prompt.hpp"
#include "terminal.hpp"
#include "tools/approval.hpp"

namespace orvek::console {
namespace {

Terminal quiet_terminal() {
  TerminalIo tio;
  tio.write = [](std::string_view) {};
  tio.flush = [] {};
  tio.now = [] { return SteadyClock::now(); };
  tio.width = [] { return 100u; };
  return Terminal(false, tio);
}

agent::ToolCall call(std::string name) {
  agent::ToolCall c;
  c.id = "t1";
  c.name = std::move(name);
  c.input = JsonValue::object();
  c.input["command"] = "make test";
  return c;
}

TEST(PermissionPrompt, Answers) {
  const struct {
    std::string tool;
    bool eof;
    std::string answer;
    bool allowed;
    bool sets_all;
  } cases[] = {
      {"run_command", false, "y\n", true, false},   {"run_command", false, "  YES \n", true, false},
      {"run_command", false, "\n", false, false},   {"run_command", false, "n\n", false, false},
      {"run_command", false, "\n \ny\n", true, false}, {"run_background", false, "\n", false, false},
      {"run_command", false, "ok\n", false, false}, {"run_command", true, "", false, false},
      {"git", false, "a\n", true, true},            {"install_tool", false, "All\n", true, true},
      {"verify", false, "a\n", true, true},         {"run_background", false, "a\n", true, true},
      {"send_mail", false, "all\n", true, false},   {"send_mail", true, "", false, false},
  };
  for (const auto& c : cases) {
    Terminal term = quiet_terminal();
    std::istringstream in(c.answer);
    std::ostringstream out;
    bool allow_all = false;
    EXPECT_EQ(ask_tool_permission(term, allow_all, ".", call(c.tool), in, out), c.allowed) << c.tool << " " << c.answer;
    EXPECT_EQ(allow_all, c.sets_all) << c.tool << " " << c.answer;
    EXPECT_NE(out.str().find("  permission "), std::string::npos);
    EXPECT_NE(out.str().find("  allow? [y]es / [n]o / [a]ll › "), std::string::npos);
  }
}

TEST(PermissionPrompt, WhoIsAsked) {
  for (const char* tool :
       {"git", "run_command", "run_background", "install_tool", "start_app", "stop_app", "verify", "send_mail"})
    EXPECT_TRUE(tools::must_ask(".", call(tool), false)) << tool;
  for (const char* tool : {"write_file", "edit_file", "read_file", "search", "task_status"})
    EXPECT_FALSE(tools::must_ask(".", call(tool), false)) << tool;
  // Once "all" was answered only what is asked every time still asks (mail,
  // and a name no tool has); no question means no read at all.
  EXPECT_TRUE(tools::must_ask(".", call("send_mail"), true));
  EXPECT_TRUE(tools::must_ask(".", call("Run_command"), true));
  EXPECT_FALSE(tools::must_ask(".", call("run_command"), true));
  EXPECT_FALSE(tools::must_ask(".", call("verify"), true));
  Terminal term = quiet_terminal();
  std::istringstream in("n\n");
  std::ostringstream out;
  bool allow_all = true;
  EXPECT_TRUE(ask_tool_permission(term, allow_all, ".", call("stop_app"), in, out));
  EXPECT_EQ(out.str(), "");
}

TEST(PermissionPrompt, EnterAloneAsksAgain) {
  Terminal term = quiet_terminal();
  std::istringstream in("\n\n");
  std::ostringstream out;
  bool allow_all = false;
  EXPECT_FALSE(ask_tool_permission(term, allow_all, ".", call("run_command"), in, out));
  std::size_t asked = 0;
  for (std::size_t at = 0; (at = out.str().find("allow? [y]es", at)) != std::string::npos; ++at) ++asked;
  EXPECT_EQ(asked, 3u) << "asked again after each empty line, then end of input declined";
}

}  // namespace
}  // namespace orvek::console
