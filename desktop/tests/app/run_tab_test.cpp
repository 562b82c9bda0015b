// The Run tab over real background processes of a scratch project.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/conversation_bridge.hpp"
#include "app/jobs.hpp"
#include "app/run_tab.hpp"
#include "app_fixture.hpp"
#include "host/screenshot.hpp"
#include "platform/process.hpp"
#include "process/command_runner.hpp"
#include "process/process_registry.hpp"
#include "support/outside_sleep.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

void touch(const stdfs::path& path) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST_F(AppTest, StartCommandIsSuggestedOnlyForAnEmptyField) {
  App app = make_app();
  settle(app);
  refresh_running_apps(app);
  settle(app);
  fill_start_command(app);
  EXPECT_EQ(app.run_tab.start_command_input, "");  // nothing to suggest, no error
  touch(project() / "package.json");
  // The folder is looked at by the tab's refresh, off the window's thread.
  fill_start_command(app);
  EXPECT_EQ(app.run_tab.start_command_input, "");
  refresh_running_apps(app);
  settle(app);
  fill_start_command(app);
  EXPECT_EQ(app.run_tab.start_command_input, "npm run dev");
  app.run_tab.start_command_input = "  ";
  fill_start_command(app);
  EXPECT_EQ(app.run_tab.start_command_input, "  ");  // blanks are the user's
  app.run_tab.start_command_input = "make serve";
  fill_start_command(app);
  EXPECT_EQ(app.run_tab.start_command_input, "make serve");
}

// An app the agent starts during a run (as its start_app and run_background
// tools do) is in the Run tab's list once the run ends, with no Refresh.
TEST_F(AppTest, AppsARunStartedAreListedWhenItEnds) {
  App app = make_app();
  settle(app);
  refresh_running_apps(app);
  settle(app);
  ASSERT_TRUE(app.run_tab.running_apps.empty());
  auto [events, cancel] = stand_in_run(app);
  struct StopAll {
    stdfs::path root;
    ~StopAll() {
      for (const auto& a : process::running_apps(root)) (void)process::stop_app_tool(root, a.pid);
    }
  } stop_all{project()};
  const std::string reply = process::start_background(project(), "sleep 120", false);
  drain_all(app);
  settle(app);
  events.send(conversation::ui::Finished{"started it", {}});
  drain_all(app);
  settle(app);
  EXPECT_FALSE(app.conversation.busy);
  ASSERT_EQ(app.run_tab.running_apps.size(), 1u) << reply;
  EXPECT_EQ(app.run_tab.running_apps[0].command, "sleep 120");
  EXPECT_EQ(running_apps_heading(app.run_tab.running_apps.size()), "Running apps (1)");
}

TEST_F(AppTest, StartedAppIsListedWithItsAddressLogsAndStop) {
  App app = make_app();
  settle(app);
  app.run_tab.start_command_input = "echo 'listening on http://localhost:4567/'; sleep 60";
  run_start_app(app);
  EXPECT_EQ(app.run_tab.screenshot_message, kWorkingStatus);
  settle(app);
  EXPECT_NE(app.run_tab.screenshot_message.find("pid"), std::string::npos) << app.run_tab.screenshot_message;
  ASSERT_EQ(app.run_tab.running_apps.size(), 1u);
  const std::uint32_t pid = app.run_tab.running_apps[0].pid;
  EXPECT_EQ(app.run_tab.running_apps[0].command, app.run_tab.start_command_input);
  // The address shows in the log a moment after the start.
  ASSERT_TRUE(test::eventually([&] {
    if (!run_tab_busy(app)) refresh_running_apps(app);
    Repaint unused;
    drain_job_result(app, unused);
    return !app.run_tab.preview_url.empty();
  }));
  settle(app);
  EXPECT_EQ(app.run_tab.preview_url, "http://localhost:4567/");
  EXPECT_EQ(running_apps_heading(app.run_tab.running_apps.size()), "Running apps (1)");

  run_show_logs(app, pid);
  settle(app);
  EXPECT_EQ(app.run_tab.log_pid, pid);
  EXPECT_NE(app.run_tab.app_log_text.find("listening on"), std::string::npos) << app.run_tab.app_log_text;

  // Stopping another pid leaves the log view open; stopping this one closes it.
  run_stop_app(app, pid + 100000);
  settle(app);
  EXPECT_EQ(app.run_tab.log_pid, pid);
  EXPECT_EQ(app.run_tab.running_apps.size(), 1u);
  run_stop_app(app, pid);
  EXPECT_EQ(app.run_tab.screenshot_message, kWorkingStatus);  // stopping waits off the window's thread
  run_capture(app);
  EXPECT_EQ(app.run_tab.screenshot_message, kStillBusy);  // one at a time
  settle(app);
  EXPECT_FALSE(app.run_tab.log_pid);
  EXPECT_TRUE(app.run_tab.app_log_text.empty());
  EXPECT_TRUE(app.run_tab.running_apps.empty());
  EXPECT_FALSE(process::is_process_alive(pid));
  // A typed address is never replaced by a refresh.
  app.run_tab.preview_url = "http://localhost:9999";
  refresh_running_apps(app);
  settle(app);
  EXPECT_EQ(app.run_tab.preview_url, "http://localhost:9999");
}

