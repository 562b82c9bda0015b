#pragma once
// The Diff tab's review of uncommitted changes: read once and kept until
// something changes the work tree, and the header's actions.
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

// Reads the changes and the checkpoint list when the cache is empty.
void refresh_review_if_needed(App& app);

// Totals of added and removed lines of the diff.
agent::LineCounts diff_totals(const agent::UncommittedChanges& changes);
std::string secrets_heading(std::size_t count);
std::string secret_line(const intel::SecretHit& hit);
std::string checkpoints_title(std::size_t count);

void review_keep(App& app);      // "✓ Keep (commit)"
void review_refresh(App& app);   // "⟳ Refresh"
void review_git_init(App& app);  // "git init"

inline constexpr const char* kNoChanges = "No changes since the last commit — nothing to review.";
inline constexpr const char* kNotARepository =
    "This project isn't a git repository. Initialize one to review and snapshot the agent's changes at a glance.";

}  // namespace orvek::desktop
