#include "app/review.hpp"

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

std::string secrets_heading(std::size_t count) {
  return "⚠ " + std::to_string(count) + " possible secret(s) in these changes — review before committing:";
}

std::string secret_line(const intel::SecretHit& hit) {
  return "   " + hit.file + ":" + std::to_string(hit.line) + " — " + hit.kind;
}

std::string checkpoints_title(std::size_t count) {
  return "Checkpoints (" + std::to_string(count) + ") — roll back a run";
}

void review_keep(App& app) {
  auto result = agent::commit_all(trimmed_project(app), agent::kKeepChangesMessage);
  app.review_message = result.ok() ? "Committed — changes kept." : "Commit failed: " + result.error();
  app.diff_cache.reset();
}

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
