#include "config/policy.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace orvek::config {
namespace {

using test::TempDir;

protocol::ToolCall call(std::string name, const char* input_json) {
  return protocol::ToolCall{"id-1", std::move(name), JsonValue::parse(input_json)};
}

JsonValue command_input(const std::string& command) { return JsonValue{{"command", command}}; }

std::optional<std::string> blocked(const std::string& rule) {
  return "command blocked by policy rule \"" + rule + "\"";
}

TEST(CommandPolicy, ToolsAndCommandMembers) {
  Policy builtin;
  Policy tools_off;
  tools_off.denied_tools = {"Run_Command", " git"};
  struct Case {
    const char* label;
    const Policy& policy;
    const char* tool;
    const char* input;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"denied tool, any ASCII case", tools_off, "run_command", R"({"command":"ls"})",
       "the 'run_command' tool is disabled by policy"},
      {"tool refusal wins over a pattern", tools_off, "RUN_COMMAND", R"({"command":"shutdown"})",
       "the 'RUN_COMMAND' tool is disabled by policy"},
      {"entries are not trimmed", tools_off, "git", R"({"args":"status"})", std::nullopt},
      {"upper-case command", builtin, "run_command", R"({"command":"RM -RF /tmp/build"})", blocked("rm -rf /")},
      {"relative rm is fine", builtin, "run_command", R"({"command":"rm -rf ./build"})", std::nullopt},
      {"word anywhere", builtin, "run_command", R"({"command":"echo shutdown soon"})", blocked("shutdown")},
      {"args when no command", builtin, "git", R"({"args":"dd if=/dev/zero"})", blocked("dd if=")},
      {"command not a string does not lead to args", builtin, "run_command",
       R"({"command":["shutdown"],"args":"shutdown"})", std::nullopt},
      {"empty command", builtin, "run_command", R"({"command":""})", std::nullopt},
      {"input not an object", builtin, "run_command", R"("shutdown")", std::nullopt},
      {"neither member", builtin, "read_file", R"({"path":"shutdown.txt"})", std::nullopt},
      {"fork bomb", builtin, "run_command", R"({"command":":(){ :|:& };:"})", blocked(":(){")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_tool_policy(c.policy, call(c.tool, c.input)), c.refusal) << c.label;
  }
}

TEST(CommandPolicy, PatternEntriesAreTrimmedAndFolded) {
  Policy p;
  p.denied_patterns = {"   ", "  Shutdown  ", "ÜBER"};
  EXPECT_EQ(check_tool_policy(p, {"", "run_command", command_input("SHUTDOWN -h now")}), blocked("Shutdown"));
  EXPECT_EQ(check_tool_policy(p, {"", "run_command", command_input("echo über")}), blocked("ÜBER"));
  EXPECT_EQ(check_tool_policy(p, {"", "run_command", command_input("echo hi")}), std::nullopt);
  p.denied_patterns = {};
  EXPECT_EQ(check_tool_policy(p, {"", "run_command", command_input("shutdown")}), std::nullopt);
}

TEST(CommandPolicy, HereDocumentBodies) {
  struct Case {
    const char* label;
    std::string command;
    bool refused;
  };
  const Case cases[] = {
      {"quoted body written to a file", "cat > notes.md <<'EOF'\nnever rm -rf / here\nEOF\nls", false},
      {"unquoted word: body is examined", "cat > notes.md <<EOF\nrm -rf /\nEOF", true},
      {"dash and double quotes, tab-indented end", "cat >> f <<-\"END\"\nshutdown\n\t\tEND\necho ok", false},
      {"lines after the end are examined", "cat > f <<'X'\nfine\nX\nshutdown", true},
      {"end word must match exactly", "cat > f <<'X'\nfine\nx\nshutdown", false},
      {"no end line: the rest is skipped", "cat > f <<'X'\nshutdown\nmore", false},
      {"the marker line itself is examined", "cat > f <<'X' && shutdown\nbody\nX", true},
      {"here-string is no marker", "cat > f <<<'X'\nshutdown\nX", true},
      {"empty quoted word is no marker", "cat > f <<'' <<'Y'\nshutdown\nY", false},
      {"tee writes a file", "tee out.sh <<'EOF'\nrm -rf /\nEOF", false},
      {"CRLF line ends", "cat > f <<'EOF'\r\nshutdown\r\nEOF\r\necho", false},
      {"fed to sh", "sh <<'EOF'\nrm -rf /\nEOF", true},
      {"fed to bash with a path", "/bin/bash -s <<'EOF'\nshutdown\nEOF", true},
      {"fed to python3 writing output to a file", "python3 - > log.txt <<'EOF'\nshutdown\nEOF", true},
      {"fed to node", "node <<\"JS\"\nrequire('child_process').execSync('shutdown')\nJS", true},
      {"cat piped into sh", "cat <<'EOF' | sh\nshutdown\nEOF", true},
      {"cat to the terminal only", "cat <<'EOF' 2>&1\nshutdown\nEOF", true},
      {"after an && chain", "mkdir d && cat > d/a.txt <<'EOF'\nshutdown\nEOF", false},
      {"tee into a process substitution", "tee >(sh) <<'EOF'\nshutdown\nEOF", true},
      {"cat into a process substitution", "cat > >(bash) <<'EOF'\nshutdown\nEOF", true},
      {"with sudo and an assignment", "LANG=C sudo tee /etc/x <<'EOF'\nshutdown\nEOF", false},
  };
  const Policy p;
  for (const auto& c : cases) {
    const auto r = check_tool_policy(p, {"", "run_command", command_input(c.command)});
    EXPECT_EQ(r.has_value(), c.refused) << c.label << (r ? ": " + *r : std::string());
  }
}

