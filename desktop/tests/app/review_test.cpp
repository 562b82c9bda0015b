// The Diff tab's review against real git repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/checkpoints.hpp"
#include "app/dialogs.hpp"
#include "app/editor_tabs.hpp"
#include "app/review.hpp"
#include "app_fixture.hpp"
#include "support/enclosing_repository.hpp"
#include "support/unreadable_repositories.hpp"

namespace orvek::desktop {
namespace {

TEST_F(AppTest, ReviewOffersGitInitThenShowsAndKeepsChanges) {
  test::ScopedEnv an("GIT_AUTHOR_NAME", "Tester"), ae("GIT_AUTHOR_EMAIL", "t@example.invalid"),
      cn("GIT_COMMITTER_NAME", "Tester"), ce("GIT_COMMITTER_EMAIL", "t@example.invalid");
  App app = make_app();
  read_review(app);
  EXPECT_FALSE(app.review.diff_cache->is_repo);

  review_git_init(app);
  settle(app);
  EXPECT_EQ(app.review.message, "Initialized a git repository.");
  EXPECT_FALSE(app.review.diff_cache);  // read again next time
  read_review(app);
  ASSERT_TRUE(app.review.diff_cache->is_repo);
  EXPECT_TRUE(app.review.diff_cache->status_lines.empty());

  home_.write("proj/a.txt", "one\ntwo\n");
  read_review(app);
  EXPECT_TRUE(app.review.diff_cache->status_lines.empty());  // cached until refreshed
  review_refresh(app);
  EXPECT_TRUE(app.review.message.empty());
  read_review(app);
  ASSERT_FALSE(app.review.diff_cache->status_lines.empty());
  EXPECT_EQ(diff_totals(*app.review.diff_cache).added, 2u);

  review_keep(app);
  settle(app);
  EXPECT_EQ(app.review.message, "Committed — changes kept.");
  read_review(app);
  EXPECT_TRUE(app.review.diff_cache->status_lines.empty());
  ASSERT_EQ(app.review.checkpoints.size(), 1u);
  EXPECT_EQ(app.review.checkpoints[0].subject, "Orvek Ziru: snapshot changes");

  // Opening another folder drops the review of this one.
  open_project(app, home_.path());
  EXPECT_FALSE(app.review.diff_cache);
  EXPECT_TRUE(app.review.checkpoints.empty());
  settle(app);
}

class ReviewTest : public AppTest {
 protected:
  void git(const std::vector<std::string>& args, const std::filesystem::path& where = {}) {
    auto out = agent::git_output(where.empty() ? project() : where, args);
    ASSERT_TRUE(out.success) << out.stderr_text;
  }
  // A repository with one commit of a.txt and b.txt.
  void committed_project() {
    ASSERT_TRUE(agent::init_git_repository(project()).ok());
    home_.write("proj/a.txt", "one\ntwo\n");
    home_.write("proj/b.txt", "b1\nb2\nb3\n");
    ASSERT_TRUE(agent::commit_all(project(), "first").ok());
  }
  test::ScopedEnv an_{"GIT_AUTHOR_NAME", "Tester"}, ae_{"GIT_AUTHOR_EMAIL", "t@example.invalid"},
      cn_{"GIT_COMMITTER_NAME", "Tester"}, ce_{"GIT_COMMITTER_EMAIL", "t@example.invalid"};
};

std::vector<std::string> labels(const std::vector<ReviewButton>& buttons) {
  std::vector<std::string> out;
  for (const auto& b : buttons) out.push_back(b.label + (b.enabled ? "" : " (off)"));
  return out;
}

TEST_F(ReviewTest, ListsAModificationAStagedDeletionAndANewFileWithTheirCounts) {
  committed_project();
  home_.write("proj/a.txt", "one\nTWO\nthree\n");
  git({"rm", "-q", "b.txt"});
  home_.write("proj/new.txt", "n\n");
  App app = make_app();
  read_review(app);
  ASSERT_TRUE(app.review.diff_cache->is_repo);
  std::vector<std::string> rows;
  for (const auto& row : change_rows(*app.review.diff_cache)) {
    rows.push_back(row.status_line + (row.counts ? " " + added_text(row.counts->added) + " " +
                                                       removed_text(row.counts->removed)
                                                 : ""));
  }
  EXPECT_THAT(rows, ::testing::UnorderedElementsAre(" M a.txt +2 \u22121", "D  b.txt +0 \u22123",
                                                    " A new.txt +1 \u22120"));
  const auto totals = diff_totals(*app.review.diff_cache);
  EXPECT_EQ(added_text(totals.added) + " " + removed_text(totals.removed), "+3 \u22124");
  EXPECT_EQ(labels(review_buttons(*app.review.diff_cache)),
            (std::vector<std::string>{"⟳ Refresh", "🧪 Test changes", "✓ Keep (commit)", "⟲ Revert all"}));
  EXPECT_EQ(review_buttons(*app.review.diff_cache)[3].tooltip, "discard all changes since the last commit");
  settle(app);
}

TEST_F(ReviewTest, ButtonsFollowTheRepository) {
  ASSERT_TRUE(agent::init_git_repository(project()).ok());
  App app = make_app();
  read_review(app);
  // No commit yet: nothing to revert to, and nothing to keep or test.
  EXPECT_EQ(labels(review_buttons(*app.review.diff_cache)),
            (std::vector<std::string>{"⟳ Refresh", "🧪 Test changes (off)", "✓ Keep (commit) (off)"}));
  home_.write("proj/first.txt", "1\n");
  review_refresh(app);
  read_review(app);
  EXPECT_EQ(labels(review_buttons(*app.review.diff_cache)),
            (std::vector<std::string>{"⟳ Refresh", "🧪 Test changes", "✓ Keep (commit)"}));
  review_keep(app);  // the first commit
  settle(app);
  EXPECT_EQ(app.review.message, "Committed — changes kept.");
  read_review(app);
  EXPECT_EQ(labels(review_buttons(*app.review.diff_cache)),
            (std::vector<std::string>{"⟳ Refresh", "🧪 Test changes (off)", "✓ Keep (commit) (off)",
                                      "⟲ Revert all (off)"}));
  settle(app);
}

TEST_F(ReviewTest, KeepAsksFirstOnlyWhileSecretsAreListedAndReportsARefusedCommit) {
  committed_project();
  home_.write("proj/config.py", "password = \"s3cr3tValue9876543210xyz\"\n");
  App app = make_app();
  read_review(app);
  ASSERT_EQ(app.review.diff_cache->secrets.size(), 1u);
  review_keep(app);
  EXPECT_TRUE(app.review.keep_confirm_open);
  EXPECT_EQ(open_dialogs(app), std::vector<Dialog>{Dialog::KeepWithSecrets});
  EXPECT_FALSE(review_busy(app));  // nothing committed yet
  keep_cancel(app);
  EXPECT_FALSE(app.review.keep_confirm_open);
  read_review(app);
  EXPECT_EQ(app.review.diff_cache->status_lines.size(), 1u);

  // A pre-commit hook refuses (here it cannot even start, under the rule
  // our own git runs under): git's words are the notice.
  home_.write("proj/.git/hooks/pre-commit", "#!/bin/sh\necho 'lint says no' >&2\nexit 1\n");
  std::filesystem::permissions(project() / ".git/hooks/pre-commit", std::filesystem::perms::owner_all);
  review_keep(app);
  keep_confirm(app);
  EXPECT_FALSE(app.review.keep_confirm_open);
  settle(app);
  EXPECT_EQ(app.review.message, platform::confinement_support().abi > 0
                                    ? "Commit failed: fatal: cannot exec '.git/hooks/pre-commit': Permission denied"
                                    : "Commit failed: lint says no");
  EXPECT_FALSE(app.review.diff_cache);
  read_review(app);
  EXPECT_EQ(app.review.diff_cache->status_lines.size(), 1u);

  std::filesystem::remove(project() / ".git/hooks/pre-commit");
  keep_confirm(app);
  settle(app);
  EXPECT_EQ(app.review.message, "Committed — changes kept.");
  settle(app);
}

// A project in a sub-folder of a larger repository: the tab's record names
// that repository, and Keep, run as the tab's job, commits the project's
// changes only and leaves what the user staged elsewhere staged.
TEST_F(ReviewTest, KeepInASubFolderCommitsTheProjectOnly) {
  test::EnclosingRepository home;
  App app = make_app();
  open_project(app, home.project());
  settle(app);
  read_review(app);
  ASSERT_TRUE(app.review.diff_cache);
  EXPECT_EQ(std::filesystem::path(app.review.diff_cache->enclosing_repository), std::filesystem::canonical(home.top()));
  EXPECT_EQ(app.review.diff_cache->status_lines.size(), 2u);
  review_keep(app);
  settle(app);
  EXPECT_EQ(app.review.message, "Committed — changes kept.");
  EXPECT_EQ(home.committed(), (std::vector<std::string>{"proj/main.c", "proj/util.c"}));
  EXPECT_EQ(home.staged_outside_fault(), "");
}

TEST_F(ReviewTest, RestoringTheNewestCheckpointKeepsWhatItLeavesAndASubFolderIsRefused) {
  committed_project();
  home_.write("proj/a.txt", "changed\n");
  home_.write("proj/loose.txt", "x\n");
  App app = make_app();
  read_review(app);
  ASSERT_EQ(app.review.checkpoints.size(), 1u);
  const std::string first = app.review.checkpoints[0].hash;
  request_restore(app, first);
  EXPECT_FALSE(app.review.restore_target) << "the window waits for what the restore passes";
  settle(app);
  ASSERT_EQ(app.review.restore_target, first);
  EXPECT_EQ(open_dialogs(app), std::vector<Dialog>{Dialog::RestoreCheckpoint});
  EXPECT_EQ(restore_confirm_text(*app.review.restore_target).question, "Roll the project back to checkpoint " + first + "?");
  restore_confirm(app);
  EXPECT_FALSE(app.review.restore_target);
  settle(app);
  EXPECT_EQ(app.review.message, "Restored to " + first + ".");
  EXPECT_EQ(agent::git_output(project(), {"status", "--porcelain"}).stdout_text, "");
  EXPECT_EQ(home_.read("proj/a.txt"), "one\ntwo\n");
  // What the restore left is the newest checkpoint but one.
  read_review(app);
  ASSERT_EQ(app.review.checkpoints.size(), 3u);
  EXPECT_EQ(app.review.checkpoints[1].subject, "Orvek Ziru checkpoint: before restoring " + first);

  // Opened in a sub-folder, the project would be rolled back with the rest
  // of the repository: refused, nothing touched.
  home_.write("proj/sub/s.txt", "s\n");
  ASSERT_TRUE(agent::commit_all(project(), "sub").ok());
  home_.write("proj/a.txt", "outside\n");
  open_project(app, project() / "sub");
  settle(app);
  app.review.revert_confirm_open = true;
  revert_confirm(app);
  EXPECT_FALSE(app.review.revert_confirm_open);
  settle(app);
  EXPECT_EQ(app.review.message.rfind("Revert failed: the project is a sub-folder of the repository at ", 0), 0u)
      << app.review.message;
  EXPECT_EQ(home_.read("proj/a.txt"), "outside\n");
}

// A repository git cannot read is shown as git's failure, not as a clean
// tree or as no repository; Refresh reads it again once it is mended.
TEST_F(ReviewTest, ARepositoryGitCannotReadShowsGitsFailure) {
  for (const test::UnreadableRepository& broken : test::unreadable_repositories()) {
    SCOPED_TRACE(broken.name);
    std::filesystem::remove_all(project());
    std::filesystem::create_directories(project());
    ASSERT_FALSE(test::make_unreadable_repository(project(), broken.name).empty());
    App app = make_app();
    read_review(app);
    EXPECT_THAT(app.review.read_failure, ::testing::HasSubstr(broken.git_says));
    // A refusal of ours is said in our words, not wrapped in git's
    // complaint about a setting it was handed.
    EXPECT_THAT(app.review.read_failure, ::testing::Not(::testing::HasSubstr("key does not contain a section")));
    EXPECT_THAT(app.review.read_failure, ::testing::Not(::testing::HasSubstr("unable to parse command-line config")));
    if (broken.name == "index entry count 0xFFFFFFFF") {
      EXPECT_THAT(app.review.read_failure, ::testing::HasSubstr("git was not run: the submodules of the repository"));
    }
    EXPECT_TRUE(app.review.diff_cache->status_lines.empty());
    EXPECT_TRUE(app.review.checkpoints.empty());
  }
  // Mended, a Refresh reads the changes.
  std::filesystem::remove_all(project());
  std::filesystem::create_directories(project());
  ASSERT_FALSE(test::make_unreadable_repository(project(), "configuration that includes itself").empty());
  App app = make_app();
  read_review(app);
  ASSERT_FALSE(app.review.read_failure.empty());
  const std::string config = home_.read("proj/.git/config");
  home_.write("proj/.git/config", config.substr(0, config.find("[include]")));
  review_refresh(app);
  read_review(app);
  EXPECT_EQ(app.review.read_failure, "");
  EXPECT_EQ(app.review.diff_cache->status_lines.size(), 2u);
}

// The restore window names the commits of the user's own whose changes the
// restore undoes; a run's checkpoints are not named.
TEST_F(ReviewTest, TheRestoreWindowNamesTheUsersCommitsItPasses) {
  committed_project();
  home_.write("proj/a.txt", "fixed\n");
  git({"-c", "user.name=User", "-c", "user.email=user@example.invalid", "commit", "-qam", "fix the parser"});
  home_.write("proj/b.txt", "by a run\n");
  ASSERT_TRUE(agent::checkpoint_project(project(), "run").value());
  App app = make_app();
  read_review(app);
  ASSERT_EQ(app.review.checkpoints.size(), 3u);
  const std::string first = app.review.checkpoints[2].hash;
  request_restore(app, first);
  settle(app);
  ASSERT_TRUE(app.review.restore_target && app.review.restore_preview);
  const ConfirmText text = restore_confirm_text(*app.review.restore_target, app.review.restore_preview->own_commits);
  EXPECT_THAT(text.warning, ::testing::HasSubstr("is kept as a checkpoint first, so this can be rolled back too."));
  EXPECT_THAT(text.warning, ::testing::EndsWith("This undoes the changes of 1 commit(s) of your own (they stay in "
                                                "the history):\n   " +
                                                app.review.checkpoints[1].hash + " fix the parser"));
  restore_cancel(app);
  EXPECT_FALSE(app.review.restore_target || app.review.restore_preview);

  // A hash git does not know is told, and no window opens.
  request_restore(app, "deadbeef0");
  settle(app);
  EXPECT_FALSE(app.review.restore_target);
  EXPECT_THAT(app.review.message, ::testing::StartsWith("Restore failed: "));
}

// A save in the editor changes the work tree as a run's write does: the
// Diff tab reads again instead of keeping "No uncommitted changes.".
TEST_F(ReviewTest, ASaveInTheEditorMakesTheReviewReadAgain) {
  committed_project();
  App app = make_app();
  read_review(app);
  EXPECT_EQ(app.review.diff_cache->summary, "No uncommitted changes.");
  open_file_in_editor(app, project() / "a.txt");
  app.editor.buffer = "one\ntwo\nthree\n";
  ASSERT_TRUE(save_current_file(app));
  EXPECT_FALSE(app.review.diff_cache);
  read_review(app);
  EXPECT_EQ(app.review.diff_cache->summary, "1 file(s) changed");
  settle(app);
}

// The Diff tab's git work runs one job at a time off the window's thread; a
// read started before a change is not shown, and a run's checkpoint waits
// for a commit.
TEST_F(ReviewTest, OneGitJobAtATimeAndNoStaleRecord) {
  const WithoutTheKernelRule hook_runs;
  committed_project();
  // Each commit takes a while: the user's own hook runs for Keep.
  home_.write("proj/.git/hooks/pre-commit", "#!/bin/sh\nsleep 1\n");
  std::filesystem::permissions(project() / ".git/hooks/pre-commit", std::filesystem::perms::owner_all);
  home_.write("proj/a.txt", "changed\n");
  App app = make_app();
  settle(app);

  refresh_review_if_needed(app);
  ASSERT_TRUE(review_busy(app));
  // The work tree changes while the read runs: what it read is not shown.
  home_.write("proj/b.txt", "changed too\n");
  mark_review_stale(app);
  settle(app);
  EXPECT_FALSE(app.review.diff_cache);
  read_review(app);
  EXPECT_EQ(app.review.diff_cache->summary, "2 file(s) changed");

  review_keep(app);
  ASSERT_TRUE(review_writing(app));
  review_keep(app);
  EXPECT_EQ(app.review.message, kStillBusy);
  request_restore(app, app.review.checkpoints[0].hash);
  EXPECT_FALSE(app.review.restore_target);
  // A run's checkpoint waits for the commit: the commit holds the lock.
  ASSERT_TRUE(test::eventually([&] {
    if (!app.conversation.folder_git->try_lock()) return true;
    app.conversation.folder_git->unlock();
    return false;
  }));
  settle(app);
  EXPECT_EQ(app.review.message, "Committed — changes kept.");
  EXPECT_FALSE(review_writing(app));
}

// Two repositories, each with a commit, an uncommitted change and a new file.
class TwoRepositories : public ReviewTest {
 protected:
  void SetUp() override {
    for (const char* name : {"proj", "other"}) {
      const std::filesystem::path repo = home_.path() / name;
      std::filesystem::create_directories(repo);
      ASSERT_TRUE(agent::init_git_repository(repo).ok());
      home_.write(std::string(name) + "/a.txt", "committed\n");
      ASSERT_TRUE(agent::commit_all(repo, "first").ok());
      home_.write(std::string(name) + "/a.txt", "uncommitted work\n");
      home_.write(std::string(name) + "/new.txt", "new\n");
    }
  }
  std::filesystem::path other() const { return home_.path() / "other"; }
  // Whether a repository still holds its uncommitted work.
  bool untouched(const char* name) {
    return home_.read(std::string(name) + "/a.txt") == "uncommitted work\n" &&
           std::filesystem::exists(home_.path() / name / "new.txt");
  }
};

// Each of the Diff tab's questions names the project it changes; opening
// another project closes it unanswered, so an answer never reaches the other
// repository; and a restore preview or a Revert that ends after the switch
// leaves the new project's tab alone.
TEST_F(TwoRepositories, TheDiffTabsQuestionsStayWithTheirProject) {
  App app = make_app();
  read_review(app);
  const std::string a = project().string();
  AppReviewActions actions(app);

  actions.revert_all();
  EXPECT_EQ(revert_confirm_text(review_question_root(app)).strong, a);
  app.project.path = other().string();  // typed, then Load
  request_open_project(app, other());
  EXPECT_TRUE(open_dialogs(app).empty());
  revert_confirm(app);  // a late answer of the closed window
  settle(app);
  EXPECT_TRUE(untouched("other"));
  EXPECT_TRUE(untouched("proj"));

  // Keep with secrets and Restore ask too; both close on a switch.
  request_open_project(app, project());
  home_.write("proj/config.py", "password = \"s3cr3tValue9876543210xyz\"\n");
  read_review(app);
  actions.keep();
  ASSERT_TRUE(app.review.keep_confirm_open);
  EXPECT_EQ(keep_confirm_text(1, review_question_root(app)).strong, a);
  request_open_project(app, other());
  EXPECT_TRUE(open_dialogs(app).empty());
  settle(app);

  request_open_project(app, project());
  read_review(app);
  ASSERT_FALSE(app.review.checkpoints.empty());
  actions.restore(app.review.checkpoints[0].hash);
  request_open_project(app, other());  // before the preview arrives
  settle(app);
  EXPECT_FALSE(app.review.restore_target);
  EXPECT_TRUE(open_dialogs(app).empty());

  // A Revert of A that ends once B is open: A is reverted, B's tab says nothing.
  request_open_project(app, project());
  settle(app);
  actions.revert_all();
  revert_confirm(app);
  request_open_project(app, other());
  settle(app);
  ASSERT_TRUE(app.conversation.workers->join_for(std::chrono::seconds(60)));
  Repaint unused;
  drain_job_result(app, unused);
  EXPECT_FALSE(untouched("proj"));
  EXPECT_TRUE(untouched("other"));
  EXPECT_EQ(app.review.message, "");
}

// The project field is only a wish until Load: a path typed there, or left
// there by "Stay here", never becomes what the Diff tab, Revert all and the
// explorer act on.
TEST_F(TwoRepositories, TheOpenProjectNotTheFieldIsWhatTheTabsActOn) {
  App app = make_app();
  settle(app);
  app.project.path = other().string();  // typed, not loaded
  read_review(app);
  EXPECT_THAT(app.review.diff_cache->status_lines, ::testing::Contains(::testing::HasSubstr("new.txt")));
  AppReviewActions(app).revert_all();
  EXPECT_EQ(revert_confirm_text(review_question_root(app)).strong, project().string());
  revert_confirm(app);
  settle(app);
  EXPECT_FALSE(untouched("proj"));
  EXPECT_TRUE(untouched("other"));

  spawn_tree_reload(app);
  settle(app);
  ASSERT_TRUE(app.project.file_tree);
  EXPECT_EQ(app.project.file_tree->path, project());

  // "Stay here" on the switch bar puts the open project back into the field.
  open_file_in_editor(app, project() / "a.txt");
  app.editor.buffer = "unsaved";
  load_project_field(app);
  ASSERT_EQ(app.project.pending_project, other());
  stay_here(app);
  EXPECT_EQ(app.project.path, project().string());
  settle(app);
}

TEST(ReviewTexts, DiffLinesTakeTheirColourFromTheirStart) {
  struct Case {
    const char* line;
    DiffLineKind kind;
  } cases[] = {
      {"+++ b/src/x.rs", DiffLineKind::FileHeader}, {"--- a/src/x.rs", DiffLineKind::FileHeader},
      {"diff --git a/x b/x", DiffLineKind::FileHeader}, {"index 1234..5678 100644", DiffLineKind::FileHeader},
      {"@@ -1,2 +1,3 @@", DiffLineKind::Hunk},        {"+added", DiffLineKind::Added},
      {"++", DiffLineKind::Added},                     {"-", DiffLineKind::Removed},
      {"--", DiffLineKind::Removed},                   {"diff", DiffLineKind::Plain},
      {"diffx", DiffLineKind::Plain},                  {"index", DiffLineKind::Plain},
      {" context", DiffLineKind::Plain},               {"", DiffLineKind::Plain},
  };
  for (const auto& c : cases) EXPECT_EQ(diff_line_kind(c.line), c.kind) << c.line;
  EXPECT_EQ(diff_line_colour(DiffLineKind::FileHeader), (Rgba{150, 150, 150}));
  EXPECT_EQ(diff_line_colour(DiffLineKind::Hunk), (Rgba{90, 170, 220}));
  EXPECT_EQ(diff_line_colour(DiffLineKind::Added), (Rgba{90, 190, 110}));
  EXPECT_EQ(diff_line_colour(DiffLineKind::Removed), (Rgba{220, 100, 100}));
  EXPECT_EQ(diff_line_colour(DiffLineKind::Plain), std::nullopt);
  EXPECT_EQ(diff_lines("a\r\nb\n\nc\n"), (std::vector<std::string_view>{"a", "b", "", "c"}));
}

TEST(ReviewTexts, ConfirmationWindows) {
  EXPECT_EQ(revert_confirm_text(),
            (ConfirmText{"Revert all changes", "Discard every uncommitted change and remove new files?", "",
                         "This resets the project to the last commit and cannot be undone.", "Revert"}));
  EXPECT_EQ(restore_confirm_text("abc1234"),
            (ConfirmText{"Restore checkpoint", "Roll the project back to checkpoint abc1234?", "",
                         "The project's files go back to that point. What they are now, uncommitted changes and new "
                         "files included, is kept as a checkpoint first, so this can be rolled back too.",
                         "Restore"}));
  EXPECT_EQ(checkpoint_when({"abc1234", "fix", "2 hours ago"}), "abc1234 · 2 hours ago");
}

TEST(ReviewTexts, SecretsAndCheckpointsTitles) {
  EXPECT_EQ(secrets_heading(2), "⚠ 2 possible secret(s) in these changes — review before committing:");
  EXPECT_EQ(secret_line({"src/keys.py", 12, "AWS access key"}), "   src/keys.py:12 — AWS access key");
  EXPECT_EQ(checkpoints_title(3), "Checkpoints (3) — roll back a run");
}

}  // namespace
}  // namespace orvek::desktop
