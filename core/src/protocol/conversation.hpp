#pragma once
// The conversation records that cross the whole system: the model-facing
// history (AgentMessage and its parts), the visible transcript (ChatMessage)
// and the saved conversation of one mode (AgentSession).
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace orvek::protocol {

struct ToolCall {
  std::string id;    // the provider's call id; may be empty
  std::string name;  // the tool name as the model gave it
  JsonValue input;   // any JSON value; objects keep their members in key order
  bool operator==(const ToolCall&) const = default;
};

struct ToolResult {
  std::string id;       // the id of the call it answers
  std::string name;     // the tool that ran (not sent to providers)
  std::string content;  // the tool's output; "error: …" for a failed or refused call
  bool operator==(const ToolResult&) const = default;
};

struct ImageAttachment {
  std::string media_type;   // e.g. "image/png"
  std::string data_base64;  // standard Base64 with padding, whole
  bool operator==(const ImageAttachment&) const = default;
};

struct ChatMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
  bool operator==(const ChatMessage&) const = default;
};

// The four variants of AgentMessage, in this order.
struct UserText {
  std::string text;
  bool operator==(const UserText&) const = default;
};
struct UserWithImages {
  std::string text;
  std::vector<ImageAttachment> images;
  bool operator==(const UserWithImages&) const = default;
};
struct AssistantTurn {
  std::string text;
  std::vector<ToolCall> calls;
  bool operator==(const AssistantTurn&) const = default;
};
struct ToolResults {
  std::vector<ToolResult> results;
  bool operator==(const ToolResults&) const = default;
};

using AgentMessage = std::variant<UserText, UserWithImages, AssistantTurn, ToolResults>;

struct AgentSession {
  std::vector<AgentMessage> messages;
  std::vector<ChatMessage> transcript;
  std::vector<std::string> created_files;
  bool operator==(const AgentSession&) const = default;
};

}  // namespace orvek::protocol
