#include "app/review.hpp"

#include "base/lines.hpp"

namespace orvek::desktop {

void refresh_review_if_needed(App& app) {
  if (app.diff_cache) return;
  const std::filesystem::path root(trimmed_project(app));
  app.diff_cache = agent::uncommitted_changes(root);
  app.checkpoints = agent::list_checkpoints(root, agent::kCheckpointListCount);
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
    if (auto it = counts.find(agent::porcelain_path(line)); it != counts.end()) row.counts = it->second;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string_view> diff_lines(std::string_view diff) { return split_lines(diff); }

DiffLineKind diff_line_kind(std::string_view line) {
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

void commit_changes(App& app) {
  auto result = agent::commit_all(trimmed_project(app), agent::kKeepChangesMessage);
  app.review_message = result.ok() ? "Committed — changes kept." : "Commit failed: " + result.error();
  app.diff_cache.reset();
}

}  // namespace

void review_keep(App& app) {
  if (app.diff_cache && !app.diff_cache->secrets.empty()) {
    app.keep_confirm_open = true;
    return;
  }
  commit_changes(app);
}

void keep_confirm(App& app) {
  app.keep_confirm_open = false;
  commit_changes(app);
}

void keep_cancel(App& app) { app.keep_confirm_open = false; }

void review_refresh(App& app) {
  app.review_message.clear();
  app.diff_cache.reset();
}

void review_git_init(App& app) {
  auto result = agent::init_git_repository(trimmed_project(app));
  app.review_message = result.ok() ? "Initialized a git repository." : "git init failed: " + result.error();
  app.diff_cache.reset();
}

}  // namespace orvek::desktop
