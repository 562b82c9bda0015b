// Creating the state, opening projects, the conversation file of each
// screen and the top bar's screen changes.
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

TEST_F(AppTest, CreateTakesSettingsAndEnvironment) {
  config::Settings s;
  s.budget.session_limit = 5;
  s.budget.daily_limit = 2.5;
  s.layout.explorer_open = false;
  s.layout.chat_width = 333;
  s.policy.denied_patterns = {"rm -rf", "mkfs"};
  ASSERT_TRUE(config::save_settings(s).ok());
  home_.write("a.png", "png");
  home_.write("b.txt", "text");
  home_.write("proj/src/main.rs", "fn main() {}\n");
  const std::string list = " " + (home_ / "a.png").string() + " , ,  " + (home_ / "b.txt").string();
  test::ScopedEnv attach("ORVEK_DEV_ATTACH", list);
  test::ScopedEnv open("ORVEK_DEV_OPEN", "src/main.rs");
  test::ScopedEnv no_home("HOME", nullptr);
  // The folder's stored conversation is taken up at start, as Load takes it up.
  ASSERT_TRUE(session::save_session(project(), protocol::AgentMode::Ziru, session_with("earlier")).ok());

  App app = make_app();
  EXPECT_EQ(app.settings_screen.session_limit_text, "5");
  EXPECT_EQ(app.settings_screen.daily_limit_text, "2.5");
  EXPECT_EQ(app.settings_screen.patterns_text, "rm -rf\nmkfs");
  EXPECT_FALSE(app.layout.explorer_open);
  EXPECT_EQ(app.layout.chat_width, 333);
  EXPECT_EQ(app.work.folder, app.project.path);
  ASSERT_EQ(app.conversation.attachments.size(), 2u);
  EXPECT_EQ(app.conversation.attachments[0], home_ / "a.png");
  EXPECT_EQ(app.conversation.attachments[1], home_ / "b.txt");
  ASSERT_TRUE(app.editor.current_file);
  EXPECT_EQ(*app.editor.current_file, project() / "src/main.rs");
  EXPECT_EQ(app.editor.buffer, "fn main() {}\n");
  EXPECT_EQ(app.layout.screen, Screen::Ziru);
  EXPECT_EQ(app.layout.central_tab, CentralTab::Editor);
  EXPECT_TRUE(app.layout.dark_mode);
  EXPECT_EQ(app.project.output_text, kOutputHelp);
  // The folder's stored conversation is read as a job.
  settle(app);
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, "earlier");
  EXPECT_EQ(app.conversation.messages.size(), 1u);
  EXPECT_TRUE(app.settings_screen.name_text.empty());
}

TEST_F(AppTest, WorkFolderFallbacks) {
  {
    test::ScopedEnv home("HOME", "/home/someone");
    App app = make_app();
    EXPECT_EQ(app.work.folder, "/home/someone/Documents");
  }
  config::Settings s;
  s.work_folder = "";
  ASSERT_TRUE(config::save_settings(s).ok());
  App app = make_app();
  EXPECT_EQ(app.work.folder, "");
}

TEST_F(AppTest, OpenProjectLoadsTheScreensConversationAndResetsTheEditor) {
  fs::path other = home_.path() / "other";
  home_.write("other/kept.txt", "kept");
  home_.write("other/also.txt", "also");
  ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Ziru, session_with("ziru")).ok());
  ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Work,
                                  session_with("work", {"kept.txt", "gone.txt", "also.txt"}))
                  .ok());
  ASSERT_TRUE(agent::save_plan(other, protocol::Plan{}).ok());

  App app = make_app();
  app.editor.current_file = project() / "x";
  app.editor.buffer = "dirty";
  app.project.problems.push_back({});
  app.conversation.composer_text = "keep me";
  app.layout.screen = Screen::Work;
  open_project(app, other);
  settle(app);

  EXPECT_EQ(app.layout.screen, Screen::Ziru);
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, "work");  // the mode came from the screen
  ASSERT_EQ(app.conversation.created_files.size(), 2u);
  EXPECT_EQ(app.conversation.created_files[0].path, "kept.txt");
  EXPECT_EQ(app.conversation.created_files[1].contents, "also");
  EXPECT_EQ(app.conversation.selected_created_file, 1u);
  EXPECT_FALSE(app.conversation.plan);  // a plan without steps is no plan
  EXPECT_FALSE(app.editor.current_file);
  EXPECT_TRUE(app.editor.buffer.empty());
  EXPECT_TRUE(app.project.problems.empty());
  EXPECT_EQ(app.conversation.composer_text, "keep me");
  ASSERT_TRUE(app.project.file_tree);
  EXPECT_EQ(app.project.status, "Loaded other — 2 files.");
  const auto saved = saved_settings();
  ASSERT_FALSE(saved.recent_projects.empty());
  EXPECT_EQ(saved.recent_projects.front(), other.string());
}

