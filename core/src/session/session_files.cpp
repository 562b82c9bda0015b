/*
 * Stores and loads conversations as one JSON file per mode in a folder's state folder. The saves
 * into that folder share one path: make it, take the file's lock, ask unread_record_refusal,
 * compare or merge with what is stored, then let write_session_locked guard the old file and
 * replace it. Loading goes through parse_session_file, which also judges the old file before a
 * save, so both agree on what is readable. A failed load comes back as an empty session, a failed
 * save as a Status.
 */
#include "session/session_files.hpp"

#include <cerrno>
#include <system_error>

#include "session/conversation_json.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "platform/beneath.hpp"
#include "platform/file_lock.hpp"

namespace orvek::session {

std::string_view session_file_name(protocol::AgentMode mode) {
  switch (mode) {
    case protocol::AgentMode::Work: return "agent-session-work.json";
    case protocol::AgentMode::Motion: return "agent-session-motion.json";
    case protocol::AgentMode::Chat: return "agent-session-chat.json";
    case protocol::AgentMode::Ziru:
    // Any other value falls back to Ziru's file, so a new mode without its own case would share
    // it.
    default: return "agent-session.json";
  }
}

std::filesystem::path session_file_path(const std::filesystem::path& folder, protocol::AgentMode mode) {
  return config::project_state_dir(folder) / session_file_name(mode);
}

Result<protocol::AgentSession> parse_session_file(std::string_view text) {
  if (!utf8::is_valid(text)) return make_error("the file is not valid UTF-8");
  const auto start = text.find_first_not_of(" \t\r\n");
  // A blank file counts as an empty conversation rather than a faulty one, so the check before a
  // save accepts it as well.
  if (start == std::string_view::npos) return protocol::AgentSession{};
  // A bare value such as 12 or "hi" is turned away before read_session sees it.
  if (text[start] != '{' && text[start] != '[') return make_error("expected an object or an array");
  return read_session(text);
}

namespace {

// The caller holds the file's lock. `root` is the folder the file is
// written beneath, `name` its path below it.
Status write_session_locked(const std::filesystem::path& root, const std::filesystem::path& name,
                            const protocol::AgentSession& session) {
  const std::string data = write_session(session);
  const std::filesystem::path path = root / name;
  // The old file is judged by the same parser that loads it; if the guard fails, the write is not
  // attempted.
  if (auto guarded = config::guard_record_before_save(root, name, config::kConversationLimit,
                                           [](std::string_view text) { return parse_session_file(text).ok(); }); !guarded)
    return guarded;
  if (const int err = platform::write_file_beneath(root, name, data, platform::LinkAtName::Replace, fs::kSecretFileMode); err != 0)
    return make_error("cannot write " + path.string() + ": " + fs::os_error_text(err));
  return {};
}

// The mode's file below the state folder.
std::filesystem::path state_name(protocol::AgentMode mode) {
  return std::filesystem::path(config::kStateDirName) / session_file_name(mode);
}

// A file that cannot be read is moved aside by the read, which tells the user.
protocol::AgentSession load_session_file(const std::filesystem::path& root, const std::filesystem::path& name) {
  // Nothing stored and a failed read look the same to the caller: an empty session.
  auto text = config::read_stored_file_beneath(root, name, config::kConversationLimit);
  if (!text || !text.value()) return {};
  auto session = parse_session_file(*text.value());
  if (!session) return {};
  return std::move(session).value();
}

}  // namespace

Status write_session_file(const std::filesystem::path& path, const protocol::AgentSession& session) {
  if (path.has_parent_path())
    if (auto st = fs::create_dirs(path.parent_path()); !st) return st;
  // A bare file name such as "a.json" has no parent, so it is written beneath the current folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  auto lock = platform::lock_state_file_beneath(folder, path.filename());
  if (!lock) return std::move(lock).take_error();
  return write_session_locked(folder, path.filename(), session);
}

bool session_is_empty(const protocol::AgentSession& session) {
  return session.messages.empty() && session.transcript.empty() && session.created_files.empty();
}

// With KeepStored, an empty session meeting a stored one that holds something returns success
// without writing; an empty session over an empty or missing file is still written.
Status save_session(const std::filesystem::path& folder, protocol::AgentMode mode, const protocol::AgentSession& session,
                    EmptyConversation empty) {
  if (auto st = config::ensure_project_state_dir(folder); !st) return std::move(st).take_error();
  auto lock = config::lock_state_file(folder, session_file_name(mode));
  if (!lock) return std::move(lock).take_error();
  if (auto refused = config::unread_record_refusal(folder, state_name(mode)); !refused) return refused;
  // Another program may store a conversation in between: the look and the
  // write are one step under the file's lock.
  if (empty == EmptyConversation::KeepStored && session_is_empty(session) &&
      !session_is_empty(load_session_file(folder, state_name(mode))))
    return {};
  return write_session_locked(folder, state_name(mode), session);
}

protocol::AgentSession load_session(const std::filesystem::path& folder, protocol::AgentMode mode) {
  // A conversation behind a state folder that is a link is another folder's:
  // picked up, it would go to the model with the next request.
  if (config::state_dir_refusal(folder)) return {};
  return load_session_file(folder, state_name(mode));
}

Status save_messages_keeping_rest(const std::filesystem::path& folder, protocol::AgentMode mode,
                                  const std::vector<protocol::AgentMessage>& messages, EmptyConversation empty) {
  if (auto st = config::ensure_project_state_dir(folder); !st) return std::move(st).take_error();
  // Another program may save the same file in between: its transcript is
  // read and written back as one step.
  auto lock = config::lock_state_file(folder, session_file_name(mode));
  if (!lock) return std::move(lock).take_error();
  if (auto refused = config::unread_record_refusal(folder, state_name(mode)); !refused) return refused;
  // A missing or unreadable file gives an empty session here, so the result then holds just the
  // new messages.
  protocol::AgentSession session = load_session_file(folder, state_name(mode));
  // Messages alone are compared: none against 4 stored ones leaves the file as it is, while none
  // against a file holding just a transcript goes on to the write, which keeps that transcript.
  if (empty == EmptyConversation::KeepStored && messages.empty() && !session.messages.empty()) return {};
  session.messages = messages;
  return write_session_locked(folder, state_name(mode), session);
}

Status save_history_keeping_transcript(const std::filesystem::path& folder,
                                       const std::vector<protocol::AgentMessage>& messages) {
  return save_messages_keeping_rest(folder, protocol::AgentMode::Ziru, messages);
}

Status delete_all_sessions(const std::filesystem::path& folder) {
  if (auto refused = config::state_dir_refusal(folder)) return make_error(std::move(*refused));
  Status first;
  // The modes are listed by hand; a new mode with its own file has to be added here to be deleted.
  for (const auto mode : {protocol::AgentMode::Ziru, protocol::AgentMode::Work, protocol::AgentMode::Motion, protocol::AgentMode::Chat}) {
    // A failure does not stop the loop: if Work and Chat both fail, the other files are still
    // tried and Work's error is returned.
    if (Status removed = config::remove_state_file(folder, session_file_name(mode)); !removed.ok() && first.ok())
      first = std::move(removed);
  }
  return first;
}

}  // namespace orvek::session
