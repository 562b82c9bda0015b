#pragma once
// The session's folder: a fresh start in it, and a move to another one.
#include <cstddef>
#include <filesystem>

#include "base/result.hpp"
#include "session/session_state.hpp"

namespace orvek::session {

struct FreshStart {
  std::size_t cleared = 0;  // messages of both conversations
  Status deleted;           // the first conversation file that could not be deleted
};

// Empties both conversations, deletes the plan and the folder's four
// conversation files (name them to the user first: it cannot be undone),
// then writes the empty conversation.
FreshStart fresh_start(SessionState& state);

// Moves the session to `folder` (already checked to be one): the work
// conversation is saved for the folder being left, unless it is empty (what
// that folder has stored then stays), and the new folder's of the same mode
// picked up; pause and the last reply do not carry over.
// True when another session is working in the new folder.
bool move_to_folder(SessionState& state, const std::filesystem::path& folder);

// Marks the session's folder as worked in; true when another session is
// working there already.
bool mark_folder(SessionState& state);

}  // namespace orvek::session
