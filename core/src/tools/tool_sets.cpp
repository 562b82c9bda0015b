#include "tools/tool_sets.hpp"

#include <algorithm>
#include <string_view>

#include "tools/catalog.hpp"
#include "tools/executor.hpp"

namespace orvek::tools {
namespace {

constexpr std::string_view kWorkTools[] = {
    "update_plan", "remember",    "spawn_subagent", "read_file",   "read_doc",      "write_file",
    "write_doc",   "write_sheet", "write_deck",     "check_doc",   "edit_file",     "list_dir",
    "search",      "list_mail",   "read_mail",      "draft_mail",  "send_mail",     "open_file",
    "web_search",  "http_get",    "check_page",     "note_finding", "recall",       "research_report",
    "run_command", "run_background", "task_status", "open_url",    "screenshot",
};

constexpr std::string_view kMotionCoreTools[] = {
    "update_plan", "remember",   "spawn_subagent", "read_file",   "read_doc",       "write_file",
    "edit_file",   "list_dir",   "search",         "web_search",  "http_get",       "run_command",
    "run_background", "task_status", "open_file",  "open_url",    "screenshot",
};

constexpr std::string_view kChatTools[] = {
    "search", "http_get", "read_doc", "list_dir", "read_file", "web_search", "check_page",
};

constexpr std::string_view kSmallContextTools[] = {
    "search",   "verify",    "list_dir",   "app_logs",    "stop_app",    "read_file",
    "edit_file", "start_app", "write_file", "update_plan", "run_command",
};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], const std::string& name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

template <std::size_t N>
void append_listed(std::vector<ToolDefinition>& out, const std::vector<ToolDefinition>& from,
                   const std::string_view (&names)[N]) {
  for (const auto& tool : from) {
    if (listed(names, tool.name)) out.push_back(tool);
  }
}

void append_all(std::vector<ToolDefinition>& out, const std::vector<ToolDefinition>& from) {
  out.insert(out.end(), from.begin(), from.end());
}

std::vector<ToolDefinition> available_only(std::vector<ToolDefinition> set) {
  std::erase_if(set, [](const ToolDefinition& tool) { return !tool_is_available(tool.name); });
  return set;
}

}  // namespace

std::vector<ToolDefinition> select_tools_for_mode(agent::AgentMode mode, const std::vector<ToolDefinition>& core,
                                                  const std::vector<ToolDefinition>& google,
                                                  const std::vector<ToolDefinition>& motion) {
  std::vector<ToolDefinition> out;
  switch (mode) {
    case agent::AgentMode::Work:
      append_listed(out, core, kWorkTools);
      append_all(out, google);
      break;
    case agent::AgentMode::Motion:
      append_listed(out, core, kMotionCoreTools);
      append_all(out, motion);
      break;
    case agent::AgentMode::Chat:
      append_listed(out, core, kChatTools);
      break;
    case agent::AgentMode::Ziru:
    default:
      append_all(out, core);
      append_all(out, google);
      break;
  }
  return out;
}

std::vector<ToolDefinition> reduce_for_context(std::vector<ToolDefinition> set, std::uint64_t context_window) {
  if (context_window >= kSmallContextTokens) return set;
  std::vector<ToolDefinition> reduced;
  append_listed(reduced, set, kSmallContextTools);
  if (reduced.empty()) return set;
  return reduced;
}

std::vector<ToolDefinition> tools_for_mode(agent::AgentMode mode) {
  return available_only(
      select_tools_for_mode(mode, core_tool_definitions(), google_tool_definitions(), motion_tool_definitions()));
}

std::vector<ToolDefinition> tools_for_context(agent::AgentMode mode, std::uint64_t context_window) {
  return reduce_for_context(tools_for_mode(mode), context_window);
}

}  // namespace orvek::tools
