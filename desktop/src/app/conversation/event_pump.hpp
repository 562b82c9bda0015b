#pragma once
// Once per frame: every message the agent-run thread queued since the last
// frame applied to the conversation state, then the file tree and the editor
// kept in step with what the run wrote. Never waits.
#include "conversation_state.hpp"

namespace orvek::desktop::conversation {

inline constexpr std::uintmax_t kPreviewLimit = 524'288;  // bytes
inline constexpr std::chrono::milliseconds kTreeRefreshEvery{400};

void pump_agent_events(ConversationState& state, ConversationHost& host);

// What the created-files panel shows for a file the run made by other means
// than a write tool (a command): its text, or a bracketed reason.
std::string preview_text(const std::filesystem::path& path);

}  // namespace orvek::desktop::conversation
