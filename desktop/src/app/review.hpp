#pragma once
// The Diff tab's review of uncommitted changes: read once and kept until
// something changes the work tree, what its header, change list and diff
// show, and the header's actions with the questions guarding them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/theme.hpp"

namespace orvek::desktop {

// Reads the changes and the checkpoint list when the cache is empty.
void refresh_review_if_needed(App& app);

// Totals of added and removed lines of the diff.
agent::LineCounts diff_totals(const agent::UncommittedChanges& changes);
std::string added_text(std::uint64_t count);    // "+3"
std::string removed_text(std::uint64_t count);  // "−3", with the minus sign
std::string secrets_heading(std::size_t count);
std::string secret_line(const intel::SecretHit& hit);
std::string checkpoints_title(std::size_t count);
std::string checkpoint_when(const agent::Checkpoint& checkpoint);  // "{hash} · {when}"

// The header's buttons in drawing order, from the right end leftwards; a
// button that is not shown is not listed.
enum class ReviewAction { Refresh, Test, Keep, Revert };
struct ReviewButton {
  ReviewAction action;
  std::string label;
  std::string tooltip;  // empty: none
  bool enabled = true;
};
std::vector<ReviewButton> review_buttons(const agent::UncommittedChanges& changes);

// One row of the change list: git's status line and, when the diff has the
// file, its added and removed lines.
struct ChangeRow {
  std::string status_line;
  std::optional<agent::LineCounts> counts;
};
std::vector<ChangeRow> change_rows(const agent::UncommittedChanges& changes);

// The diff's lines as drawn: split at line feeds, a carriage return before
// one dropped, no empty piece after a final line feed.
std::vector<std::string_view> diff_lines(std::string_view diff);
enum class DiffLineKind { FileHeader, Hunk, Added, Removed, Plain };
DiffLineKind diff_line_kind(std::string_view line);
// The colour of a line kind; none for Plain, which takes the theme's text colour.
std::optional<Rgba> diff_line_colour(DiffLineKind kind);

// "✓ Keep (commit)": commits at once, unless possible secrets were found;
// then it asks first.
void review_keep(App& app);
void keep_confirm(App& app);
void keep_cancel(App& app);
void review_refresh(App& app);   // "⟳ Refresh"
void review_git_init(App& app);  // "git init"


inline constexpr const char* kNoChanges = "No changes since the last commit — nothing to review.";
inline constexpr const char* kNotARepository =
    "This project isn't a git repository. Initialize one to review and snapshot the agent's changes at a glance.";

}  // namespace orvek::desktop
