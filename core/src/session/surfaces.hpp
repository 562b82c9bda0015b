#pragma once
// Surface switches: Chat entered and left, Build/Work/Motion chosen, and the
// chat carried over into the work conversation.
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "session/session_state.hpp"

namespace orvek::session {

// The name and description the switch announces ("Orvek Ziru Work",
// "documents, data, research"); Build for Ziru and anything else.
struct SurfaceText {
  std::string_view name;
  std::string_view description;
};
SurfaceText surface_text(protocol::AgentMode mode);

// The message that carries the last six non-blank turns of a chat into the
// work conversation, or none when the chat holds nothing to carry.
std::optional<protocol::AgentMessage> chat_handover(const std::vector<protocol::AgentMessage>& chat);

// Enters Chat with a new, empty chat conversation, or leaves it for Build
// (the chat is kept until Chat is entered again).
enum class ChatToggle { Entered, Left };
ChatToggle toggle_chat(SessionState& state);

// Switches to Ziru, Work or Motion. Leaving Chat while the work conversation
// is empty carries the chat over; true when it did.
bool switch_surface(SessionState& state, protocol::AgentMode mode);

}  // namespace orvek::session