TEST_F(AppTest, FailedRunActionsShowTheOperationsReply) {
  App app = make_app();
  settle(app);
  app.run_tab.start_command_input = "   ";
  app.run_tab.screenshot_message.clear();
  run_start_app(app);
  settle(app);
  EXPECT_EQ(app.run_tab.screenshot_message.rfind("error", 0), 0u) << app.run_tab.screenshot_message;
  EXPECT_TRUE(app.run_tab.running_apps.empty());
  EXPECT_EQ(kNothingRunning, std::string("Nothing running. Start the app above — or the agent will."));

  // An address with blanks in front goes as typed and is refused.
  app.run_tab.preview_url = " http://localhost:3000";
  run_open_preview(app);
  EXPECT_EQ(app.run_tab.screenshot_message, "error: only http(s) or file URLs can be opened");

  run_show_logs(app, 4242);
  settle(app);
  EXPECT_EQ(app.run_tab.log_pid, 4242u);
  EXPECT_FALSE(app.run_tab.app_log_text.empty());  // the "no tracked app" reply, shown as it is
}

TEST_F(AppTest, CapturesAreListedNewestFirst) {
  App app = make_app();
  settle(app);
  const stdfs::path dir = host::screenshot_dir(project());
  // Captures are named by their time, so the name orders them.
  touch(dir / "screenshot-1700000000.png");
  touch(dir / "screenshot-1800000000.png");
  touch(dir / "notes.txt");
  refresh_running_apps(app);
  settle(app);
  ASSERT_EQ(app.run_tab.screenshots.size(), 2u);
  EXPECT_EQ(app.run_tab.screenshots[0].filename(), "screenshot-1800000000.png");
  EXPECT_EQ(screenshots_heading(app.run_tab.screenshots.size()), "Screenshots (2)");
  EXPECT_EQ(logs_heading(77), "Logs — pid 77");
}

// While another side action runs: a refresh follows it, Logs and
// Stop are refused and say so, and a refused Stop leaves the log view open.
TEST_F(AppTest, RunTabActionsWaitForTheRunningSideJob) {
  App app = make_app();
  settle(app);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(start_job(app, JobKind::Side, [released](const JobContext&) -> ApplyStep {
    released.wait();
    return [](App& a) { a.project.status = "revealed"; };
  }));
  app.run_tab.log_pid = 77;
  app.run_tab.app_log_text = "old lines";
  touch(host::screenshot_dir(project()) / "screenshot-1700000000.png");

  refresh_running_apps(app);
  run_stop_app(app, 77);
  EXPECT_EQ(app.run_tab.screenshot_message, kStillBusy);
  EXPECT_EQ(app.run_tab.log_pid, 77u);
  EXPECT_EQ(app.run_tab.app_log_text, "old lines");
  app.run_tab.screenshot_message.clear();
  run_show_logs(app, 78);
  EXPECT_EQ(app.run_tab.screenshot_message, kStillBusy);
  EXPECT_TRUE(app.run_tab.screenshots.empty());

  release.set_value();
  settle(app);
  EXPECT_EQ(app.project.status, "revealed");
  ASSERT_EQ(app.run_tab.screenshots.size(), 1u);  // the refresh came after
  EXPECT_EQ(app.run_tab.log_pid, 77u);
  EXPECT_FALSE(job_pending(app, JobKind::Side));
}