// A project whose repository committed its state folder as a link to the
// user's own files: the status line says what to do, from the start and
// after every load of the tree, and nothing is saved through the link.
// The list of a conversation's files is stored in the project, where whoever
// wrote the repository may have put it: opening the project shows only the
// project's own regular files, never waits on a pipe, never reads a device.
TEST_F(AppTest, OpeningAProjectShowsOnlyItsOwnFilesFromTheStoredList) {
  fs::path other = home_.path() / "other";
  home_.write("other/kept.txt", "kept");
  home_.write("secret.txt", "outside the project");
  ASSERT_EQ(::mkfifo((other / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", other / "zeros");
  fs::create_symlink(home_.path() / "secret.txt", other / "link-out");
  const std::vector<std::string> listed = {"pipe", "zeros", "link-out", "../secret.txt",
                                           (home_.path() / "secret.txt").string(), "kept.txt",
                                           (other / "kept.txt").string()};
  ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Ziru, session_with("ziru", listed)).ok());

  App app = make_app();
  auto opened = std::async(std::launch::async, [&] {
    open_project(app, other);
    settle(app);
  });
  if (opened.wait_for(orvek::test::kPatience) != std::future_status::ready) {
    const int fd = ::open((other / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    opened.wait();
    FAIL() << "opening the project waited on the pipe";
  }
  std::vector<std::string> shown;
  for (const auto& f : app.conversation.created_files) {
    shown.push_back(f.path);
    EXPECT_EQ(f.contents, "kept") << f.path;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"kept.txt", (other / "kept.txt").string()}));
}

TEST_F(AppTest, ALinkedStateFolderIsNamedOnTheStatusLineAndNothingIsSavedThroughIt) {
  test::TempDir outside;
  fs::create_directory_symlink(outside.path(), project() / ".orvek-ziru");
  const std::string note = (project() / ".orvek-ziru").string() +
                           " is a link, not a folder: Orvek Ziru keeps its state only in a folder of the project; "
                           "remove the link — until then nothing of this folder's work is saved.";
  App app = make_app();
  EXPECT_EQ(app.project.status, note);

  app.project.status.clear();
  open_project(app, project());
  EXPECT_EQ(app.project.status, "Working\u2026");  // the tree is being read
  settle(app);
  EXPECT_EQ(app.project.status, "Loaded proj — 1 files. " + note);  // the tree shows a link as a file

  app.conversation.messages.emplace_back(std::in_place_type<protocol::UserText>, "hello");
  save_mode_session(app);
  settle(app);  // the save runs off the window's thread; its refusal lands here, not after the next open
  EXPECT_EQ(app.project.status.rfind("Could not save the conversation in " +
                                         (project() / ".orvek-ziru" / "agent-session.json").string() + ": ",
                                     0),
            0u)
      << app.project.status;
  provider::append_usage(project().string(), {1, "p", "m", 1, 1, 0, 0, 0.5});
  EXPECT_TRUE(fs::is_empty(outside.path()));

  // A project of real folders says nothing of the kind.
  fs::remove(project() / ".orvek-ziru");
  open_project(app, project());
  settle(app);
  EXPECT_EQ(app.project.status, "Loaded proj — 0 files.");
}

TEST_F(AppTest, SpentTodayCountsOnlyRecordsFromTheStartOfTheUtcDay) {
  const auto start = utc_day_start(unix_seconds_now());
  provider::UsageRecord yesterday{start - 60, "p", "m", 1, 1, 0, 0, 1.5};
  provider::UsageRecord today{start, "p", "m", 1, 1, 0, 0, 0.25};
  provider::append_usage(project().string(), yesterday);
  provider::append_usage(project().string(), today);
  App app = make_app();
  open_project(app, project());
  settle(app);
  EXPECT_DOUBLE_EQ(app.conversation.spent_today, 0.25);
  EXPECT_EQ(utc_day_start(-5), 0u);
  EXPECT_EQ(utc_day_start(86'400 * 3 + 5), 86'400u * 3);
}

TEST_F(AppTest, RequestOpenProjectWaitsOnlyForUnsavedChangesOfAnotherFolder) {
  App app = make_app();
  app.editor.current_file = project() / "f.txt";
  app.editor.buffer = "changed";
  app.editor.saved_text = "saved";

  fs::path other = home_.path() / "other";
  fs::create_directories(other);
  // Load takes the folder typed into the project field; the typing alone
  // does not make it the project, so the unsaved edit is not thrown away.
  app.project.path = other.string();
  request_open_project(app, other);
  EXPECT_EQ(app.project.pending_project, other);
  EXPECT_EQ(app.editor.buffer, "changed");
  EXPECT_EQ(app.project.opened, project().string());

  stay_here(app);
  EXPECT_FALSE(app.project.pending_project);

  // The same folder, written with a trailing slash, is read again at once:
  // the unsaved edit stays.
  request_open_project(app, project().string() + "/");
  settle(app);
  EXPECT_EQ(app.editor.current_file, project() / "f.txt");
  EXPECT_EQ(app.editor.buffer, "changed");
  EXPECT_FALSE(app.project.pending_project);

  app.editor.buffer = "changed again";
  request_open_project(app, other);
  discard_and_switch(app);
  settle(app);
  EXPECT_EQ(app.project.path, other.string());
  EXPECT_FALSE(app.project.pending_project);
  EXPECT_TRUE(app.editor.buffer.empty());
}

// Load, Return in the field or Recent on the project already open reads it
// again: no unsaved tab is thrown away, the conversation stays, and the
// tree shows what changed on disk.
TEST_F(AppTest, LoadingTheOpenProjectAgainKeepsEveryTab) {
  const fs::path a = home_.write("proj/a.txt", "a\n");
  const fs::path b = home_.write("proj/b.txt", "b\n");
  App app = make_app();
  settle(app);
  open_file_in_editor(app, a);
  app.editor.buffer = "a edited";
  open_file_in_editor(app, b);
  app.editor.buffer = "b edited";
  app.conversation.transcript = {{"user", "in memory"}};
  home_.write("proj/c.txt", "new on disk\n");
  for (const std::string& typed : {project().string(), "  " + project().string() + "/ "}) {
    app.project.path = typed;
    load_project_field(app);
    settle(app);
    EXPECT_FALSE(app.project.pending_project) << typed;
    EXPECT_EQ(unsaved_tabs(app).size(), 2u) << typed;
    EXPECT_EQ(app.editor.buffer, "b edited") << typed;
    EXPECT_EQ(app.conversation.transcript.size(), 1u) << typed;
    EXPECT_EQ(app.project.path, project().string()) << typed;
  }
  std::vector<TreeFile> files;
  ASSERT_TRUE(app.project.file_tree);
  collect_tree_files(*app.project.file_tree, project(), files);
  EXPECT_EQ(files.size(), 3u);
}

// The program started in a project folder (as from a terminal) shows that
// folder's stored conversation and goes on with it; going to Work and back
// stores it, never an empty one in its place. New chat, asked for, does
// empty the file.
TEST_F(AppTest, TheStartFoldersConversationIsShownAndKept) {
  home_.write("proj/notes.md", "one\ntwo\n");
  ASSERT_TRUE(session::save_session(project(), protocol::AgentMode::Ziru, session_with("earlier", {"notes.md"})).ok());
  const auto stored = session::load_session(project(), protocol::AgentMode::Ziru);
  App app = make_app();
  app.work.folder = (home_.path() / "work").string();
  fs::create_directories(app.work.folder);
  settle(app);
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, "earlier");
  EXPECT_EQ(app.conversation.messages, stored.messages);
  ASSERT_EQ(app.conversation.created_files.size(), 1u);
  EXPECT_EQ(app.conversation.created_files[0].contents, "one\ntwo\n");

  go_to_work(app);
  settle(app);
  go_back(app);
  settle(app);
  const auto after = session::load_session(project(), protocol::AgentMode::Ziru);
  EXPECT_EQ(after.messages, stored.messages);
  EXPECT_EQ(after.transcript, stored.transcript);
  EXPECT_EQ(after.created_files, stored.created_files);
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, "earlier");

  new_chat_from_app(app);
  settle(app);
  const auto emptied = session::load_session(project(), protocol::AgentMode::Ziru);
  EXPECT_TRUE(emptied.messages.empty() && emptied.transcript.empty() && emptied.created_files.empty());
}

