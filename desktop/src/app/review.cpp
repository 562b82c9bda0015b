/*
 * Reads a repository's uncommitted changes and checkpoints for the Diff tab, and carries out the
 * commit, revert, restore and init asked for there. A read or change runs as a Review job on
 * copied values, and the step it returns brings the result back to the App through one of the take
 * functions. Finished changes mark the cached diff stale, and refresh_review_if_needed then reads
 * it anew. Results are checked against the open project, and reads also against a generation
 * counter, so late ones are dropped. A question keeps the folder it was asked about, so its answer
 * acts there even if the project is switched meanwhile.
 */
#include "app/review.hpp"

#include <mutex>

#include "app/editor_tabs.hpp"
#include "app/jobs.hpp"
#include "app/project.hpp"
#include "base/lines.hpp"

namespace orvek::desktop {

void refresh_review_if_needed(App& app) {
  // May be called on each showing of the tab: a cached diff or a pending Review job makes it do
  // nothing.
  if (app.review.diff_cache || job_pending(app, JobKind::Review)) return;
  // Folder and generation are copied now, as the job starts, so that take_review can tell whether
  // either has moved on by the time the result lands.
  start_job(app, JobKind::Review,
            [root = trimmed_project(app), generation = app.review.generation](const JobContext&) -> ApplyStep {
              const std::filesystem::path folder(root);
              ReviewLoaded loaded{root, generation, {}, {}, {}};
              auto changes = agent::uncommitted_changes(folder);
              auto checkpoints = agent::list_checkpoints(folder, agent::kCheckpointListCount);
              // Either failure leaves both lists unset, so the tab never gets changes from a read
              // whose checkpoints failed. If both fail, the first error is the one told.
              if (!changes.ok()) {
                loaded.failure = changes.error();
              } else if (!checkpoints.ok()) {
                loaded.failure = checkpoints.error();
              } else {
                loaded.changes = std::move(changes).value();
                loaded.checkpoints = std::move(checkpoints).value();
              }
              return [loaded = std::move(loaded)](App& a) mutable { take_review(a, std::move(loaded)); };
            });
}

void mark_review_stale(App& app) {
  app.review.diff_cache.reset();
  app.review.read_failure.clear();
  // Outdates a read still under way: one started at generation 4 lands when the counter is 5, and
  // take_review drops it.
  ++app.review.generation;
}

bool review_busy(const App& app) { return job_busy(app, JobKind::Review); }

// A plain read or a restore preview is busy too but does not set the flag, so both conditions are
// needed to single out a change.
bool review_writing(const App& app) { return review_busy(app) && app.review.writing; }

void take_review(App& app, ReviewLoaded loaded) {
  // Read before the latest change, or for a folder left since: the next
  // showing of the tab reads again.
  if (loaded.generation != app.review.generation || loaded.root != trimmed_project(app)) return;
  app.review.diff_cache = std::move(loaded.changes);
  app.review.checkpoints = std::move(loaded.checkpoints);
  app.review.read_failure = std::move(loaded.failure);
}

void take_review_done(App& app, ReviewDone done) {
  // Done before the project check below, so the flag is cleared and the cache dropped even when
  // the project was left meanwhile.
  app.review.writing = false;
  mark_review_stale(app);
  // The project it changed is no longer open: its message would describe
  // this one, and its tree and files are not shown.
  if (!done.root.empty() && done.root != trimmed_project(app)) return;
  app.review.message = std::move(done.message);
  if (done.files_changed) {
    reload_clean_tabs(app);
    spawn_tree_reload(app);
  }
}

std::string review_scope_note(const agent::UncommittedChanges& changes) {
  return agent::enclosing_repository_note(changes);
}

agent::LineCounts diff_totals(const agent::UncommittedChanges& changes) {
  agent::LineCounts total;
  for (const auto& [file, counts] : agent::parse_diff_files(changes.diff)) {
    total.added += counts.added;
    total.removed += counts.removed;
  }
  return total;
}

std::string added_text(std::uint64_t count) { return "+" + std::to_string(count); }
// Uses the minus sign U+2212 rather than a hyphen.
std::string removed_text(std::uint64_t count) { return "\u2212" + std::to_string(count); }

std::string secrets_heading(std::size_t count) {
  return "⚠ " + std::to_string(count) + " possible secret(s) in these changes — review before committing:";
}

std::string secret_line(const intel::SecretHit& hit) {
  return "   " + hit.file + ":" + std::to_string(hit.line) + " — " + hit.kind;
}

std::string checkpoints_title(std::size_t count) {
  return "Checkpoints (" + std::to_string(count) + ") — roll back a run";
}

std::string checkpoint_when(const agent::Checkpoint& checkpoint) { return checkpoint.hash + " · " + checkpoint.when; }

std::vector<ReviewButton> review_buttons(const agent::UncommittedChanges& changes) {
  // With no status lines the other buttons are still listed, but Refresh is the only one whose
  // flag is true.
  const bool changed = !changes.status_lines.empty();
  std::vector<ReviewButton> out = {
      {ReviewAction::Refresh, "⟳ Refresh", "", true},
      {ReviewAction::Test, "🧪 Test changes", "run only the tests affected by these changes", changed},
      {ReviewAction::Keep, "✓ Keep (commit)", "git add -A && commit", changed},
  };
  // Without a commit there is nothing to go back to.
  if (changes.has_head) {
    out.push_back({ReviewAction::Revert, "⟲ Revert all", "discard all changes since the last commit", changed});
  }
  return out;
}

std::vector<ChangeRow> change_rows(const agent::UncommittedChanges& changes) {
  const auto counts = agent::parse_diff_files(changes.diff);
  std::vector<ChangeRow> rows;
  rows.reserve(changes.status_lines.size());
  for (const auto& line : changes.status_lines) {
    ChangeRow row{line, std::nullopt};
    // A path the parsed diff does not name keeps no counts at all, which is different from a count
    // of zero.
    if (auto it = counts.find(agent::porcelain_path(line)); it != counts.end()) row.counts = it->second;
    rows.push_back(std::move(row));
  }
  return rows;
}

// The result holds views, not copies, so the diff's text must outlive it.
std::vector<std::string_view> diff_lines(std::string_view diff) { return split_lines(diff); }

DiffLineKind diff_line_kind(std::string_view line) {
  // Tested before the single signs below: "+++ b/a.cpp" also starts with "+" and would otherwise
  // be coloured as an added line.
  if (line.starts_with("+++") || line.starts_with("---") || line.starts_with("diff ") ||
      line.starts_with("index ")) {
    return DiffLineKind::FileHeader;
  }
  if (line.starts_with("@@")) return DiffLineKind::Hunk;
  if (line.starts_with('+')) return DiffLineKind::Added;
  if (line.starts_with('-')) return DiffLineKind::Removed;
  return DiffLineKind::Plain;
}

std::optional<Rgba> diff_line_colour(DiffLineKind kind) {
  switch (kind) {
    case DiffLineKind::FileHeader: return kDiffFileHeader;
    case DiffLineKind::Hunk: return kDiffHunk;
    case DiffLineKind::Added: return kSuccess;
    case DiffLineKind::Removed: return kError;
    case DiffLineKind::Plain: break;
  }
  return std::nullopt;
}

namespace {

// Starts one of the Diff tab's changes to the repository of `root`, unless
// its git work is busy (then the notice says so).
void start_review_change(App& app, const std::string& root,
                         std::function<ReviewDone(const std::filesystem::path& folder)> body) {
  if (review_busy(app)) {
    app.review.message = kStillBusy;
    return;
  }
  // A run's checkpoint commits under the same lock: one waits for the other.
  start_job(app, JobKind::Review,
            [root, body = std::move(body), lock = app.conversation.folder_git](const JobContext&) -> ApplyStep {
              // Taken inside the job, so it is the job that waits for a run's checkpoint and not
              // the caller. It is held until the body's git work is over.
              std::lock_guard git(*lock);
              ReviewDone done = body(std::filesystem::path(root));
              // Filled in here for each change, which is why the bodies leave the root empty;
              // take_review_done compares it with the open project.
              done.root = root;
              return [done = std::move(done)](App& a) mutable { take_review_done(a, std::move(done)); };
            });
  // Set for changes only; take_review_done clears it.
  app.review.writing = true;
}

void commit_changes(App& app, const std::string& folder) {
  start_review_change(app, folder, [](const std::filesystem::path& root) {
    auto result = agent::commit_all(root, agent::kKeepChangesMessage);
    // The false says that no files changed, so the tabs and the tree are not read again after a
    // commit.
    return ReviewDone{result.ok() ? "Committed — changes kept." : "Commit failed: " + result.error(), false, {}};
  });
}

}  // namespace

void review_keep(App& app) {
  if (review_busy(app)) {
    app.review.message = kStillBusy;
    return;
  }
  // Secrets found by the cached read turn the click into a question. The folder is stored with it,
  // and keep_confirm commits that folder.
  if (app.review.diff_cache && !app.review.diff_cache->secrets.empty()) {
    app.review.keep_confirm_open = true;
    app.review.question_root = trimmed_project(app);
    return;
  }
  commit_changes(app, trimmed_project(app));
}

void keep_confirm(App& app) {
  // Copied before keep_cancel clears the stored folder; read afterwards, it would fall back to
  // whichever project is open now.
  const std::string root = review_question_root(app);
  keep_cancel(app);
  commit_changes(app, root);
}

void keep_cancel(App& app) {
  app.review.keep_confirm_open = false;
  app.review.question_root.clear();
}

void review_refresh(App& app) {
  app.review.message.clear();
  // Only drops the cache; the new read starts with the next call of refresh_review_if_needed.
  mark_review_stale(app);
}

void review_git_init(App& app) {
  start_review_change(app, trimmed_project(app), [](const std::filesystem::path& root) {
    auto result = agent::init_git_repository(root);
    return ReviewDone{result.ok() ? "Initialized a git repository." : "git init failed: " + result.error(), false, {}};
  });
}

void review_revert(App& app) {
  // The question's folder must still be set here. After close_review_questions this would name the
  // open project instead.
  start_review_change(app, review_question_root(app), [](const std::filesystem::path& root) {
    auto result = agent::discard_uncommitted(root);
    // Files count as changed even when the revert failed, so tabs and tree are read again in case
    // part of it was done. Restoring a checkpoint does the same.
    return ReviewDone{result.ok() ? *result : "Revert failed: " + result.error(), true, {}};
  });
}

void review_restore(App& app, const std::string& hash) {
  start_review_change(app, review_question_root(app), [hash](const std::filesystem::path& root) {
    auto result = agent::restore_checkpoint(root, hash);
    return ReviewDone{result.ok() ? *result : "Restore failed: " + result.error(), true, {}};
  });
}

void request_restore(App& app, const std::string& hash) {
  if (review_busy(app)) {
    app.review.message = kStillBusy;
    return;
  }
  // Only looks up what the restore would affect, so it starts the job directly: the folder's git
  // lock is not taken and the writing flag stays unset.
  start_job(app, JobKind::Review, [root = trimmed_project(app), hash](const JobContext&) -> ApplyStep {
    auto own = agent::own_commits_after(std::filesystem::path(root), hash);
    // An error travels inside the preview, so take_restore_preview can check the project first and
    // only then show it.
    RestorePreview preview = own.ok() ? RestorePreview{hash, std::move(*own), {}, root} : RestorePreview{hash, {}, own.error(), root};
    return [preview = std::move(preview)](App& a) mutable { take_restore_preview(a, std::move(preview)); };
  });
}

void take_restore_preview(App& app, RestorePreview preview) {
  // Asked about a project that is no longer open: no question opens.
  if (!preview.root.empty() && preview.root != trimmed_project(app)) return;
  if (!preview.error.empty()) {
    app.review.message = "Restore failed: " + preview.error;
    return;
  }
  // The target and the folder are copied out before the preview is moved from below.
  app.review.restore_target = preview.hash;
  app.review.question_root = preview.root.empty() ? trimmed_project(app) : preview.root;
  app.review.restore_preview = std::move(preview);
}

void ask_revert_all(App& app) {
  app.review.revert_confirm_open = true;
  app.review.question_root = trimmed_project(app);
}

std::string review_question_root(const App& app) {
  // No stored folder means no question is open, and the action applies to the current project.
  return app.review.question_root.empty() ? trimmed_project(app) : app.review.question_root;
}

// The three questions share one stored folder, so they are closed together. An action that answers
// one has to read the folder before this runs.
void close_review_questions(App& app) {
  app.review.revert_confirm_open = false;
  app.review.keep_confirm_open = false;
  app.review.restore_target.reset();
  app.review.restore_preview.reset();
  app.review.question_root.clear();
}

void AppReviewActions::test_changes() { start_affected_tests_job(app_); }

}  // namespace orvek::desktop