// A registry the repository brought, naming a live process of the user's by
// its true pid and start time: the tab lists it not, its Stop and a start of
// the same command leave it running, and what the tab starts is listed.
TEST_F(AppTest, RunTabListsAndStopsOnlyAppsItsStartProves) {
  const test::OutsideSleep stranger({"PATH=/usr/bin:/bin"});
  ASSERT_TRUE(stranger.start().has_value());
  const std::string command = "sleep 600";
  touch(project() / ".orvek-ziru/logs/app-1.log");
  const auto bring = [&] {
    process::save_processes(project(), {{stranger.id(), command, "1700000000",
                                         (project() / ".orvek-ziru/logs/app-1.log").string(), *stranger.start(),
                                         process::new_app_token()}});
  };
  App app = make_app();
  settle(app);
  bring();
  refresh_running_apps(app);
  settle(app);
  EXPECT_TRUE(app.run_tab.running_apps.empty());

  bring();
  run_stop_app(app, stranger.id());
  settle(app);
  EXPECT_NE(app.run_tab.screenshot_message.find("not a background app"), std::string::npos)
      << app.run_tab.screenshot_message;
  EXPECT_TRUE(stranger.alive());

  bring();
  app.run_tab.start_command_input = command;
  run_start_app(app);
  settle(app);
  EXPECT_TRUE(stranger.alive()) << "a start of the same command stops only an app of ours";
  ASSERT_EQ(app.run_tab.running_apps.size(), 1u) << app.run_tab.screenshot_message;
  const std::uint32_t ours = app.run_tab.running_apps[0].pid;
  EXPECT_NE(ours, stranger.id());
  run_stop_app(app, ours);
  settle(app);
  EXPECT_TRUE(test::eventually([&] { return !process::is_process_alive(ours); }));
  EXPECT_TRUE(app.run_tab.running_apps.empty());
  EXPECT_TRUE(stranger.alive());
}

// What a side job read for the project the user has since left does not
// replace what the tab shows of the open one; its reply still shows.
TEST_F(AppTest, RunTabResultsOfAnotherProjectAreDropped) {
  App app = make_app();
  settle(app);
  touch(project() / "package.json");
  refresh_running_apps(app);
  settle(app);
  app.run_tab.start_command_input.clear();
  fill_start_command(app);
  ASSERT_EQ(app.run_tab.start_command_input, "npm run dev");

  process::RunningApp other{4242, "serve", "/elsewhere/log", "http://localhost:7000/"};
  take_run_tab_result(app, RunTabResult{(home_.path() / "elsewhere").string(), "stopped 4243", {other},
                                        {"/elsewhere/shot.png"}, "cargo run"});
  take_run_log_result(app, RunLogResult{(home_.path() / "elsewhere").string(), 4242, "elsewhere's log"});
  EXPECT_EQ(app.run_tab.screenshot_message, "stopped 4243");
  EXPECT_TRUE(app.run_tab.running_apps.empty());
  EXPECT_TRUE(app.run_tab.screenshots.empty());
  EXPECT_TRUE(app.run_tab.preview_url.empty());
  EXPECT_FALSE(app.run_tab.log_pid);
  app.run_tab.start_command_input.clear();
  fill_start_command(app);
  EXPECT_EQ(app.run_tab.start_command_input, "npm run dev");

  // A suggestion found for another folder fills nothing here.
  app.run_tab.start_suggestion = {(home_.path() / "elsewhere").string(), "cargo run"};
  app.run_tab.start_command_input.clear();
  fill_start_command(app);
  EXPECT_EQ(app.run_tab.start_command_input, "");
}

