#pragma once
// The JSON bodies of model requests in both wire formats: the agent turn
// (history, images, tool calls and results, tools) and the plain chat.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/conversation.hpp"
#include "base/json.hpp"
#include "provider/endpoint.hpp"
#include "protocol/tool_definition.hpp"

namespace orvek::provider {

struct ChatRequest {
  std::string model;
  std::vector<protocol::ChatMessage> messages;
  std::optional<std::string> system;
  std::uint64_t max_tokens = 0;
  bool operator==(const ChatRequest&) const = default;
};

// The Anthropic form never carries a message with an empty "content" list (an
// assistant turn without text or calls, an empty set of tool results): the API
// refuses such a request and the conversation could never go on.
JsonValue build_request_body(ProviderKind kind, const std::string& model, std::uint64_t max_tokens,
                             const std::optional<std::string>& system,
                             const std::vector<protocol::AgentMessage>& messages,
                             const std::vector<protocol::ToolDefinition>& tools);
// As build_request_body, without the "tools" key when there are no tools.
JsonValue agent_request_body(ProviderKind kind, const std::string& model, std::uint64_t max_tokens,
                             const std::optional<std::string>& system,
                             const std::vector<protocol::AgentMessage>& messages,
                             const std::vector<protocol::ToolDefinition>& tools);
// `endpoint` as configured (not resolved), so the managed identity is added.
ChatRequest prepare_chat_request(const ProviderEndpoint& endpoint, const ChatRequest& request);
JsonValue chat_request_body(ProviderKind kind, const ChatRequest& request);

// The streaming keys: "stream", plus "stream_options" for the OpenAI format.
void add_streaming_keys(JsonValue& body, ProviderKind kind);
// Adjusts a built body to the resolved endpoint it goes to: OpenAI's own API
// takes "max_completion_tokens" in place of "max_tokens".
void adapt_body_to_endpoint(JsonValue& body, const ProviderEndpoint& resolved);

}  // namespace orvek::provider
