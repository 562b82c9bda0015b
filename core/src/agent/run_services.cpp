// The real services of a run: the provider, the tool executor, the policy.
#include <string_view>

#include "agent/run_loop.hpp"
#include "agent/stream_preview.hpp"
#include "config/provider_keys.hpp"
#include "connectors/gmail_tools.hpp"
#include "provider/endpoint.hpp"
#include "provider/signin.hpp"
#include "provider/stream_turn.hpp"
#include "tools/executor.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_sets.hpp"

namespace orvek::agent {

using protocol::ToolDefinition;

// Wires each service to its implementation with lambdas that capture nothing, so the returned
// struct can be copied and kept freely. The tool registry pointer and after_turn are left unset:
// the run then uses the program's own registry and skips the callback, unless the caller fills
// them in.
RunServices default_run_services() {
  RunServices s;
  s.probe_context_window = [](const config::ProviderSettings& entry) {
    // The endpoint's second field, which holds the API key in a model turn, is left empty for the
    // probe.
    return provider::probe_local_context_window(provider::ProviderEndpoint{entry.base_url, {}, entry.kind});
  };
  s.model_turn = [](const config::ProviderSettings& entry, const std::string& model, const std::string& system,
                    const std::vector<protocol::AgentMessage>& history, const std::vector<ToolDefinition>& tool_list,
                    const protocol::AgentEventSink& on_event, const std::atomic<bool>& cancel) {
    // The key is resolved anew for each turn rather than stored with the services.
    const provider::ProviderEndpoint endpoint{entry.base_url, config::resolve_api_key(entry), entry.kind};
    // A fresh preview state per turn: the reply tail and file previews as they arrive.
    PreviewState state;
    // Both handlers capture by reference. That holds because the preview state, the handlers and
    // the event sink all live until stream_model_turn returns below.
    const PreviewEvents events{
        [&](const std::string& tail) {
          protocol::AgentEvent ev = protocol::event::Streaming{tail};
          on_event(ev);
        },
        [&](const std::string& path, std::string_view contents, std::size_t offset) {
          // The contents arrive as a view, so they are copied into a string of the event's own.
          protocol::AgentEvent ev = protocol::event::FilePreview{path, std::string(contents), offset};
          on_event(ev);
        }};
    provider::StreamTurnOptions options;
    // Passes the address of the caller's flag, not its value, so a stop requested while the reply
    // is streaming can still be seen.
    options.cancel = &cancel;
    return provider::stream_model_turn(endpoint, model, system, history, tool_list,
                                       stream_preview_observer(state, events), options);
  };
  s.tools_for_context = [](protocol::AgentMode mode, std::uint64_t window) { return tools::tools_for_context(mode, window); };
  s.execute_tool = [](const std::filesystem::path& root, const protocol::ToolCall& call, const std::atomic<bool>& cancel) {
    return tools::execute_tool(root, call, cancel);
  };
  s.check_policy = [](const config::Policy& policy, const protocol::ToolCall& call) {
    return config::check_tool_policy(policy, call);
  };
  s.resolve_project_path = [](const std::filesystem::path& root, std::string_view path) {
    return tools::resolve_project_path(root, path);
  };
  // Only the managed entry's own key ever goes to the managed service.
  s.managed_account_key = [] { return provider::managed_account_key(); };
  s.gmail_draft = [](const std::string& key, const std::string& to, const std::string& subject,
                     const std::string& body) { return connectors::gmail_draft_tool(key, to, subject, body); };
  return s;
}

}  // namespace orvek::agent
