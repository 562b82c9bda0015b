// The Diff tab's review against real git repositories.
#include <gtest/gtest.h>

#include "app/review.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

TEST_F(AppTest, ReviewOffersGitInitThenShowsAndKeepsChanges) {
  test::ScopedEnv an("GIT_AUTHOR_NAME", "Tester"), ae("GIT_AUTHOR_EMAIL", "t@example.invalid"),
      cn("GIT_COMMITTER_NAME", "Tester"), ce("GIT_COMMITTER_EMAIL", "t@example.invalid");
  App app = make_app();
  refresh_review_if_needed(app);
  ASSERT_TRUE(app.diff_cache);
  EXPECT_FALSE(app.diff_cache->is_repo);

  review_git_init(app);
  EXPECT_EQ(app.review_message, "Initialized a git repository.");
  EXPECT_FALSE(app.diff_cache);  // read again next time
  refresh_review_if_needed(app);
  ASSERT_TRUE(app.diff_cache->is_repo);
  EXPECT_TRUE(app.diff_cache->status_lines.empty());

  home_.write("proj/a.txt", "one\ntwo\n");
  refresh_review_if_needed(app);
  EXPECT_TRUE(app.diff_cache->status_lines.empty());  // cached until refreshed
  review_refresh(app);
  EXPECT_TRUE(app.review_message.empty());
  refresh_review_if_needed(app);
  ASSERT_FALSE(app.diff_cache->status_lines.empty());
  EXPECT_EQ(diff_totals(*app.diff_cache).added, 2u);

  review_keep(app);
  EXPECT_EQ(app.review_message, "Committed — changes kept.");
  refresh_review_if_needed(app);
  EXPECT_TRUE(app.diff_cache->status_lines.empty());
  ASSERT_EQ(app.checkpoints.size(), 1u);
  EXPECT_EQ(app.checkpoints[0].subject, "Orvek Ziru: snapshot changes");

  // Opening another folder drops the review of this one.
  open_project(app, home_.path());
  EXPECT_FALSE(app.diff_cache);
  EXPECT_TRUE(app.checkpoints.empty());
  settle(app);
}

TEST(ReviewTexts, SecretsAndCheckpointsTitles) {
  EXPECT_EQ(secrets_heading(2), "⚠ 2 possible secret(s) in these changes — review before committing:");
  EXPECT_EQ(secret_line({"src/keys.py", 12, "AWS access key"}), "   src/keys.py:12 — AWS access key");
  EXPECT_EQ(checkpoints_title(3), "Checkpoints (3) — roll back a run");
}

}  // namespace
}  // namespace orvek::desktop