// A window that holds an empty conversation (one it never loaded: another
// session stored it meanwhile) stores nothing over the stored one, whichever
// way it leaves the conversation.
TEST_F(AppTest, NoWayOfLeavingStoresAnEmptyConversationOverAStoredOne) {
  const fs::path work = home_.path() / "work";
  const fs::path other = home_.path() / "other";
  struct Case {
    const char* what;
    Screen from;
    std::function<void(App&)> leave;
  };
  const std::vector<Case> cases = {
      {"to Work", Screen::Ziru, [](App& a) { go_to_work(a); }},
      {"back from Work", Screen::Work, [](App& a) { go_back(a); }},
      {"another Work folder", Screen::Work, [&](App& a) { set_work_folder(a, other.string()); }},
      {"another project", Screen::Ziru, [&](App& a) { open_project(a, other); }},
      {"a plain reply's end", Screen::Ziru, [](App& a) { save_mode_session(a); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project() / ".orvek-ziru");
    fs::remove_all(work);
    fs::create_directories(work);
    fs::create_directories(other);
    App app = make_app();
    app.work.folder = work.string();
    if (c.from == Screen::Work) go_to_work(app);
    settle(app);
    ASSERT_TRUE(app.conversation.transcript.empty());
    // Another session stores both conversations meanwhile.
    ASSERT_TRUE(session::save_session(project(), protocol::AgentMode::Ziru, session_with("build's own")).ok());
    ASSERT_TRUE(session::save_session(work, protocol::AgentMode::Work, session_with("work's own")).ok());

    c.leave(app);
    settle(app);
    const auto build = session::load_session(project(), protocol::AgentMode::Ziru);
    ASSERT_EQ(build.transcript.size(), 1u);
    EXPECT_EQ(build.transcript[0].content, "build's own");
    EXPECT_EQ(build.messages.size(), 1u);
    const auto kept = session::load_session(work, protocol::AgentMode::Work);
    ASSERT_EQ(kept.transcript.size(), 1u);
    EXPECT_EQ(kept.transcript[0].content, "work's own");
    EXPECT_EQ(kept.messages.size(), 1u);
  }
}

// A screen without a conversation of its own (Usage, Settings, Workflows,
// Chat) may show while a run works: the run's end is still stored in the
// folder and mode it started in, not in the project's Build conversation.
TEST_F(AppTest, ARunsEndIsStoredWhereItStartedWhateverScreenShows) {
  const fs::path work = home_.path() / "work";
  for (const Screen elsewhere : {Screen::Usage, Screen::Settings, Screen::Workflows, Screen::Chat}) {
    SCOPED_TRACE(static_cast<int>(elsewhere));
    fs::remove_all(work);
    fs::create_directories(work);
    ASSERT_TRUE(session::save_session(project(), protocol::AgentMode::Ziru, session_with("build's own")).ok());
    App app = make_app();
    app.work.folder = work.string();
    go_to_work(app);
    settle(app);
    auto [events, cancel] = stand_in_run(app);
    go_to_screen(app, elsewhere);
    events.send(conversation::ui::Finished{"work done", {}});
    drain_all(app);
    settle(app);
    const auto ran = session::load_session(work, protocol::AgentMode::Work).transcript;
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1].content, "work done");
    const auto build = session::load_session(project(), protocol::AgentMode::Ziru).transcript;
    ASSERT_EQ(build.size(), 1u);
    EXPECT_EQ(build[0].content, "build's own");
  }
}

