#include "session/conversations.hpp"

#include <system_error>

#include "agent/session_files.hpp"
#include "config/state_dir.hpp"

namespace orvek::session {

namespace {

constexpr protocol::AgentMode kAllModes[] = {protocol::AgentMode::Ziru, protocol::AgentMode::Work, protocol::AgentMode::Motion,
                                          protocol::AgentMode::Chat};

}  // namespace

Status save_conversation(const std::filesystem::path& folder, protocol::AgentMode mode,
                         const std::vector<protocol::AgentMessage>& messages) {
  return agent::save_messages_keeping_rest(folder, mode, messages);
}

Status save_session_conversation(const SessionState& state) {
  return save_conversation(state.project_root, state.conversation_mode, state.messages);
}

std::vector<std::string> existing_conversation_files(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  // Files behind a state folder that is a link are not this folder's, and a
  // fresh start does not delete them.
  if (config::state_dir_refusal(folder)) return out;
  for (const auto mode : kAllModes) {
    const auto path = agent::session_file_path(folder, mode);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) out.push_back(path.lexically_relative(folder).generic_string());
  }
  return out;
}

SessionState open_session(config::Settings settings, const std::filesystem::path& folder) {
  SessionState state;
  state.settings = std::move(settings);
  state.project_root = folder;
  state.messages = agent::load_session(folder, protocol::AgentMode::Ziru).messages;
  return state;
}

}  // namespace orvek::session
