#include "tools/tool_sets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/catalog.hpp"
#include "tools/executor.hpp"

using namespace orvek::tools;
using orvek::agent::AgentMode;

namespace {

using Names = std::vector<std::string>;

Names names(const std::vector<ToolDefinition>& set) {
  Names out;
  for (const auto& t : set) out.push_back(t.name);
  return out;
}

std::vector<ToolDefinition> full_set(AgentMode mode, bool google) {
  return select_tools_for_mode(mode, core_tool_definitions(), google ? google_tool_list() : std::vector<ToolDefinition>{},
                               motion_tool_definitions());
}

const Names kGoogle = {"drive_search", "drive_read", "drive_save", "gmail_search", "gmail_read", "gmail_draft"};

Names plus(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(ToolSets, EachModeChoosesFromTheCataloguesInCatalogueOrder) {
  const Names work = {"update_plan", "remember",   "spawn_subagent", "read_file",   "read_doc",     "check_doc",
                      "write_doc",   "write_sheet", "list_mail",     "read_mail",   "draft_mail",   "send_mail",
                      "open_file",   "list_dir",    "http_get",      "write_deck",  "research_report",
                      "note_finding", "recall",     "web_search",    "check_page",  "write_file",   "edit_file",
                      "search",      "run_command", "open_url",      "run_background", "task_status", "screenshot"};
  const Names motion_core = {"update_plan", "remember",   "spawn_subagent", "read_file",   "read_doc",
                             "open_file",   "list_dir",   "http_get",       "web_search",  "write_file",
                             "edit_file",   "search",     "run_command",    "open_url",    "run_background",
                             "task_status", "screenshot"};
  const Names chat = {"read_file", "read_doc", "list_dir", "http_get", "web_search", "check_page", "search"};

  EXPECT_EQ(names(full_set(AgentMode::Ziru, false)), names(core_tool_definitions()));
  EXPECT_EQ(names(full_set(AgentMode::Ziru, true)), plus(names(core_tool_definitions()), kGoogle));
  EXPECT_EQ(names(full_set(AgentMode::Work, false)), work);
  EXPECT_EQ(names(full_set(AgentMode::Work, true)), plus(work, kGoogle));
  EXPECT_EQ(names(full_set(AgentMode::Motion, true)), plus(motion_core, names(motion_tool_definitions())));
  EXPECT_EQ(names(full_set(AgentMode::Chat, true)), chat);
  EXPECT_EQ(names(full_set(static_cast<AgentMode>(9), false)), names(core_tool_definitions()));

  EXPECT_EQ(full_set(AgentMode::Ziru, false).size(), 42u);
  EXPECT_EQ(full_set(AgentMode::Ziru, true).size(), 48u);
  EXPECT_EQ(full_set(AgentMode::Work, true).size(), 35u);
  EXPECT_EQ(full_set(AgentMode::Motion, false).size(), 29u);
}

TEST(ToolSets, SmallContextWindowsGetTheEssentials) {
  struct Case {
    AgentMode mode;
    Names reduced;
  };
  const Case cases[] = {
      {AgentMode::Ziru,
       {"update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command", "verify",
        "start_app", "app_logs", "stop_app"}},
      {AgentMode::Work, {"update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command"}},
      {AgentMode::Motion,
       {"update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command"}},
      {AgentMode::Chat, {"read_file", "list_dir", "search"}},
  };
  for (const auto& c : cases) {
    const auto set = full_set(c.mode, true);
    EXPECT_EQ(names(reduce_for_context(set, 32767)), c.reduced);
    EXPECT_EQ(names(reduce_for_context(set, 0)), c.reduced);
    EXPECT_EQ(names(reduce_for_context(set, 32768)), names(set));
  }
  // A set without any essential tool stays whole.
  const auto google = google_tool_list();
  EXPECT_EQ(names(reduce_for_context(google, 1000)), kGoogle);
}

TEST(ToolSets, OnlyToolsThatWorkAreOffered) {
  for (AgentMode mode : {AgentMode::Ziru, AgentMode::Work, AgentMode::Motion, AgentMode::Chat}) {
    const auto offered = tools_for_mode(mode);
    EXPECT_FALSE(offered.empty());
    for (const auto& tool : offered) EXPECT_TRUE(tool_is_available(tool.name)) << tool.name;
    // What is offered keeps the mode's order.
    Names expected;
    for (const auto& tool : full_set(mode, true)) {
      if (tool_is_available(tool.name)) expected.push_back(tool.name);
    }
    EXPECT_EQ(names(offered), expected);
  }
  EXPECT_EQ(names(tools_for_context(AgentMode::Ziru, 8192)),
            (Names{"update_plan", "read_file", "list_dir", "write_file", "edit_file", "search", "run_command",
                   "verify", "start_app", "app_logs", "stop_app"}));
}
