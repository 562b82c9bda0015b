// The real services behind run_agent.
#include <algorithm>
#include <array>
#include <string_view>

#include "agent/prompts.hpp"
#include "agent/run_loop.hpp"
#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "provider/catalog.hpp"
#include "provider/endpoint.hpp"
#include "provider/model_turn.hpp"
#include "tools/catalog.hpp"

namespace orvek::agent {

namespace {

using tools::ToolDefinition;

constexpr std::array<std::string_view, 29> kWorkTools = {
    "update_plan", "remember",  "spawn_subagent", "read_file",  "read_doc",        "write_file",  "write_doc",
    "write_sheet", "write_deck", "check_doc",     "edit_file",  "list_dir",        "search",      "list_mail",
    "read_mail",   "draft_mail", "send_mail",     "open_file",  "web_search",      "http_get",    "check_page",
    "note_finding", "recall",   "research_report", "run_command", "run_background", "task_status", "open_url",
    "screenshot"};
constexpr std::array<std::string_view, 17> kMotionCoreTools = {
    "update_plan", "remember",    "spawn_subagent", "read_file",      "read_doc",    "write_file",
    "edit_file",   "list_dir",    "search",         "web_search",     "http_get",    "run_command",
    "run_background", "task_status", "open_file",   "open_url",       "screenshot"};
constexpr std::array<std::string_view, 7> kChatTools = {"read_file",  "read_doc",   "list_dir", "http_get",
                                                        "web_search", "check_page", "search"};
constexpr std::array<std::string_view, 11> kSmallContextTools = {
    "search",    "verify",    "list_dir",   "app_logs",    "stop_app",   "read_file",
    "edit_file", "start_app", "write_file", "update_plan", "run_command"};

template <std::size_t N>
bool named_in(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

template <std::size_t N>
std::vector<ToolDefinition> keep_named(std::vector<ToolDefinition> list, const std::array<std::string_view, N>& names) {
  std::erase_if(list, [&](const ToolDefinition& t) { return !named_in(names, t.name); });
  return list;
}

void append(std::vector<ToolDefinition>& to, std::vector<ToolDefinition> more) {
  for (auto& t : more) to.push_back(std::move(t));
}

std::vector<ToolDefinition> tools_of_mode(AgentMode mode) {
  switch (mode) {
    case AgentMode::Work: {
      auto list = keep_named(tools::core_tool_definitions(), kWorkTools);
      append(list, tools::google_tool_definitions());
      return list;
    }
    case AgentMode::Motion: {
      auto list = keep_named(tools::core_tool_definitions(), kMotionCoreTools);
      append(list, tools::motion_tool_definitions());
      return list;
    }
    case AgentMode::Chat:
      return keep_named(tools::core_tool_definitions(), kChatTools);
    case AgentMode::Ziru:
    default: {
      auto list = tools::core_tool_definitions();
      append(list, tools::google_tool_definitions());
      return list;
    }
  }
}

std::vector<ToolDefinition> tools_of_context(AgentMode mode, std::uint64_t window) {
  std::vector<ToolDefinition> list = tools_of_mode(mode);
  if (!uses_compact_prompt(window)) return list;
  std::vector<ToolDefinition> reduced = keep_named(list, kSmallContextTools);
  return reduced.empty() ? list : reduced;
}

// The write-side path rule: relative paths inside the project only.
Result<std::filesystem::path> project_path(const std::filesystem::path& root, std::string_view path) {
  std::string copy(path);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  if (copy.size() >= 2 && ((copy[0] | 0x20) >= 'a' && (copy[0] | 0x20) <= 'z') && copy[1] == ':' &&
      (copy.size() == 2 || copy[2] == '/')) {
    return make_error("`" + std::string(path) +
                      "` is outside the project. Use a path relative to the project root, such as `src/index.js`.");
  }
  std::filesystem::path out = root;
  bool any = false;
  if (!copy.empty() && copy[0] == '/') return make_error("invalid path");
  for (const auto& part : std::filesystem::path(copy)) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (text == "..") return make_error("`..` is not allowed");
    out /= part;
    any = true;
  }
  if (!any) return make_error("empty path");
  return out;
}

Result<std::string> account_key() {
  const config::Settings settings = config::load_settings();
  std::string key;
  if (settings.active_provider) {
    if (auto it = settings.providers.find(*settings.active_provider); it != settings.providers.end()) {
      key = config::resolve_api_key(it->second);
    }
  }
  if (utf8::trim(key).empty()) return make_error("No Orvek account key is configured — run /login in orvek-ziru.");
  return key;
}

}  // namespace

RunServices default_run_services() {
  RunServices s;
  s.probe_context_window = [](const config::ProviderSettings& entry) {
    return provider::probe_local_context_window(provider::ProviderEndpoint{entry.base_url, {}, entry.kind});
  };
  s.model_turn = [](const config::ProviderSettings& entry, const std::string& model, const std::string& system,
                    const std::vector<AgentMessage>& history, const std::vector<ToolDefinition>& tool_list,
                    const AgentEventSink&) {
    const provider::ProviderEndpoint endpoint{entry.base_url, config::resolve_api_key(entry), entry.kind};
    return provider::send_model_turn(endpoint, model, provider::max_output_tokens(entry.base_url, model), system,
                                     history, tool_list);
  };
  s.tools_for_context = tools_of_context;
  s.execute_tool = [](const std::filesystem::path&, const ToolCall& call, const std::atomic<bool>&) {
    return "error: unknown tool " + call.name;
  };
  s.check_policy = [](const config::Policy& policy, const ToolCall& call) {
    return config::check_tool_policy(policy, call);
  };
  s.resolve_project_path = project_path;
  s.managed_account_key = account_key;
  s.gmail_draft = [](const std::string&, const std::string&, const std::string&,
                     const std::string&) -> Result<GmailDraftRecord> {
    return make_error("Gmail drafts are not available on this system.");
  };
  return s;
}

}  // namespace orvek::agent
