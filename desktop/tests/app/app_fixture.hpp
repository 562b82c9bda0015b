#pragma once
// A desktop state over a private settings folder and a project folder of its
// own, so the tests neither read nor write the user's files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <utility>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "app/created_files.hpp"
#include "app/drains.hpp"
#include "app/jobs.hpp"
#include "app/project.hpp"
#include "app/review.hpp"
#include "base/fs.hpp"
#include "git/own_git.hpp"
#include "platform/confine.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace orvek::desktop {

// For the length of a test whose stand-in git or hook is a script: our own
// git runs without the kernel rule, which would not start a script, and the
// git on the search path is looked for again.
struct WithoutTheKernelRule {
  WithoutTheKernelRule() {
    platform::testing::pretend_no_confinement(true);
    git::testing::find_git_again();
  }
  ~WithoutTheKernelRule() {
    platform::testing::pretend_no_confinement(false);
    git::testing::find_git_again();
  }
};

class AppTest : public ::testing::Test {
 protected:
  AppTest()
      : appdata_("APPDATA", nullptr),
        config_("XDG_CONFIG_HOME", (home_.path() / "config").string()),
        attach_("ORVEK_DEV_ATTACH", nullptr),
        open_("ORVEK_DEV_OPEN", nullptr) {
    std::filesystem::create_directories(project());
    // Records an earlier test moved aside and never showed are not this one's to name.
    (void)::orvek::fs::take_moved_aside();
  }

  std::filesystem::path project() const { return home_.path() / "proj"; }
  config::Settings saved_settings() const { return config::load_settings(); }

  App make_app() {
    App app = App::create(project());
    return app;
  }

  // Waits for every background job (the tree reload that opening a project
  // starts, the Diff tab's git work, the side actions, the usage log, the
  // conversation's saves, the read of its created files) and
  // takes their results in.
  static void settle(App& app) {
    ASSERT_TRUE(test::eventually([&] {
      Repaint unused;
      drain_job_result(app, unused);
      drain_created_files(app);
      return jobs_idle(app) && !app.usage.rx && app.project.folder_reads.empty() &&
             !(app.project.created_read && app.project.created_read->read.busy());
    }));
  }
  // Waits for the explorer's file changes (Delete, Duplicate) alone and
  // takes their results in.
  static void finish_file_ops(App& app) {
    ASSERT_TRUE(test::eventually([&] {
      Repaint unused;
      drain_jobs(app, unused);
      return !job_pending(app, JobKind::FileOp);
    }));
  }
  // A run in flight whose thread the test stands in for: it holds the run's
  // channel and sees the run's cancel flag.
  static std::pair<Sender<conversation::AgentUiMessage>, std::shared_ptr<std::atomic<bool>>> stand_in_run(App& app) {
    auto [events, receiver] = make_channel<conversation::AgentUiMessage>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    app.conversation.transcript = {{"user", "build it"}};
    app.conversation.busy = true;
    app.conversation.cancel_flag = cancel;
    app.conversation.agent_rx.emplace(std::move(receiver));
    // Send stores the run where it starts.
    app.conversation.run_home =
        conversation::ConversationState::RunHome{screen_folder(app), screen_mode(app.layout.screen)};
    return {std::move(events), std::move(cancel)};
  }
  // The Diff tab's record as its next showing reads it.
  static void read_review(App& app) {
    refresh_review_if_needed(app);
    settle(app);
    ASSERT_TRUE(app.review.diff_cache.has_value());
  }

  test::TempDir home_;
  test::ScopedEnv appdata_;
  test::ScopedEnv config_;
  test::ScopedEnv attach_;
  test::ScopedEnv open_;
};

}  // namespace orvek::desktop
