#pragma once
// The session's conversations and their files: one file per mode in the
// folder's state folder; Chat lives in memory only.
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "base/result.hpp"
#include "session/session_files.hpp"
#include "session/session_state.hpp"

namespace orvek::session {

// Writes `messages` to the mode's conversation file of `folder`, keeping the
// transcript and created files already stored there.
Status save_conversation(const std::filesystem::path& folder, protocol::AgentMode mode,
                         const std::vector<protocol::AgentMessage>& messages);

// Writes the session's work conversation to the file of the surface it
// belongs to (`conversation_mode`), so leaving from Work or Motion never
// replaces the folder's main conversation. What else the file holds (the
// desktop's transcript and created files) is kept. A session that holds no
// message leaves stored messages alone: an empty conversation never replaces
// a stored one.
Status save_session_conversation(const SessionState& state);

// What a front end shows of a conversation beside its messages and stores
// with them: the desktop's transcript and the files its runs created (paths
// as stored). The console shows neither and keeps what is stored.
struct ConversationView {
  std::vector<protocol::ChatMessage> transcript;
  std::vector<std::string> created_files;
};

// The same with `view` as the rest of the file: the whole file is written,
// unless the conversation is empty, the stored one is not, and `empty` keeps
// what is stored (then nothing is written and the save succeeds).
Status save_session_conversation(const SessionState& state, const ConversationView& view,
                                 EmptyConversation empty = EmptyConversation::KeepStored);

// Whether the conversation and its view hold nothing at all.
bool conversation_is_empty(const SessionState& state, const ConversationView& view);

// Takes up the conversation stored for the session's folder and
// `conversation_mode` (empty when the file is missing or unreadable) and
// hands back the rest of the file.
ConversationView load_session_conversation(SessionState& state);

// A new conversation where the session is: the messages, the last reply,
// pause and the usage totals cleared and the folder's plan reset. Nothing
// is written.
void new_conversation(SessionState& state);

// The conversation files of `folder` that exist, relative to it, in mode order.
std::vector<std::string> existing_conversation_files(const std::filesystem::path& folder);

// The state of a session opening on `folder`: its settings given, on the
// Build surface, with the folder's Build conversation picked up.
SessionState open_session(config::Settings settings, const std::filesystem::path& folder);

}  // namespace orvek::session
