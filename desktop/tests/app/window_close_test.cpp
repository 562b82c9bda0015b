// Closing the window: a run or a reply in flight is asked about and
// stored, the conversation saves are finished in order, and a save that
// fails keeps the window open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <fstream>
#include <functional>

#include "agent/plan.hpp"
#include "agent/run_loop.hpp"
#include "app/conversation_bridge.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/dialogs.hpp"
#include "app/editor_tabs.hpp"
#include "app/explorer.hpp"
#include "app/project_files.hpp"
#include "app/jobs.hpp"
#include "app/motion_view.hpp"
#include "app/new_video.hpp"
#include "app/welcome.hpp"
#include "app/window_close.hpp"
#include "app/work_view.hpp"
#include "session/folder.hpp"
#include "session/presence.hpp"
#include "session/session_files.hpp"
#include "app_fixture.hpp"
#include "support/temp_dir.hpp"
#include "base/time.hpp"
#include "platform/file_lock.hpp"
#include "provider/usage_log.hpp"
#include "support/eventually.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

// Closing the window while a conversation's save waits for another
// session's lock: the close waits for that save (the lock's wait has its own
// limit), whatever the limit for the other threads, and writes a newer save
// of the same file after it, so the file ends with what was said last.
TEST_F(AppTest, ClosingTheWindowWaitsForTheConversationsSavesInOrder) {
  App app = make_app();
  settle(app);
  const fs::path file = session::session_file_path(project(), protocol::AgentMode::Ziru);
  fs::create_directories(file.parent_path());
  const std::vector<std::vector<std::string>> cases = {{"said first"}, {"said first", "said after"}};
  for (const auto& said : cases) {
    SCOPED_TRACE(said.size());
    std::promise<bool> taken;
    std::thread other([&] {
      auto lock = platform::lock_state_file(file);
      taken.set_value(lock.ok());
      std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    ASSERT_TRUE(taken.get_future().get());
    app.conversation.transcript.clear();
    for (const std::string& line : said) {
      app.conversation.transcript.push_back({"user", line});
      save_mode_session(app);
    }
    ASSERT_TRUE(app.jobs.save_rx);
    (void)close_requests(app, std::chrono::milliseconds(10));
    EXPECT_TRUE(app.jobs.saves.empty() && !app.jobs.save_rx);
    EXPECT_EQ(session::load_session(project(), protocol::AgentMode::Ziru).transcript.size(), said.size());
    other.join();
    ASSERT_TRUE(app.conversation.workers->join_for(std::chrono::seconds(60)));
    EXPECT_EQ(session::load_session(project(), protocol::AgentMode::Ziru).transcript.size(), said.size());
  }
}

// Closing the window while an agent run or a plain reply is in flight asks
// on the bar first. Stay here keeps the window and lets it go on; Stop and
// close stops it, stores the user's message and what was said where it ran,
// and only then lets the window close.
TEST_F(AppTest, ClosingDuringARunOrAReplyAsksAndStoresWhatWasSaid) {
  struct Case {
    const char* what;
    bool agent;
    const char* question;
  };
  for (const Case& c : {Case{"an agent run", true, kStopRunAndClose}, Case{"a plain reply", false, kStopReplyAndClose}}) {
    SCOPED_TRACE(c.what);
    fs::remove(session::session_file_path(project(), protocol::AgentMode::Ziru));
    App app = make_app();
    settle(app);
    std::optional<Sender<conversation::AgentUiMessage>> run_events;
    std::shared_ptr<std::atomic<bool>> run_cancel;
    std::optional<Sender<conversation::ChatStreamEvent>> reply;
    if (c.agent) {
      auto [events, cancel] = stand_in_run(app);
      run_events.emplace(std::move(events));
      run_cancel = std::move(cancel);
      app.conversation.transcript.push_back({"assistant", "Looking at the files first."});
    } else {
      auto [tx, rx] = make_channel<conversation::ChatStreamEvent>();
      reply.emplace(std::move(tx));
      app.conversation.transcript = {{"user", "build it"}, {"assistant", "Hel"}};
      app.conversation.busy = true;
      app.conversation.chat_rx.emplace(std::move(rx));
    }

    EXPECT_TRUE(close_waits_for_run(app));
    EXPECT_TRUE(switch_pending(app));
    EXPECT_EQ(unsaved_switch_text(app), c.question);
    EXPECT_EQ(switch_choices(app).go, "Stop and close");
    stay_here(app);
    EXPECT_FALSE(switch_pending(app));
    EXPECT_TRUE(app.conversation.busy);
    if (c.agent) {
      EXPECT_FALSE(run_cancel->load()) << "the run goes on";
    } else {
      EXPECT_TRUE(reply->send(conversation::chat::Delta{"lo"})) << "the reply goes on";
      drain_all(app);
      EXPECT_EQ(app.conversation.transcript.back().content, "Hello");
    }
    EXPECT_FALSE(app.project.close_ready);
    EXPECT_FALSE(fs::exists(session::session_file_path(project(), protocol::AgentMode::Ziru)));

    EXPECT_TRUE(close_waits_for_run(app));
    discard_and_switch(app);
    if (c.agent) {
      EXPECT_TRUE(run_cancel->load());
      drain_all(app);
      EXPECT_FALSE(app.project.close_ready) << "the close waits for the run's end";
      // Closed again meanwhile: nothing more is asked, the wait is named.
      EXPECT_TRUE(close_waits_for_run(app));
      EXPECT_FALSE(switch_pending(app));
      EXPECT_EQ(app.project.status, kClosingAfterRun);
      run_events->send(conversation::ui::Paused{std::string(agent::kStoppedText),
                                                {protocol::AgentMessage(protocol::UserText{"build it"})}});
      drain_all(app);
    } else {
      EXPECT_FALSE(reply->send(conversation::chat::Delta{"late"})) << "the reply is let go";
    }
    EXPECT_TRUE(app.project.close_ready);
    EXPECT_FALSE(close_waits_for_run(app));
    EXPECT_TRUE(finish_saves(app).empty());
    const auto stored = session::load_session(project(), protocol::AgentMode::Ziru);
    ASSERT_GE(stored.transcript.size(), 2u);
    EXPECT_EQ(stored.transcript[0].content, "build it");
    if (c.agent) {
      EXPECT_EQ(stored.transcript[1].content, "Looking at the files first.");
      EXPECT_EQ(stored.transcript.back().content, kStoppedRunLeft);
      ASSERT_EQ(stored.messages.size(), 1u);
    } else {
      ASSERT_EQ(stored.transcript.size(), 2u);
      EXPECT_EQ(stored.transcript[1].content, "Hello");
    }
  }
}

// A conversation save that fails, while the window is open or as it
// closes, is kept: the close names its file and error, asked again it fails
// again rather than forgetting it, and once the folder is mended the close
// writes the newest of it.
TEST_F(AppTest, ASaveThatFailsIsNamedAtCloseAndKeptForTheNextClose) {
  App app = make_app();
  settle(app);
  const fs::path state = project() / ".orvek-ziru";
  const fs::path file = session::session_file_path(project(), protocol::AgentMode::Ziru);
  // A file where the state folder should be: the conversation cannot be written.
  fs::remove_all(state);
  { std::ofstream(state) << "not a folder"; }
  app.conversation.transcript = {{"user", "keep me"}};
  save_mode_session(app);
  settle(app);
  EXPECT_EQ(app.project.status.rfind("Could not save the conversation in " + file.string() + ": ", 0), 0u)
      << app.project.status;
  ASSERT_EQ(app.jobs.failed_saves.size(), 1u);

  app.conversation.transcript.push_back({"assistant", "kept too"});
  save_mode_session(app);
  ASSERT_TRUE(app.jobs.save_rx);
  const std::vector<FailedSave> failed = finish_saves(app);
  ASSERT_EQ(failed.size(), 1u) << "the newer save of the file stands for the older";
  EXPECT_EQ(failed[0].file, file);
  EXPECT_FALSE(failed[0].error.empty());
  EXPECT_FALSE(app.jobs.save_rx);
  EXPECT_TRUE(app.jobs.saves.empty());
  ASSERT_EQ(app.jobs.failed_saves.size(), 1u);
  EXPECT_EQ(app.jobs.failed_saves.front()->view.transcript.size(), 2u);
  const CloseChoice choice = failed_saves_choice(failed);
  EXPECT_EQ(choice.question, "Could not save the conversation in " + file.string() + ": " + failed[0].error);
  EXPECT_EQ(choice.go, kCloseAnyway);
  EXPECT_EQ(choice.stay, kKeepWindowOpen);

  EXPECT_EQ(finish_saves(app), failed);
  fs::remove(state);
  EXPECT_TRUE(finish_saves(app).empty());
  EXPECT_TRUE(app.jobs.saves.empty() && app.jobs.failed_saves.empty());
  const auto stored = session::load_session(project(), protocol::AgentMode::Ziru).transcript;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].content, "keep me");
  EXPECT_EQ(stored[1].content, "kept too");
}

}  // namespace
}  // namespace orvek::desktop
