#pragma once
// The Diff tab: the record of uncommitted changes and the checkpoint list as
// last read, the questions guarding Keep, Revert all and Restore, and how
// stale the record is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/checkpoints.hpp"

namespace orvek::desktop {

// The Diff tab's record and checkpoint list, read for the project `root`
// while the review was at `generation`: a later change makes it stale.
struct ReviewLoaded {
  std::string root;
  std::uint64_t generation = 0;
  agent::UncommittedChanges changes;
  std::vector<agent::Checkpoint> checkpoints;
  std::string failure;  // git's message when it could not read them
};
// A Keep, Revert, Restore or git init ended with `message`; `files_changed`
// when it rewrote the work tree, so the tree and the open files follow.
struct ReviewDone {
  std::string message;
  bool files_changed = false;
  std::string root;  // the project it changed
};
// What going back to `hash` would pass, asked before the window asks the
// user; `error` when git could not tell.
struct RestorePreview {
  std::string hash;
  std::vector<agent::Checkpoint> own_commits;
  std::string error;
  std::string root;  // the project asked about
};

struct ReviewState {
  // Counts the changes that made the record stale; a record read before the
  // latest one is not shown.
  std::uint64_t generation = 0;
  bool writing = false;  // the tab's job changes the repository
  // The restore waiting for the user's yes and what it passes.
  std::optional<RestorePreview> restore_preview;
  std::optional<agent::UncommittedChanges> diff_cache;  // none: read again when the tab shows
  std::vector<agent::Checkpoint> checkpoints;
  // git's message when it failed to read the record (diff_cache is then
  // empty): the tab says so rather than showing a clean tree.
  std::string read_failure;
  std::string message;
  bool revert_confirm_open = false;
  bool keep_confirm_open = false;  // Keep asks first while possible secrets are listed
  std::optional<std::string> restore_target;
  // The project the open question (Revert all, Keep, Restore) changes: the
  // one open when it was asked, whatever the project field says by the
  // time it is answered.
  std::string question_root;
};

}  // namespace orvek::desktop
