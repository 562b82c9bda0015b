#include "session/conversations.hpp"

#include <system_error>

#include "agent/plan.hpp"
#include "config/state_dir.hpp"
#include "session/session_files.hpp"

namespace orvek::session {

namespace {

constexpr protocol::AgentMode kAllModes[] = {protocol::AgentMode::Ziru, protocol::AgentMode::Work, protocol::AgentMode::Motion,
                                          protocol::AgentMode::Chat};

}  // namespace

Status save_conversation(const std::filesystem::path& folder, protocol::AgentMode mode,
                         const std::vector<protocol::AgentMessage>& messages) {
  return save_messages_keeping_rest(folder, mode, messages);
}

Status save_session_conversation(const SessionState& state) {
  // Nothing said: what the file holds stays (a new conversation is stored
  // by the fresh start, which empties the file on purpose).
  return save_messages_keeping_rest(state.project_root, state.conversation_mode, state.messages,
                                    EmptyConversation::KeepStored);
}

bool conversation_is_empty(const SessionState& state, const ConversationView& view) {
  return state.messages.empty() && view.transcript.empty() && view.created_files.empty();
}

Status save_session_conversation(const SessionState& state, const ConversationView& view, EmptyConversation empty) {
  // Written over a stored one, it would wipe a conversation that was never
  // shown: the folder's stored one outlives a window that never loaded it.
  protocol::AgentSession whole;
  whole.messages = state.messages;
  whole.transcript = view.transcript;
  whole.created_files = view.created_files;
  return save_session(state.project_root, state.conversation_mode, whole, empty);
}

ConversationView load_session_conversation(SessionState& state) {
  protocol::AgentSession stored = load_session(state.project_root, state.conversation_mode);
  state.messages = std::move(stored.messages);
  return ConversationView{std::move(stored.transcript), std::move(stored.created_files)};
}

void new_conversation(SessionState& state) {
  state.messages.clear();
  state.last_reply.clear();
  state.awaiting_answer = false;
  state.paused = false;
  clear_usage(state);
  agent::reset_plan(state.project_root);
}

std::vector<std::string> existing_conversation_files(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  // Files behind a state folder that is a link are not this folder's, and a
  // fresh start does not delete them.
  if (config::state_dir_refusal(folder)) return out;
  for (const auto mode : kAllModes) {
    const auto path = session_file_path(folder, mode);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) out.push_back(path.lexically_relative(folder).generic_string());
  }
  return out;
}

SessionState open_session(config::Settings settings, const std::filesystem::path& folder) {
  SessionState state;
  state.settings = std::move(settings);
  state.project_root = folder;
  (void)load_session_conversation(state);
  return state;
}

}  // namespace orvek::session