// Usage, Settings, Workflows or Chat shown between two visits of the Work
// screen hold no conversation of their own: coming back to Work or going to
// Ziru stores the Work conversation in the Work folder, never in the
// project's Build conversation.
TEST_F(AppTest, AScreenBetweenKeepsEachConversationInItsOwnFile) {
  const fs::path work = home_.path() / "work";
  struct Way {
    const char* what;
    std::function<void(App&)> go;
    const char* shown;
  };
  const std::vector<Way> ways = {
      {"back to Work", [](App& a) { go_to_work(a); }, "more work"},
      {"to Ziru", [](App& a) { go_back(a); }, "build's own"},
  };
  for (const Screen elsewhere : {Screen::Usage, Screen::Settings, Screen::Workflows, Screen::Chat}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.what) + " from screen " + std::to_string(static_cast<int>(elsewhere)));
      fs::remove_all(work);
      ASSERT_TRUE(session::save_session(project(), protocol::AgentMode::Ziru, session_with("build's own")).ok());
      ASSERT_TRUE(session::save_session(work, protocol::AgentMode::Work, session_with("work's own")).ok());
      App app = make_app();
      app.work.folder = work.string();
      go_to_work(app);
      settle(app);
      app.conversation.transcript.push_back({"user", "more work"});
      app.conversation.messages.emplace_back(std::in_place_type<protocol::UserText>, "more work");

      go_to_screen(app, elsewhere);
      way.go(app);
      settle(app);
      const auto build = session::load_session(project(), protocol::AgentMode::Ziru).transcript;
      ASSERT_EQ(build.size(), 1u);
      EXPECT_EQ(build[0].content, "build's own");
      const auto stored = session::load_session(work, protocol::AgentMode::Work).transcript;
      ASSERT_EQ(stored.size(), 2u);
      EXPECT_EQ(stored[1].content, "more work");
      ASSERT_FALSE(app.conversation.transcript.empty());
      EXPECT_EQ(app.conversation.transcript.back().content, way.shown);
    }
  }
}