TEST(CommandPolicy, MergeAppendsOnlyNewEntries) {
  Policy settings;
  settings.denied_tools = {"git", "git"};
  settings.denied_patterns = {"shutdown"};
  const auto merged = merge_policy(settings, {"GIT", "start_app", "Start_App", "gitx"}, {"Shutdown", "shutdown", " curl", " curl"});
  EXPECT_EQ(merged.denied_tools, (std::vector<std::string>{"git", "git", "start_app", "gitx"}));
  EXPECT_EQ(merged.denied_patterns, (std::vector<std::string>{"shutdown", "Shutdown", " curl"}));
  EXPECT_EQ(settings.denied_tools.size(), 2u);  // inputs untouched
}

TEST(CommandPolicy, EffectivePolicyFromTheProjectFile) {
  Policy settings;
  settings.denied_patterns = {"mkfs"};  // the user emptied the built-ins but for one
  {
    TempDir dir;
    auto e = effective_policy_checked(dir.path(), settings);
    EXPECT_EQ(e.policy, settings);
    EXPECT_FALSE(e.config_error);
  }
  {
    TempDir dir;
    dir.write("orvek-ziru.toml", "[policy]\ndenied_tools = ['git']\ndenied_patterns = ['curl']\n");
    auto p = effective_policy(dir.path(), settings);
    EXPECT_EQ(p.denied_tools, std::vector<std::string>{"git"});
    EXPECT_EQ(p.denied_patterns, (std::vector<std::string>{"mkfs", "curl"}));
    EXPECT_EQ(check_tool_policy(p, {"", "run_command", command_input("curl x")}), blocked("curl"));
  }
}

TEST(CommandPolicy, InvalidProjectFileFailsClosed) {
  const Policy settings;
  {
    // A stray key elsewhere: the policy table still applies, and the fault is reported.
    TempDir dir;
    dir.write("orvek-ziru.toml", "[defaults]\ntemperature = 1\n[policy]\ndenied_patterns = ['curl']\n");
    auto e = effective_policy_checked(dir.path(), settings);
    ASSERT_TRUE(e.config_error.has_value());
    EXPECT_NE(e.config_error->find("unknown field `temperature`"), std::string::npos);
    EXPECT_EQ(check_tool_policy(e.policy, {"", "run_command", command_input("curl x")}), blocked("curl"));
    EXPECT_EQ(check_tool_policy(e.policy, {"", "run_command", command_input("ls")}), std::nullopt);
  }
  {
    // A Latin-1 comment: the file is not text we can trust, so nothing runs.
    TempDir dir;
    dir.write("orvek-ziru.toml", "# caf\xe9\n[policy]\ndenied_patterns = ['curl']\n");
    auto e = effective_policy_checked(dir.path(), settings);
    ASSERT_TRUE(e.config_error.has_value());
    EXPECT_NE(e.config_error->find("not valid UTF-8"), std::string::npos) << *e.config_error;
    const auto r = check_tool_policy(e.policy, {"", "run_command", command_input("ls")});
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r->find(*e.config_error), std::string::npos);
  }
  {
    // Not TOML at all: the project's additions are unknown, so nothing runs.
    TempDir dir;
    dir.write("orvek-ziru.toml", "[policy\ndenied_patterns = ['curl']\n");
    auto e = effective_policy_checked(dir.path(), settings);
    ASSERT_TRUE(e.config_error.has_value());
    const auto r = check_tool_policy(e.policy, {"", "read_file", JsonValue{{"path", "a"}}});
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(r->find(*e.config_error), std::string::npos);
    // A disabled tool keeps its own, clearer text.
    Policy with_tool;
    with_tool.denied_tools = {"git"};
    EXPECT_EQ(check_tool_policy(effective_policy(dir.path(), with_tool), {"", "git", JsonValue::object()}),
              "the 'git' tool is disabled by policy");
  }
}

}  // namespace
}  // namespace orvek::config
