#pragma once
// Reading a whole (not streamed) reply, the error text of a reply body, tool
// calls a model wrote into its text, and keeping the managed base out of errors.
#include <string>
#include <string_view>
#include <vector>

#include "protocol/conversation.hpp"
#include "base/json.hpp"
#include "provider/endpoint.hpp"
#include "provider/reply.hpp"

namespace orvek::provider {

// A string at "/error/message" makes the reply a failure with that text.
TurnResult parse_reply(ProviderKind kind, const JsonValue& reply, const std::vector<std::string>& tool_names);
protocol::TokenUsage usage_from_reply(ProviderKind kind, const JsonValue& reply);
// The text to show for a failed request's body (JSON error shapes or plain text).
std::string error_text_from_body(std::string_view body);
// The text for a request the server refused (`status` 400 or more): the
// message its body carries, else "HTTP <status> from <url>", followed by the
// body's own text when that is something other than JSON.
std::string refusal_text(int status, std::string_view url, std::string_view body);
// Whether a status refuses the request.
inline bool is_refusal(int status) { return status >= 400; }
// Whether a parsed whole reply is an error body rather than a model reply
// (an "error" member, or a bare "message"/"detail" without any reply content).
bool looks_like_error_body(ProviderKind kind, const JsonValue& reply);
// Outermost balanced {...} spans of the text naming an offered tool; ids "prose-N".
std::vector<protocol::ToolCall> tool_calls_from_text(std::string_view text, const std::vector<std::string>& tool_names);
// A failure's text made fit to show and store: the managed service's address
// named instead of spelled out, and `api_key` (when given) replaced wherever
// the server echoed it.
TurnResult redact_provider_error(TurnResult result, std::string_view api_key = {});

}  // namespace orvek::provider