// What a stopped run leaves behind belongs to its project: after "Stop and
// switch" the next project offers no Continue and shows neither the run's
// "last" usage nor the Diff tab's last result.
TEST_F(AppTest, AStoppedRunsContinueAndFiguresStayWithItsProject) {
  const fs::path other = home_.path() / "other";
  fs::create_directories(other);
  App app = make_app();
  settle(app);
  auto [events, cancel] = stand_in_run(app);
  events.send(conversation::ui::Usage{{1200, 300, 0, 0}, std::nullopt});
  drain_all(app);
  ASSERT_EQ(app.conversation.last_usage.input, 1200u);
  app.review.message = "Committed — changes kept.";

  request_open_project(app, other);
  discard_and_switch(app);
  events.send(conversation::ui::Paused{"stopped", {}});
  drain_all(app);
  settle(app);
  ASSERT_EQ(app.project.opened, other.string());
  EXPECT_EQ(conversation::run_button(app.conversation), conversation::RunButton::None);
  EXPECT_FALSE(app.conversation.paused);
  EXPECT_EQ(app.conversation.last_usage, protocol::TokenUsage{});
  EXPECT_TRUE(app.review.message.empty());
  EXPECT_FALSE(app.conversation.last_run_summary);
}

// A paused run's Continue stays with the window's conversation: what is
// stored, and so what shows once the conversation is taken up again after
// "Stop and switch" or another screen, no longer asks for a Continue that
// is not there but says what the user can do; a pause of another kind gets
// those words after its own. Until then the window shows the run's words
// with its Continue.
TEST_F(AppTest, APausedRunLeftBehindSaysHowToGoOn) {
  const fs::path other = home_.path() / "other";
  fs::create_directories(other);
  struct Case {
    const char* what;
    std::string end_text;
    std::function<void(App&)> during_run;  // then the run ends paused
    std::function<void(App&)> after_run;
    std::function<void(App&)> come_back;
    std::vector<std::string> last_words;
  };
  const std::string stopped(agent::kStoppedText);
  const std::string step_cap = "⏸ I've paused after 5 steps. Click **Continue** to keep going.";
  const auto nothing = [](App&) {};
  const Case cases[] = {
      {"Stop and switch", stopped,
       [&](App& a) {
         request_open_project(a, other);
         discard_and_switch(a);
       },
       nothing, [&](App& a) { open_project(a, project()); }, {kStoppedRunLeft}},
      {"the Work screen after a pause", step_cap, nothing, [](App& a) { go_to_work(a); }, [](App& a) { go_back(a); },
       {step_cap, kPausedRunLeft}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project() / ".orvek-ziru");
    App app = make_app();
    settle(app);
    auto [events, cancel] = stand_in_run(app);
    c.during_run(app);
    events.send(conversation::ui::Paused{c.end_text, {}});
    drain_all(app);
    if (app.project.opened == project().string()) {
      EXPECT_EQ(conversation::run_button(app.conversation), conversation::RunButton::Continue);
      EXPECT_EQ(app.conversation.transcript.back().content, c.end_text);
      settle(app);
      EXPECT_EQ(session::load_session(project(), protocol::AgentMode::Ziru).transcript.back().content,
                c.last_words.back());
    }
    c.after_run(app);
    drain_all(app);
    settle(app);
    EXPECT_EQ(conversation::run_button(app.conversation), conversation::RunButton::None);
    c.come_back(app);
    settle(app);
    // Continue is not offered here, and the words do not ask for it.
    EXPECT_EQ(conversation::run_button(app.conversation), conversation::RunButton::None);
    std::vector<std::string> shown;
    for (const auto& m : app.conversation.transcript) shown.push_back(m.content);
    ASSERT_GE(shown.size(), c.last_words.size());
    EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<std::ptrdiff_t>(c.last_words.size()), shown.end()),
              c.last_words);
    const auto stored = session::load_session(project(), protocol::AgentMode::Ziru).transcript;
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().content, c.last_words.back());
  }
}

