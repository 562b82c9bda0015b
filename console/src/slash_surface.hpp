#pragma once
// The surface commands: /chat toggles the Chat surface; /build, /work and
// /motion switch surface, carry a chat over and may start a task.
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

// The message that carries the last six non-blank turns of a chat into the
// work conversation, or none when the chat holds nothing to carry.
std::optional<agent::AgentMessage> chat_handover(const std::vector<agent::AgentMessage>& chat);

// /chat and /ask: enters Chat with a new conversation, or leaves it for Build.
void toggle_chat(ReplState& state, Terminal& term);

// /build, /work, /motion (mode Ziru, Work or Motion): switches, hands the
// chat over when leaving Chat with an empty conversation, and runs a
// non-blank task on the new surface.
void switch_surface(ReplState& state, Terminal& term, agent::AgentMode mode, std::string_view task);

}  // namespace orvek::console
