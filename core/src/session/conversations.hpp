#pragma once
// The session's conversations and their files: one file per mode in the
// folder's state folder; Chat lives in memory only.
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "base/result.hpp"
#include "session/session_state.hpp"

namespace orvek::session {

// Writes `messages` to the mode's conversation file of `folder`, keeping the
// transcript and created files already stored there.
Status save_conversation(const std::filesystem::path& folder, protocol::AgentMode mode,
                         const std::vector<protocol::AgentMessage>& messages);

// Writes the session's work conversation to the file of the surface it
// belongs to (`conversation_mode`), so leaving from Work or Motion never
// replaces the folder's main conversation.
Status save_session_conversation(const SessionState& state);

// The conversation files of `folder` that exist, relative to it, in mode order.
std::vector<std::string> existing_conversation_files(const std::filesystem::path& folder);

// The state of a session opening on `folder`: its settings given, on the
// Build surface, with the folder's Build conversation picked up.
SessionState open_session(config::Settings settings, const std::filesystem::path& folder);

}  // namespace orvek::session
