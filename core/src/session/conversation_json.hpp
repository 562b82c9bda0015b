#pragma once
// The JSON form of the conversation records: a compact writer (the form the
// conversation files hold) and a strict reader that also takes files edited
// by hand or written by other tools (any member order, unknown members,
// positional arrays).
#include <string>
#include <string_view>

#include "protocol/conversation.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::session {

// Record values in their written form; an object's members in field order,
// a tool call's input with its members in key order.
Json tool_call_to_json(const protocol::ToolCall& call);
Json tool_result_to_json(const protocol::ToolResult& result);
Json image_to_json(const protocol::ImageAttachment& image);
Json chat_message_to_json(const protocol::ChatMessage& message);
Json message_to_json(const protocol::AgentMessage& message);
Json session_to_json(const protocol::AgentSession& session);

// Compact JSON on one line, no line break at the end.
std::string write_message(const protocol::AgentMessage& message);
std::string write_session(const protocol::AgentSession& session);

// Readers of already parsed values. A record object that repeats a key is an
// error; inside a tool call's input the last of repeated keys wins. Values
// that come from json::parse_strict never hold repeated keys.
Result<protocol::ToolCall> tool_call_from_json(const Json& value);
Result<protocol::ToolResult> tool_result_from_json(const Json& value);
Result<protocol::ImageAttachment> image_from_json(const Json& value);
Result<protocol::ChatMessage> chat_message_from_json(const Json& value);
Result<protocol::AgentMessage> message_from_json(const Json& value);
Result<protocol::AgentSession> session_from_json(const Json& value);

// Reads one whole document: JSON whitespace may surround the value, nothing
// else. The first error met is returned; no partly read record.
Result<protocol::AgentSession> read_session(std::string_view text);

}  // namespace orvek::session
