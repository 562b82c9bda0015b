// Leaving a run or a streaming reply by another project, another screen
// or a new chat: the question asked first, and where the stopped run is
// stored.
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

protocol::AgentSession session_with(const std::string& line, std::vector<std::string> created = {}) {
  protocol::AgentSession s;
  s.messages.emplace_back(std::in_place_type<protocol::UserText>, line);
  s.transcript.push_back({"user", line});
  s.created_files = std::move(created);
  return s;
}

// The stopped run is stored where it ran, after its user line, with the
// words for going on without Continue; the next place keeps its own stored
// conversation, which is the one now shown.
void expect_stopped_run_stored_and_next_shown(const App& app, const fs::path& ran_in, const fs::path& next,
                                              protocol::AgentMode mode, const std::string& next_own) {
  const auto ran = session::load_session(ran_in, mode).transcript;
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1].content, kStoppedRunLeft);
  const auto kept = session::load_session(next, mode).transcript;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].content, next_own);
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, next_own);
}

// A run in flight belongs to its project: switching asks first ("Stop the
// run and switch?"), and a confirmed switch stops the run and waits for its
// end, so the run's conversation is saved where it ran and the next
// project's stored one is left alone.
TEST_F(AppTest, ASwitchDuringARunAsksStopsTheRunAndWaitsForItsEnd) {
  const fs::path other = home_.path() / "other";
  ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Ziru, session_with("other's own")).ok());
  App app = make_app();
  settle(app);
  auto [events, cancel] = stand_in_run(app);

  request_open_project(app, other);
  EXPECT_EQ(app.project.pending_project, other);
  EXPECT_EQ(unsaved_switch_text(app), kStopRunAndSwitch);
  EXPECT_FALSE(switch_choices(app).save);
  EXPECT_EQ(switch_choices(app).go, "Stop and switch");
  EXPECT_EQ(app.project.opened, project().string());

  discard_and_switch(app);
  EXPECT_TRUE(cancel->load());
  drain_all(app);
  EXPECT_EQ(app.project.opened, project().string()) << "the switch waits for the run's end";

  events.send(conversation::ui::Paused{std::string(agent::kStoppedText), {}});
  drain_all(app);
  EXPECT_EQ(app.project.opened, other.string());
  settle(app);
  // Stored with the words for going on without Continue.
  expect_stopped_run_stored_and_next_shown(app, project(), other, protocol::AgentMode::Ziru, "other's own");
}

