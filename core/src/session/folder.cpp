#include "session/folder.hpp"

#include "agent/plan.hpp"
#include "session/session_files.hpp"
#include "session/conversations.hpp"
#include "session/presence.hpp"

namespace orvek::session {

FreshStart fresh_start(SessionState& state) {
  FreshStart out;
  out.cleared = state.messages.size() + state.chat_messages.size();
  state.messages.clear();
  state.chat_messages.clear();
  state.last_reply.clear();
  state.awaiting_answer = false;
  state.paused = false;
  agent::reset_plan(state.project_root);
  out.deleted = delete_all_sessions(state.project_root);
  (void)save_history_keeping_transcript(state.project_root, state.messages);
  return out;
}

bool mark_folder(SessionState& state) {
  // The old mark goes first: a session is never its own "other session".
  state.presence.reset();
  PresenceResult entered = enter_folder(state.project_root);
  state.presence = std::move(entered.presence);
  return entered.another_session;
}

bool move_to_folder(SessionState& state, const std::filesystem::path& folder) {
  // An empty conversation (a session that has said nothing yet, or one
  // emptied and stored already) is not written: it would wipe what the
  // folder being left has stored.
  (void)save_session_conversation(state);

  state.project_root = folder;
  (void)load_session_conversation(state);
  state.paused = false;
  state.last_reply.clear();
  state.awaiting_answer = false;
  return state.presence != nullptr ? mark_folder(state) : false;
}

}  // namespace orvek::session
