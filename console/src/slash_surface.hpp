#pragma once
// The surface commands: /chat toggles the Chat surface; /build, /work and
// /motion switch surface, carry a chat over and may start a task.
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "session/surfaces.hpp"

namespace orvek::console {

struct ReplState;
class Terminal;

using session::chat_handover;

// /chat and /ask: enters Chat with a new conversation, or leaves it for Build.
void toggle_chat(ReplState& state, Terminal& term);

// /build, /work, /motion (mode Ziru, Work or Motion): switches, hands the
// chat over when leaving Chat with an empty conversation, and runs a
// non-blank task on the new surface.
void switch_surface(ReplState& state, Terminal& term, protocol::AgentMode mode, std::string_view task);

}  // namespace orvek::console
