#pragma once
// The conversation file of each mode, in the state folder of a project or
// work folder: one AgentSession as compact JSON on one line.
#include <filesystem>
#include <string_view>
#include <vector>

#include "protocol/agent_mode.hpp"
#include "protocol/conversation.hpp"
#include "base/result.hpp"

namespace orvek::session {

// "agent-session.json", "agent-session-work.json", "agent-session-motion.json"
// or "agent-session-chat.json".
std::string_view session_file_name(protocol::AgentMode mode);

// <folder>/.orvek-ziru/<mode's file name>
std::filesystem::path session_file_path(const std::filesystem::path& folder, protocol::AgentMode mode);

// What a save does when the conversation it writes holds nothing while the
// stored one holds something: one the program started with, or whose file
// could not be read, leaves the stored file alone (KeepStored, checked under
// the file's lock); a new conversation the user asked for replaces it.
enum class EmptyConversation { KeepStored, Replace };

// Whether the session holds no message, no transcript and no created file.
bool session_is_empty(const protocol::AgentSession& session);

// Writes the session to the mode's file of `folder`, creating the state folder.
Status save_session(const std::filesystem::path& folder, protocol::AgentMode mode, const protocol::AgentSession& session,
                    EmptyConversation empty = EmptyConversation::Replace);

// Replaces the whole file at `path` with the session's compact JSON, creating
// missing parent folders. The write is atomic. A file already there that does
// not read back as a session is moved aside first rather than overwritten.
Status write_session_file(const std::filesystem::path& path, const protocol::AgentSession& session);

// The session stored in the mode's file, or an empty session when the file is
// missing, unreadable or faulty anywhere, or when the state folder is a link
// (config::state_dir_refusal). Never changes the file.
protocol::AgentSession load_session(const std::filesystem::path& folder, protocol::AgentMode mode);

// How the console program saves its history: the Ziru mode's file is read
// again, its messages replaced, its transcript and created files kept (they
// belong to the desktop's view of the same conversation), and written back.
Status save_history_keeping_transcript(const std::filesystem::path& folder, const std::vector<protocol::AgentMessage>& messages);

// The same for any mode's file: its messages replaced, the rest kept, the
// read and the write under the file's lock. With KeepStored, no messages
// leave the stored ones alone.
Status save_messages_keeping_rest(const std::filesystem::path& folder, protocol::AgentMode mode,
                                  const std::vector<protocol::AgentMessage>& messages,
                                  EmptyConversation empty = EmptyConversation::Replace);

// Deletes the conversation files of all four modes, for a fresh start; a
// missing file is not an error. Returns the first failure to delete; deletes
// nothing and fails with the refusal when the state folder is a link.
Status delete_all_sessions(const std::filesystem::path& folder);

// Reads a conversation file's text by the same rules as load_session.
Result<protocol::AgentSession> parse_session_file(std::string_view text);

}  // namespace orvek::session
