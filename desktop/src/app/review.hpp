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

// Starts reading the changes and the checkpoint list off the window's
// thread when the cache is empty and the Diff tab's git work is idle.
void refresh_review_if_needed(App& app);
// Something changed the work tree (a run's write, a save in the editor): the
// record is read again the next time the Diff tab shows.
void mark_review_stale(App& app);
// Whether the Diff tab's git work (a read, Keep, Revert, Restore, git init)
// is running; the tab's buttons wait for it.
bool review_busy(const App& app);
// Whether a Keep, Revert, Restore or git init is changing the repository
// (it holds the lock a run's checkpoint waits for).
bool review_writing(const App& app);
// The results of that work, taken in on the window's thread.
void take_review(App& app, ReviewLoaded loaded);
void take_review_done(App& app, ReviewDone done);
void take_restore_preview(App& app, RestorePreview preview);
// A checkpoint's "Restore": asks git what going back passes, then opens the
// confirmation window with it.
void request_restore(App& app, const std::string& hash);

// Totals of added and removed lines of the diff.
agent::LineCounts diff_totals(const agent::UncommittedChanges& changes);
// The line that says the project is only a sub-folder of its repository;
// empty for a repository's own top level.
std::string review_scope_note(const agent::UncommittedChanges& changes);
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
// The confirmed Revert all and Restore, run off the window's thread; the tree
// and the open files without edits follow when they end.
void review_revert(App& app);
void review_restore(App& app, const std::string& hash);
// "⟲ Revert all": opens its question about the project open now.
void ask_revert_all(App& app);
// The project the open question names and changes.
std::string review_question_root(const App& app);
// Another project opens: the questions about this one close unanswered.
void close_review_questions(App& app);

// What the Diff tab asks of the rest of the program: git work as review
// jobs, the tests as an action bar job, the window's confirmations and
// the remembered open sections.
struct ReviewActions {
  virtual ~ReviewActions() = default;
  // Whether git is still working on the review; its actions wait meanwhile.
  virtual bool busy() const = 0;
  virtual void refresh() = 0;
  virtual void keep() = 0;
  virtual void test_changes() = 0;
  virtual void git_init() = 0;
  // Asks before reverting.
  virtual void revert_all() = 0;
  // Asks before restoring the checkpoint.
  virtual void restore(const std::string& hash) = 0;
  // The checkpoint section was opened or closed; `title` is its identity.
  virtual void set_checkpoints_open(const std::string& title, bool open) = 0;
};

// The Diff tab's actions as the operations above carry them out on the App.
class AppReviewActions final : public ReviewActions {
 public:
  explicit AppReviewActions(App& app) : app_(app) {}
  bool busy() const override { return review_busy(app_); }
  void refresh() override { review_refresh(app_); }
  void keep() override { review_keep(app_); }
  void test_changes() override;
  void git_init() override { review_git_init(app_); }
  void revert_all() override { ask_revert_all(app_); }
  void restore(const std::string& hash) override { request_restore(app_, hash); }
  void set_checkpoints_open(const std::string& title, bool open) override {
    set_section_open(app_.layout, title, open);
  }

 private:
  App& app_;
};


inline constexpr const char* kNoChanges = "No changes since the last commit — nothing to review.";
// The header when git failed to read the changes; its message follows.
inline constexpr const char* kReadFailed = "git failed, so the changes could not be read:";
inline constexpr const char* kNotARepository =
    "This project isn't a git repository. Initialize one to review and snapshot the agent's changes at a glance.";

}  // namespace orvek::desktop
