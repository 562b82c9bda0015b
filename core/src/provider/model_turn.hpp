#pragma once
// One model turn without streaming: the agent request sent through curl and
// answered by one JSON document.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/conversation.hpp"
#include "provider/endpoint.hpp"
#include "provider/reply.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::provider {

// `endpoint` as configured; `system` not yet composed. Blocks until curl
// exits; transient curl failures (connection, timeout, TLS, reset) are tried
// up to three times in all.
TurnResult send_model_turn(const ProviderEndpoint& endpoint, const std::string& model, std::uint64_t max_tokens,
                           const std::optional<std::string>& system,
                           const std::vector<protocol::AgentMessage>& history,
                           const std::vector<protocol::ToolDefinition>& tools);

// The curl exit codes worth another attempt.
bool is_retryable_curl_exit(int code);

}  // namespace orvek::provider