// The status line points at the Diff tab only after a run that changed
// files, and drops the pointer on a screen without that tab.
TEST_F(AppTest, TheDiffTabPointerFollowsWhatTheRunChanged) {
  App app = make_app();
  settle(app);
  {
    auto [events, cancel] = stand_in_run(app);
    events.send(conversation::ui::Finished{"Nothing to change.", {}});
    drain_all(app);
    EXPECT_EQ(app.project.status, "Agent finished.");
  }
  {
    auto [events, cancel] = stand_in_run(app);
    events.send(conversation::ui::FileWritten{"a.txt", "a\n"});
    events.send(conversation::ui::Finished{"Wrote a.txt.", {}});
    drain_all(app);
    EXPECT_EQ(app.project.status, "Agent finished — review changes in the Diff tab.");
  }
  go_to_screen(app, Screen::Settings);
  EXPECT_TRUE(app.project.status.empty());
  settle(app);
}

// The desktop marks the folder it works in as the console does, so each
// learns of the other there, and a switch stores the conversation being
// left in its own folder before the next one's is loaded.
TEST_F(AppTest, TheSessionMarksItsFolderAndStoresTheConversationBeforeMoving) {
  const fs::path other = home_.path() / "other";
  fs::create_directories(other);
  App app = make_app();
  settle(app);
  session::SessionState console;
  console.project_root = project();
  EXPECT_TRUE(session::mark_folder(console)) << "the console learns of the desktop";

  app.conversation.transcript = {{"user", "said here"}};
  app.conversation.messages = {protocol::UserText{"said here"}};
  open_project(app, other);
  settle(app);
  EXPECT_TRUE(app.conversation.transcript.empty());
  const auto stored = session::load_session(project(), protocol::AgentMode::Ziru).transcript;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].content, "said here");
  EXPECT_FALSE(session::mark_folder(console)) << "the desktop's mark moved with it";

  open_project(app, project());
  settle(app);
  EXPECT_EQ(app.project.status, session::another_session_text()) << "the desktop learns of the console";
}

TEST_F(AppTest, MotionModeSwitchesEvenWithoutAFolder) {
  App app = make_app();
  app.project.opened = app.project.path = (home_ / "missing").string();
  enter_motion_mode(app);
  EXPECT_EQ(app.layout.screen, Screen::Motion);
  EXPECT_TRUE(app.conversation.agent_mode);
  EXPECT_EQ(app.project.status, "Open or create a project folder first — Motion builds the video there.");
  app.project.status.clear();
  app.conversation.agent_mode = false;
  enter_motion_mode(app);
  EXPECT_TRUE(app.project.status.empty());
  EXPECT_FALSE(app.conversation.agent_mode);
}