// Every way of leaving the project or its conversation while a run is in
// flight asks first and changes nothing until answered; "Stop and switch"
// stops the run and goes where the user asked once it has ended.
TEST_F(AppTest, EveryWayOfLeavingDuringARunAsksFirst) {
  const fs::path other = home_.path() / "other";
  fs::create_directories(other);
  struct Case {
    const char* what;
    Screen from;
    std::function<void(App&)> leave;
    fs::path project_after;  // empty: the project stays
    Screen screen_after;
    bool closes;  // the window's close: it asks its own question and closes after the run
  };
  const fs::path here = project();
  const fs::path video = home_.path() / "video";
  const std::vector<Case> cases = {
      {"Load", Screen::Ziru, [&](App& a) { a.project.path = other.string(); load_project_field(a); }, other, Screen::Ziru, false},
      {"Recent", Screen::Ziru, [&](App& a) { AppActionBarActions(a).open_project(other); }, other, Screen::Ziru, false},
      {"the welcome screen", Screen::Ziru,
       [&](App& a) { apply_welcome_choice(a, project_starters(), WelcomeChoice{true, false, std::nullopt}); }, other,
       Screen::Ziru, false},
      {"a starter task", Screen::Ziru,
       [&](App& a) {
         a.project.file_tree.reset();
         start_starter_task(a, fresh_folder_starters(), 0);
       },
       other, Screen::Ziru, false},
      {"a linked repository", Screen::Ziru,
       [&](App& a) { apply_repo_action(a, {RepoAction::Kind::OpenRepo, other.string()}); }, other, Screen::Ziru, false},
      {"New project", Screen::Ziru,
       [&](App& a) { take_new_project(a, host::CreateProjectResult{host::CreatedProject{other, false}, {}}); }, other,
       Screen::Ziru, false},
      {"Motion's Open", Screen::Motion, [&](App& a) { open_motion_folder(a); }, other, Screen::Motion, false},
      {"New video", Screen::Motion,
       [&](App& a) {
         a.motion.new_video_parent = home_.path().string();
         a.motion.new_video_folder = "video";
         a.motion.new_video_title = "A video";
         new_video_create(a);
       },
       video, Screen::Motion, false},
      {"the Work screen", Screen::Ziru, [](App& a) { go_to_work(a); }, {}, Screen::Work, false},
      {"the Motion screen", Screen::Ziru, [](App& a) { enter_motion_mode(a); }, {}, Screen::Motion, false},
      {"back from Work", Screen::Work, [](App& a) { go_back(a); }, {}, Screen::Ziru, false},
      {"the window's close", Screen::Ziru, [](App& a) { EXPECT_TRUE(close_waits_for_run(a)); }, {}, Screen::Ziru,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(video);
    App app = make_app();
    app.hooks.pick_folder = [&](const std::string&) { return std::optional<fs::path>(other); };
    app.work.folder = (home_.path() / "work").string();
    fs::create_directories(app.work.folder);
    settle(app);
    if (c.from == Screen::Work) go_to_work(app);
    if (c.from == Screen::Motion) enter_motion_mode(app);
    settle(app);
    auto [events, cancel] = stand_in_run(app);
    const protocol::AgentMode mode = app.conversation.conversation_mode;
    const auto ran = *app.conversation.run_home;
    fs::remove(session::session_file_path(ran.folder, ran.mode));

    c.leave(app);
    EXPECT_TRUE(switch_pending(app));
    EXPECT_EQ(unsaved_switch_text(app), c.closes ? kStopRunAndClose : kStopRunAndSwitch);
    EXPECT_EQ(switch_choices(app).go, c.closes ? "Stop and close" : "Stop and switch");
    EXPECT_FALSE(switch_choices(app).save);
    EXPECT_EQ(app.project.opened, here.string());
    EXPECT_EQ(app.layout.screen, c.from);
    EXPECT_EQ(app.conversation.conversation_mode, mode);
    ASSERT_EQ(app.conversation.transcript.size(), 1u);

    discard_and_switch(app);
    EXPECT_TRUE(cancel->load());
    drain_all(app);
    EXPECT_EQ(app.project.opened, here.string()) << "the switch waits for the run's end";
    EXPECT_EQ(app.layout.screen, c.from);
    EXPECT_FALSE(app.project.close_ready) << "the close waits for the run's end";
    events.send(conversation::ui::Paused{"stopped after one step", {}});
    drain_all(app);
    EXPECT_EQ(app.project.close_ready, c.closes);
    settle(app);
    EXPECT_EQ(app.project.opened, (c.project_after.empty() ? here : c.project_after).string());
    EXPECT_EQ(app.layout.screen, c.screen_after);
    EXPECT_FALSE(switch_pending(app));
    // The stopped run is stored where it ran, the close's too.
    const auto stored = session::load_session(ran.folder, ran.mode).transcript;
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().content, "build it");
  }
}