// The pid a command printed, of what it left running in the background;
// the command is run as a run's commands are, so the window's ending of
// what commands left behind knows it.
std::uint32_t left_behind_by_command(const std::string& script) {
  platform::SpawnOptions spawn;
  spawn.program = "sh";
  spawn.args = {"-c", script};
  platform::RunOptions options;
  options.linger = std::chrono::milliseconds(50);
  auto ran = platform::run(spawn, options);
  if (!ran.ok()) return 0;
  return static_cast<std::uint32_t>(std::stoul(ran->out));
}

// The apps of the Run tab's list belong to no job: leaving the project and
// closing the window leave them running, the project lists them again when
// it is opened (in this window or the next), and Stop ends them. What a
// command left running in the background still ends with the project.
TEST_F(AppTest, RunTabAppsOutliveTheProjectAndTheWindow) {
  const stdfs::path other = home_.path() / "other";
  stdfs::create_directories(other);
  std::vector<std::uint32_t> started;
  struct Cleanup {
    std::vector<std::uint32_t>& pids;
    ~Cleanup() {
      for (std::uint32_t pid : pids) (void)process::kill_process_tree(pid);
    }
  } cleanup{started};
  const auto start_app = [&](App& app, const std::string& command) -> std::uint32_t {
    app.run_tab.start_command_input = command;
    run_start_app(app);
    settle(app);
    for (const process::RunningApp& listed : app.run_tab.running_apps) {
      if (listed.command != command) continue;
      started.push_back(listed.pid);
      return listed.pid;
    }
    ADD_FAILURE() << command << " is not listed: " << app.run_tab.screenshot_message;
    return 0;
  };
  const auto listed_pids = [](const App& app) {
    std::vector<std::uint32_t> pids;
    for (const process::RunningApp& listed : app.run_tab.running_apps) pids.push_back(listed.pid);
    return pids;
  };

  App app = make_app();
  settle(app);
  const std::uint32_t first = start_app(app, "sleep 321");
  ASSERT_NE(first, 0u);
  const std::uint32_t stray = left_behind_by_command("sleep 322 >/dev/null 2>&1 & echo $!");
  ASSERT_NE(stray, 0u);
  started.push_back(stray);
  ASSERT_TRUE(process::is_process_alive(stray));

  open_project(app, other);
  settle(app);
  EXPECT_TRUE(test::eventually([&] { return !process::is_process_alive(stray); })) << "left behind " << stray;
  EXPECT_TRUE(process::is_process_alive(first));
  refresh_running_apps(app);
  settle(app);
  EXPECT_TRUE(app.run_tab.running_apps.empty());

  open_project(app, project());
  settle(app);
  refresh_running_apps(app);
  settle(app);
  EXPECT_EQ(listed_pids(app), std::vector<std::uint32_t>{first});
  run_stop_app(app, first);
  settle(app);
  EXPECT_TRUE(test::eventually([&] { return !process::is_process_alive(first); }));
  EXPECT_TRUE(app.run_tab.running_apps.empty());

  const std::uint32_t second = start_app(app, "sleep 323");
  ASSERT_NE(second, 0u);
  EXPECT_TRUE(close_requests(app, std::chrono::seconds(60)));
  EXPECT_TRUE(process::is_process_alive(second));

  // The next window lists it and stops it.
  App next = make_app();
  settle(next);
  refresh_running_apps(next);
  settle(next);
  EXPECT_EQ(listed_pids(next), std::vector<std::uint32_t>{second});
  run_stop_app(next, second);
  settle(next);
  EXPECT_TRUE(test::eventually([&] { return !process::is_process_alive(second); }));
  (void)close_requests(next, std::chrono::seconds(60));
}

}  // namespace
}  // namespace orvek::desktop