// The stored conversation of the folder and screen shown is read as a job:
// until it lands the window shows none, sends nothing (the composer keeps
// its text) and saves nothing over the stored file, whichever way it is
// left meanwhile.
TEST_F(AppTest, AConversationIsReadAsAJobAndNothingReplacesItBeforeItLands) {
  const fs::path other = home_.path() / "other";
  const fs::path work = home_.path() / "work";
  ASSERT_TRUE(session::save_session(other, protocol::AgentMode::Ziru, session_with("other's own")).ok());
  ASSERT_TRUE(session::save_session(work, protocol::AgentMode::Work, session_with("work's own")).ok());
  const std::string stored_other = home_.read("other/" + session::session_file_path({}, protocol::AgentMode::Ziru).string());
  const std::string stored_work = home_.read("work/" + session::session_file_path({}, protocol::AgentMode::Work).string());
  struct Case {
    const char* what;
    std::function<void(App&)> open;  // takes up a stored conversation
    const char* shown;               // what it says once read
  };
  const Case cases[] = {
      {"opening a project", [&](App& a) { open_project(a, other); }, "other's own"},
      {"going to the Work screen",
       [&](App& a) {
         a.work.folder = work.string();
         go_to_work(a);
       },
       "work's own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App app = make_app();
    settle(app);
    c.open(app);
    EXPECT_TRUE(job_pending(app, JobKind::Conversation));
    EXPECT_TRUE(app.conversation.transcript.empty());
    EXPECT_TRUE(app.conversation.messages.empty());
    app.conversation.composer_text = "typed before it landed";
    send_message_from_app(app);
    EXPECT_EQ(app.conversation.composer_text, "typed before it landed");
    EXPECT_EQ(app.project.status, kConversationStillLoading);
    EXPECT_FALSE(app.conversation.busy);
    save_mode_session(app);  // what leaving the screen does
    settle(app);
    ASSERT_EQ(app.conversation.transcript.size(), 1u);
    EXPECT_EQ(app.conversation.transcript[0].content, c.shown);
    EXPECT_EQ(app.conversation.messages.size(), 1u);
    EXPECT_EQ(home_.read("other/" + session::session_file_path({}, protocol::AgentMode::Ziru).string()), stored_other);
    EXPECT_EQ(home_.read("work/" + session::session_file_path({}, protocol::AgentMode::Work).string()), stored_work);
  }
}

TEST_F(AppTest, WorkScreenSavesAndLoadsItsOwnConversation) {
  fs::path work = home_.path() / "work";
  ASSERT_TRUE(session::save_session(work, protocol::AgentMode::Work, session_with("work talk")).ok());
  App app = make_app();
  app.work.folder = "  " + work.string() + " ";
  app.conversation.transcript = {{"user", "ziru talk"}};
  app.conversation.messages = {protocol::UserText{"ziru talk"}};

  go_to_work(app);
  EXPECT_EQ(app.layout.screen, Screen::Work);
  EXPECT_TRUE(app.conversation.agent_mode);
  settle(app);  // the conversation is read as a job
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, "work talk");
  settle(app);
  EXPECT_EQ(session::load_session(project(), protocol::AgentMode::Ziru).transcript.at(0).content, "ziru talk");

  app.conversation.transcript.push_back({"assistant", "done"});
  go_back(app);
  EXPECT_EQ(app.layout.screen, Screen::Ziru);
  settle(app);
  EXPECT_EQ(app.conversation.transcript.at(0).content, "ziru talk");
  EXPECT_EQ(session::load_session(work, protocol::AgentMode::Work).transcript.size(), 2u);

  // Chat and back leave the conversation in memory alone.
  app.conversation.transcript.push_back({"assistant", "unsaved"});
  go_to_screen(app, Screen::Chat);
  go_back(app);
  EXPECT_EQ(app.conversation.transcript.back().content, "unsaved");
}

// The last run's card belongs to the conversation that ran: another one
// loaded (the Work screen, another Work folder, another project such as a
// new video's) shows none.
TEST_F(AppTest, TheLastRunsCardGoesWithItsConversation) {
  const fs::path work = home_.path() / "work";
  const fs::path other = home_.path() / "other";
  const fs::path video = home_.path() / "video";
  for (const fs::path& f : {work, other, video}) fs::create_directories(f);
  const conversation::RunSummary card{.files = 1, .lines = 2, .cost = 0, .seconds = 3, .finished = true};
  struct Case {
    const char* what;
    std::function<void(App&)> change;
  };
  const Case cases[] = {
      {"to the Work screen", [&](App& a) { go_to_work(a); }},
      {"another Work folder",
       [&](App& a) {
         go_to_work(a);
         a.conversation.last_run_summary = card;
         set_work_folder(a, other.string());
       }},
      {"another project", [&](App& a) { open_project(a, video); }},
  };
  for (const Case& c : cases) {
    App app = make_app();
    app.work.folder = work.string();
    app.conversation.last_run_summary = card;
    c.change(app);
    EXPECT_FALSE(app.conversation.last_run_summary) << c.what;
    settle(app);
  }
  // Leaving for a screen that shows the same conversation keeps it.
  App app = make_app();
  app.conversation.last_run_summary = card;
  go_to_screen(app, Screen::Chat);
  enter_motion_mode(app);
  EXPECT_TRUE(app.conversation.last_run_summary);
}

// Another session holding the conversation file keeps no screen change
// waiting: the save goes on off the window's thread, coming back before it
// has landed shows what is being saved, and it lands once the file is free.
TEST_F(AppTest, AScreenChangeNeverWaitsForAnotherSessionsLockOnTheConversation) {
  const fs::path work = home_.path() / "work";
  fs::create_directories(work);
  App app = make_app();
  settle(app);
  app.work.folder = work.string();
  app.conversation.transcript = {{"user", "ziru talk"}};
  app.conversation.messages = {protocol::UserText{"ziru talk"}};
  const fs::path file = session::session_file_path(project(), protocol::AgentMode::Ziru);
  fs::create_directories(file.parent_path());
  std::promise<void> release;
  std::promise<bool> taken;
  std::thread other([&, done = release.get_future()] {
    auto lock = platform::lock_state_file(file);
    taken.set_value(lock.ok());
    done.wait();
  });
  ASSERT_TRUE(taken.get_future().get());

  const auto start = std::chrono::steady_clock::now();
  go_to_work(app);
  go_back(app);
  const auto took = std::chrono::steady_clock::now() - start;
  release.set_value();
  other.join();
  EXPECT_LT(took, std::chrono::seconds(5)) << "the lock waits up to ten seconds";
  ASSERT_EQ(app.conversation.transcript.size(), 1u);
  EXPECT_EQ(app.conversation.transcript[0].content, "ziru talk");
  settle(app);
  const auto stored = session::load_session(project(), protocol::AgentMode::Ziru).transcript;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].content, "ziru talk");
}