// Choosing another Work folder while a run works in this one asks like every
// other way out; the run's end is stored in the folder it ran in, and the
// folder chosen keeps its own conversation and shows it once the run ended.
TEST_F(AppTest, AnotherWorkFolderDuringARunAsksAndTheRunIsStoredWhereItRan) {
  const fs::path here = home_.path() / "work-a";
  const fs::path there = home_.path() / "work-b";
  struct Case {
    const char* what;
    std::function<void(App&)> choose;
  };
  const std::vector<Case> cases = {
      {"Recent", [&](App& a) { AppWorkActions(a).set_folder(there.string()); }},
      {"the folder dialog",
       [&](App& a) {
         a.hooks.pick_folder_in = [&](const std::string&, const fs::path&) { return std::optional<fs::path>(there); };
         choose_work_folder(a);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(here);
    fs::remove_all(there);
    fs::create_directories(here);
    ASSERT_TRUE(session::save_session(there, protocol::AgentMode::Work, session_with("there's own")).ok());
    App app = make_app();
    app.work.folder = here.string();
    go_to_work(app);
    settle(app);
    auto [events, cancel] = stand_in_run(app);

    c.choose(app);
    EXPECT_TRUE(switch_pending(app));
    EXPECT_EQ(unsaved_switch_text(app), kStopRunAndSwitch);
    EXPECT_EQ(switch_choices(app).go, "Stop and switch");
    EXPECT_EQ(app.work.folder, here.string());
    EXPECT_FALSE(cancel->load());

    discard_and_switch(app);
    EXPECT_TRUE(cancel->load());
    drain_all(app);
    EXPECT_EQ(app.work.folder, here.string()) << "the switch waits for the run's end";
    events.send(conversation::ui::Paused{std::string(agent::kStoppedText), {}});
    drain_all(app);
    settle(app);

    EXPECT_EQ(app.work.folder, there.string());
    expect_stopped_run_stored_and_next_shown(app, here, there, protocol::AgentMode::Work, "there's own");
    EXPECT_FALSE(switch_pending(app));
  }
}

// New chat while a plain reply streams asks first: the reply and the
// conversation stay until the answer; Stay here keeps both, the yes clears.
TEST_F(AppTest, NewChatDuringAPlainReplyAsksFirst) {
  App app = make_app();
  settle(app);
  auto [tx, rx] = make_channel<conversation::ChatStreamEvent>();
  app.conversation.transcript = {{"user", "hi"}, {"assistant", "Hel"}};
  app.conversation.messages.emplace_back(std::in_place_type<protocol::UserText>, "hi");
  app.conversation.busy = true;
  app.conversation.chat_rx.emplace(std::move(rx));

  new_chat_from_app(app);
  EXPECT_TRUE(switch_pending(app));
  EXPECT_EQ(unsaved_switch_text(app), kStopReplyForNewChat);
  EXPECT_EQ(app.conversation.transcript.size(), 2u);
  EXPECT_TRUE(tx.send(conversation::chat::Delta{"lo"})) << "the reply goes on while the question waits";

  stay_here(app);
  EXPECT_FALSE(switch_pending(app));
  drain_all(app);
  EXPECT_EQ(app.conversation.transcript.back().content, "Hello");

  new_chat_from_app(app);
  discard_and_switch(app);
  EXPECT_FALSE(switch_pending(app));
  EXPECT_TRUE(app.conversation.transcript.empty());
  EXPECT_TRUE(app.conversation.messages.empty());
  EXPECT_FALSE(app.conversation.busy);
  EXPECT_FALSE(tx.send(conversation::chat::Delta{"late"})) << "the reply is let go";
}

// New chat during an agent run lets the run go at once; the status line
// does not go on saying the agent is stopping.
TEST_F(AppTest, NewChatDuringARunSaysTheRunHasStopped) {
  App app = make_app();
  settle(app);
  auto [events, cancel] = stand_in_run(app);
  new_chat_from_app(app);
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(app.conversation.busy);
  EXPECT_FALSE(switch_pending(app));
  EXPECT_EQ(app.project.status, conversation::kNewChatStoppedStatus);
}

// Staying keeps the project, the screen and the run.
TEST_F(AppTest, StayingHereKeepsTheScreenAndTheRun) {
  App app = make_app();
  settle(app);
  app.conversation.busy = true;
  go_to_work(app);
  ASSERT_TRUE(switch_pending(app));
  stay_here(app);
  EXPECT_FALSE(switch_pending(app));
  EXPECT_EQ(app.layout.screen, Screen::Ziru);
  EXPECT_TRUE(app.conversation.busy);
  app.conversation.busy = false;
}

}  // namespace
}  // namespace orvek::desktop
