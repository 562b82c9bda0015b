// The real services behind run_agent.
#include <string_view>

#include "agent/run_loop.hpp"
#include "base/utf8.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "provider/catalog.hpp"
#include "provider/endpoint.hpp"
#include "provider/model_turn.hpp"
#include "tools/executor.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_sets.hpp"

namespace orvek::agent {

namespace {

using tools::ToolDefinition;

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
  s.tools_for_context = [](AgentMode mode, std::uint64_t window) { return tools::tools_for_context(mode, window); };
  s.execute_tool = [](const std::filesystem::path& root, const ToolCall& call, const std::atomic<bool>& cancel) {
    return tools::execute_tool(root, call, cancel);
  };
  s.check_policy = [](const config::Policy& policy, const ToolCall& call) {
    return config::check_tool_policy(policy, call);
  };
  s.resolve_project_path = [](const std::filesystem::path& root, std::string_view path) {
    return tools::resolve_project_path(root, path);
  };
  s.managed_account_key = account_key;
  s.gmail_draft = [](const std::string&, const std::string&, const std::string&,
                     const std::string&) -> Result<GmailDraftRecord> {
    return make_error("Gmail drafts are not available on this system.");
  };
  return s;
}

}  // namespace orvek::agent