// Work and Motion always run the agent, but the Ziru screen keeps its own
// choice: back on it, Agent mode is what it was before.
TEST_F(AppTest, VisitingWorkOrMotionLeavesTheZiruScreensModeAlone) {
  const fs::path work = home_.path() / "work";
  fs::create_directories(work);
  struct Case {
    const char* what;
    std::function<void(App&)> visit;
  };
  const Case cases[] = {
      {"Work", [](App& a) { go_to_work(a); }},
      {"Motion", [](App& a) { enter_motion_mode(a); }},
      {"Work, then Settings", [](App& a) {
         go_to_work(a);
         go_to_screen(a, Screen::Settings);
       }},
      {"Work, then Motion", [](App& a) {
         go_to_work(a);
         enter_motion_mode(a);
       }},
  };
  for (const Case& c : cases) {
    for (bool agent : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (agent ? ", agent on" : ", agent off"));
      App app = make_app();
      app.work.folder = work.string();
      app.conversation.agent_mode = agent;
      c.visit(app);
      EXPECT_TRUE(app.conversation.agent_mode) << "the agent screens run the agent";
      go_back(app);
      EXPECT_EQ(app.layout.screen, Screen::Ziru);
      EXPECT_EQ(app.conversation.agent_mode, agent);
      // Turned on again on the Ziru screen, it stays on.
      app.conversation.agent_mode = true;
      go_back(app);
      EXPECT_TRUE(app.conversation.agent_mode);
    }
  }
}

TEST_F(AppTest, MissingWorkFolderIsNamedInTheStatus) {
  App app = make_app();
  app.work.folder = (home_ / "nowhere").string();
  go_to_work(app);
  EXPECT_EQ(app.layout.screen, Screen::Work);
  EXPECT_EQ(app.project.status, "Work folder " + (home_ / "nowhere").string() + " doesn't exist yet — choose one.");
}

TEST_F(AppTest, LayoutIsSavedWhenAFlagChangesOrASizeMovesAPoint) {
  App app = make_app();
  toggle_explorer(app);
  EXPECT_EQ(saved_settings().layout.explorer_open, app.layout.explorer_open);
  toggle_explorer(app);
  EXPECT_EQ(saved_settings().layout.explorer_open, app.layout.explorer_open);

  app.layout.chat_width = 401.2f;
  save_layout_if_changed(app);
  EXPECT_FLOAT_EQ(saved_settings().layout.chat_width, 401.2f);
  app.layout.chat_width = 401.9f;  // less than a point: nothing written
  save_layout_if_changed(app);
  EXPECT_FLOAT_EQ(saved_settings().layout.chat_width, 401.2f);
}

TEST_F(AppTest, StatusBarAndTabLabels) {
  App app = make_app();
  EXPECT_EQ(problems_tab_label(app), "⚠ Problems");
  app.project.problems.resize(3);
  EXPECT_EQ(problems_tab_label(app), "⚠ Problems (3)");
  app.editor.current_file = project() / "src" / "a.cpp";
  EXPECT_EQ(status_file_path(app), "src/a.cpp");
  app.editor.current_file = "/elsewhere/b.cpp";
  EXPECT_EQ(status_file_path(app), "/elsewhere/b.cpp");
}

TEST_F(AppTest, FileTreeLoadsFoldersFirstAndLeavesStateFoldersOut) {
  home_.write("proj/b.txt", "b");
  home_.write("proj/a/c.txt", "c");
  home_.write("proj/node_modules/x.js", "x");
  auto tree = load_file_tree(project().string());
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->status, "Loaded proj — 2 files.");
  ASSERT_EQ(tree->root.children.size(), 2u);
  EXPECT_EQ(tree->root.children[0].name, "a");
  EXPECT_EQ(tree->root.children[1].name, "b.txt");
  auto missing = load_file_tree((home_ / "none").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Path does not exist: " + (home_ / "none").string());
}

}  // namespace
}  // namespace orvek::desktop
