// The window keeps answering while git, a process or a tree walk works: a
// project of many files, a git that takes seconds for every command, and a
// timer that should fire every few milliseconds. The longest pause between
// two of its firings while an operation runs, less the time the window's
// thread stood ready but waiting for a processor, is the time the window
// could not answer.
//
// The bound is generous on purpose. A frame is 16 ms; under the sanitizers
// Qt's own drawing of a full Diff tab or explorer runs several times slower.
// What the bound must catch is work that waits on git, a lock or a slow disk
// on the window's thread, and each of those is made to last at least twice
// the bound: a single slow git call there is four seconds, the whole Diff
// refresh six of them, a held lock or a slow read eight seconds. A machine
// running the whole suite at once may keep the window's thread from a
// processor for seconds; that wait is counted apart and left out. Work that
// cannot be slowed down at will (copying a large file, removing many) is
// judged against its own length instead: done on the window's thread, the
// longest pause is nearly all of it.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "agent/audit_log.hpp"
#include "agent/checkpoints.hpp"
#include "app/app.hpp"
#include "app/project.hpp"
#include "app/dialogs.hpp"
#include "app/explorer.hpp"
#include "app/jobs.hpp"
#include "app/run_tab.hpp"
#include "app/workflows_screen.hpp"
#include "base/fs.hpp"
#include "git/own_git.hpp"
#include "motion/project.hpp"
#include "platform/file_lock.hpp"
#include "process/background.hpp"
#include "process/process_registry.hpp"
#include "session/session_files.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"
#include "workflows/workflow_ops.hpp"
#include "workflows/workflows.hpp"
#include "ui/main_window.hpp"
#include "ui/transcript_view.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::CentralTab;
using orvek::desktop::ui::MainWindow;
using orvek::desktop::ui::TranscriptView;
namespace agent = orvek::agent;
namespace stdfs = std::filesystem;

namespace {

constexpr int kPatience = 120000;  // ms, for the operation to end
constexpr std::chrono::milliseconds kFrameBound{2000};
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 150;
constexpr int kSlowGitSeconds = 4;
// How long another session holds a state file, or a slow disk takes to
// answer a read.
constexpr std::chrono::seconds kSlow{8};
constexpr int kScenes = 20000;
constexpr int kManyWorkflows = 2000;
constexpr int kCreatedFiles = 20000;
constexpr int kChangedFiles = 1982;
// A conversation of 30 MB: this many requests, each with a command whose
// output the model read and the transcript shows, every twentieth output
// long.
constexpr int kExchanges = 1520;
constexpr std::uintmax_t kLargeConversation = 30'000'000;

using orvek::test::longest_pause;

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A long agent conversation as runs leave one: each request, the command
// it ran, that command's output (in the model's history and in the
// transcript) and a markdown reply with a code block.
orvek::protocol::AgentSession large_conversation() {
  namespace protocol = orvek::protocol;
  protocol::AgentSession stored;
  for (int i = 0; i < kExchanges; ++i) {
    const std::string n = std::to_string(i);
    const std::string ask = "Step " + n + ": look at module " + n + " and make its tests pass; keep its public names.";
    const std::string command = "pytest tests/test_" + n + ".py";
    std::string output = "exit code: 0\n--- stdout ---\n";
    const int lines = i % 20 == 0 ? 2000 : 40;
    for (int line = 0; line < lines; ++line) {
      output += "tests/test_" + n + ".py::case_" + std::to_string(line) + " PASSED   [checked 128 names in 3 ms]\n";
    }
    std::string reply = "## Module " + n + "\n\nThe **tests** of module " + n +
                        " pass now. What changed:\n\n- `parse()` keeps the order of its fields\n- `render()` "
                        "escapes *every* name it writes\n\n```python\n";
    for (int line = 0; line < 12; ++line) {
      reply += "def step_" + std::to_string(line) + "(x):\n    return x * " + std::to_string(line) + "\n";
    }
    reply += "```\n\nRun `" + command + "` to see it.";
    stored.messages.emplace_back(protocol::UserText{ask});
    stored.messages.emplace_back(protocol::AssistantTurn{
        "Running the tests of module " + n + ".",
        {protocol::ToolCall{"call_" + n, "run_command", orvek::JsonValue{{"command", command}}}}});
    stored.messages.emplace_back(protocol::ToolResults{{protocol::ToolResult{"call_" + n, "run_command", output}}});
    stored.messages.emplace_back(protocol::AssistantTurn{reply, {}});
    stored.transcript.push_back({"user", ask});
    stored.transcript.push_back({"assistant", "▶ " + command});
    stored.transcript.push_back({"assistant", std::move(output)});
    stored.transcript.push_back({"assistant", std::move(reply)});
  }
  return stored;
}

}  // namespace

class ResponsiveWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<orvek::test::TempDir> home_;
  std::unique_ptr<orvek::test::ModelServer> server_;
  std::unique_ptr<App> app_;
  std::unique_ptr<MainWindow> window_;
  QByteArray saved_path_;
  std::vector<std::thread> helpers_;  // other sessions and slow disks, joined at the end

  stdfs::path project() const { return home_->path() / "proj"; }
  template <class T>
  T* find(const char* name) const {
    return orvek::test::find_named<T>(*window_, name);
  }
  QPushButton* button_in(QWidget* parent, const char* text) const {
    for (auto* b : parent->findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(text)) return b;
    }
    qFatal("no button %s", text);
  }
  void click(const char* name) {
    auto* w = find<QAbstractButton>(name);
    QVERIFY2(w->isEnabled(), name);
    QTest::mouseClick(w, Qt::LeftButton);
  }
  // A committed project of many files with some of them changed since.
  void make_project(int changed) {
    for (int f = 0; f < kFolders; ++f) {
      for (int i = 0; i < kFilesPerFolder; ++i) {
        write(project() / ("pkg" + std::to_string(f)) / ("m" + std::to_string(i) + ".py"),
              "def f" + std::to_string(i) + "():\n    return " + std::to_string(i) + "\n");
      }
    }
    QVERIFY(agent::init_git_repository(project()).ok());
    QVERIFY(agent::commit_all(project(), "first").ok());
    for (int i = 0; i < changed; ++i) {
      write(project() / ("pkg" + std::to_string(i % kFolders)) / ("m" + std::to_string(i / kFolders) + ".py"),
            "def changed():\n    return " + std::to_string(i) + "\n");
    }
  }
  // From here on every git command first sleeps, but for the quick looks
  // that go before each of the program's own commands (where the repository
  // is, its configured filters and the index's entries) and the one look
  // for git's own programs: those never go alone, and sleeping in them too
  // only tripled each test's length.
  void slow_git() {
    const stdfs::path bin = home_->path() / "slow-bin";
    write(bin / "git",
          "#!/bin/sh\n"
          "case \" $* \" in\n"
          "  *' config -z --show-scope --name-only --get-regexp '*|*' ls-files -s -z '*|\\\n"
          "  *' rev-parse --path-format=absolute --absolute-git-dir --git-common-dir '*|*' --exec-path ') ;;\n"
          "  *) sleep " + std::to_string(kSlowGitSeconds) + " ;;\n"
          "esac\n"
          "exec /usr/bin/git \"$@\"\n");
    stdfs::permissions(bin / "git", stdfs::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + saved_path_);
    // The stand-in is a script, which the kernel rule our own git runs under
    // would not start; what is timed here is the window, not git.
    orvek::platform::testing::pretend_no_confinement(true);
    orvek::git::testing::find_git_again();
  }
  void open_window() {
    app_ = std::make_unique<App>(App::create(project()));
    app_->hooks.pick_folder = [](const std::string&) { return std::optional<stdfs::path>(); };
    app_->conversation.settings.providers["loopback"] = {.kind = orvek::config::ProviderKind::Anthropic,
                                           .base_url = server_->base_url(),
                                           .api_key = "sk-test",
                                           .model = "test-model"};
    app_->conversation.settings.active_provider = "loopback";
    app_->conversation.settings.ask_permission = false;
    orvek::desktop::open_project(*app_, project());
    window_ = std::make_unique<MainWindow>(*app_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(app_->project.file_tree.has_value() && !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Tree), kPatience);
  }
  void expect_quick(std::chrono::milliseconds pause, const char* what) {
    qInfo("%s: the window's longest pause was %lld ms", what, static_cast<long long>(pause.count()));
    QVERIFY2(pause < kFrameBound, qPrintable(QString("%1 kept the window from answering for %2 ms")
                                                 .arg(what)
                                                 .arg(pause.count())));
  }
  // For work of no set length: the window answered all along when its
  // longest pause is well short of the whole operation (`took`), or within
  // the bound when the operation was short anyway.
  void expect_answering(std::chrono::milliseconds pause, std::chrono::milliseconds took, const char* what) {
    qInfo("%s took %lld ms; the window's longest pause was %lld ms", what, static_cast<long long>(took.count()),
          static_cast<long long>(pause.count()));
    QVERIFY2(pause < std::max(kFrameBound, took / 3),
             qPrintable(QString("%1 kept the window from answering for %2 of its %3 ms")
                            .arg(what)
                            .arg(pause.count())
                            .arg(took.count())));
  }
  // Another session takes the conversation file of `mode` here and keeps
  // it for `hold`; returns once it has it.
  void hold_conversation(orvek::protocol::AgentMode mode, std::chrono::milliseconds hold) {
    std::promise<bool> taken;
    auto got = taken.get_future();
    const stdfs::path file = orvek::session::session_file_path(project(), mode);
    stdfs::create_directories(file.parent_path());
    helpers_.emplace_back([file, hold, taken = std::move(taken)]() mutable {
      auto lock = orvek::platform::lock_state_file(file);
      taken.set_value(lock.ok());
      std::this_thread::sleep_for(hold);
    });
    QVERIFY(got.get());
  }
  bool shows(const char* text) const {
    for (auto* label : window_->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == QString::fromUtf8(text)) return true;
    }
    return false;
  }
  // Another session takes the registry of started apps and keeps it for
  // `hold`; returns once it has it.
  void hold_app_registry(std::chrono::milliseconds hold) {
    std::promise<bool> taken;
    auto got = taken.get_future();
    helpers_.emplace_back([path = orvek::process::registry_path(project()), hold, taken = std::move(taken)]() mutable {
      auto lock = orvek::platform::lock_state_file(path);
      taken.set_value(lock.ok());
      std::this_thread::sleep_for(hold);
    });
    QVERIFY(got.get());
  }
  // A pipe no one ever writes, in place of a file the program reads: a
  // read that waited on it would never end.
  void pipe_in_place_of(const stdfs::path& path) {
    std::error_code ec;
    stdfs::remove(path, ec);
    QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
  }
  int visible_named(const char* name) const {
    int count = 0;
    for (auto* w : window_->findChildren<QWidget*>(name)) count += w->isVisible() ? 1 : 0;
    return count;
  }

 private slots:
  void init() {
    saved_path_ = qgetenv("PATH");
    home_ = std::make_unique<orvek::test::TempDir>();
    stdfs::create_directories(project());
    orvek::test::isolate_environment(QByteArray::fromStdString((home_->path() / "config").string()),
                                     QByteArray::fromStdString(home_->path().string()));
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) qputenv(name, "Tester");
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) qputenv(name, "t@example.invalid");
    server_ = std::make_unique<orvek::test::ModelServer>();
    // A slow file's reader may close the pipe before its text comes.
    std::signal(SIGPIPE, SIG_IGN);
  }

  void cleanup() {
    for (auto& helper : helpers_) helper.join();
    helpers_.clear();
    if (app_) {
      for (const auto& a : orvek::process::running_apps(project())) orvek::process::stop_app_tool(project(), a.pid);
    }
    qputenv("PATH", saved_path_);
    orvek::platform::testing::pretend_no_confinement(false);
    orvek::git::testing::find_git_again();
    window_.reset();
    app_.reset();
    server_.reset();
    home_.reset();
  }

  // Showing the Diff tab reads the changes; Keep commits them, through the
  // user's own pre-commit hook.
  void diffRefreshAndKeep() {
    make_project(100);
    write(project() / ".git/hooks/pre-commit", "#!/bin/sh\nsleep 1\n");
    stdfs::permissions(project() / ".git/hooks/pre-commit", stdfs::perms::owner_all);
    open_window();
    slow_git();

    expect_quick(longest_pause([&] { click("tab-diff"); },
                               [&] { return app_->review.diff_cache.has_value() && shows("100 file(s) changed"); }),
                 "Showing the Diff tab");

    expect_quick(longest_pause([&] { click("review-keep"); },
                               [&] {
                                 return app_->review.message == "Committed — changes kept." &&
                                        app_->review.diff_cache.has_value();
                               }),
                 "Keep");
    QVERIFY(shows("No uncommitted changes."));
  }

  // Revert all and a checkpoint's Restore rewrite the work tree.
  void revertAndRestore() {
    make_project(50);
    open_window();
    slow_git();
    QTest::mouseClick(find<QToolButton>("tab-diff"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(app_->review.diff_cache.has_value(), kPatience);

    click("review-revert");
    auto* revert = find<QDialog>("Revert all changes");
    QTRY_VERIFY_WITH_TIMEOUT(revert->isVisible(), kPatience);
    expect_quick(longest_pause([&] { QTest::mouseClick(button_in(revert, "Revert"), Qt::LeftButton); },
                               [&] {
                   return app_->review.message == "Reverted to the last commit." && app_->review.diff_cache.has_value() &&
                          !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Tree);
                 }),
                 "Revert all");

    write(project() / "pkg0" / "m0.py", "changed again\n");
    click("review-refresh");
    QTRY_VERIFY_WITH_TIMEOUT(app_->review.diff_cache.has_value() && !app_->review.checkpoints.empty(), kPatience);
    const std::string first = app_->review.checkpoints.back().hash;
    auto* toggle = find<QToolButton>("review-checkpoints");
    if (!toggle->isChecked()) QTest::mouseClick(toggle, Qt::LeftButton);
    auto* restore = find<QDialog>("Restore checkpoint");
    expect_quick(longest_pause([&] { click("checkpoint-restore"); }, [&] { return restore->isVisible(); }),
                 "Asking what a restore passes");
    expect_quick(longest_pause([&] { QTest::mouseClick(button_in(restore, "Restore"), Qt::LeftButton); },
                               [&] {
                   return app_->review.message == "Restored to " + first + "." && app_->review.diff_cache.has_value() &&
                          !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Tree);
                 }),
                 "Restore");
  }

  // An agent run writes files and makes more with a command: the tree is
  // reloaded and the new files are read while it goes.
  void aRunThatWritesFiles() {
    make_project(0);
    open_window();
    auto call = [](std::string id, std::string name, std::string args) {
      return orvek::test::ScriptedTurn::call(std::move(id), std::move(name), {std::move(args)});
    };
    // Large new files the created-files panel previews.
    server_->push(call("c1", "run_command",
                       R"({"command":"for i in $(seq 1 100); do head -c 500000 /dev/zero | tr '\\0' a > big$i.txt; done"})"));
    for (int i = 0; i < 6; ++i) {
      server_->push(call("w" + std::to_string(i), "write_file",
                         R"({"path":"new/w)" + std::to_string(i) + R"(.py","contents":"x = 1\n"})"));
    }
    for (int i = 0; i < 4; ++i) server_->push(orvek::test::ScriptedTurn::say("Done."));
    app_->conversation.agent_mode = true;
    app_->conversation.composer_text = "write the files";
    app_->layout.screen = orvek::desktop::Screen::Chat;
    window_->show_state();
    auto* box = find<QPlainTextEdit>("composer");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(app_->conversation.busy);
    expect_quick(longest_pause([] {}, [&] { return !app_->conversation.busy && !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::RunTree); }), "A run that writes files");
    QVERIFY2(app_->project.status == "Agent finished — review changes in the Diff tab.",
             (app_->project.status + " / " + app_->conversation.chat_notice).c_str());
    std::size_t big = 0;
    for (const auto& f : app_->conversation.created_files) big += f.path.starts_with("big") ? 1 : 0;
    QCOMPARE(big, std::size_t{100});
  }

  // The Run tab while another session holds the registry of started apps,
  // and while an app's log is a pipe that never answers: showing the tab,
  // Refresh, Logs and Start all wait off the window's thread, and none waits
  // on the pipe.
  void theRunTabWhileTheRegistryIsHeldAndALogIsSlow() {
    write(project() / "package.json", "{}\n");
    open_window();
    const std::string first = "echo 'serving on http://localhost:4612/'; sleep 60";
    const std::string started = orvek::process::start_background(project(), first, false);
    QVERIFY2(started.starts_with("started"), started.c_str());
    const stdfs::path log = orvek::process::running_apps(project()).at(0).log;
    QTRY_VERIFY_WITH_TIMEOUT(orvek::fs::read_file(log).value_or("").find("serving on") != std::string::npos,
                             kPatience);

    hold_app_registry(kSlow);
    expect_quick(longest_pause([&] { click("tab-run"); }, [&] { return shows("Running apps (1)"); }),
                 "Showing the Run tab");
    QCOMPARE(find<QLineEdit>("run-command")->text(), QString("npm run dev"));
    QTRY_COMPARE_WITH_TIMEOUT(find<QLineEdit>("run-preview")->text(), QString("http://localhost:4612/"), kPatience);

    pipe_in_place_of(log);
    bool refreshed = false;
    expect_quick(longest_pause(
                     [&] {
                       click("run-refresh");
                       refreshed = true;
                     },
                     [&] { return refreshed && !orvek::desktop::run_tab_busy(*app_); }),
                 "Refresh");
    QVERIFY(shows("Running apps (1)"));

    const std::uint32_t pid = app_->run_tab.running_apps.at(0).pid;
    const std::string heading = "Logs — pid " + std::to_string(pid);
    expect_quick(longest_pause([&] { click("run-app-logs"); }, [&] { return shows(heading.c_str()); }), "Logs");
    QVERIFY(find<QPlainTextEdit>("run-log")->isVisible());

    auto* command = find<QLineEdit>("run-command");
    command->clear();
    QTest::keyClicks(command, "sleep 61");
    hold_app_registry(kSlow);
    expect_quick(longest_pause([&] { click("run-start"); }, [&] { return shows("Running apps (2)"); }), "Start");
    QVERIFY(find<QLabel>("run-message")->text().startsWith("started (pid "));
  }

  // New project makes its folder a repository with a slow git.
  void aNewProjectWithASlowGit() {
    open_window();
    slow_git();
    click("new-project");
    auto* parent = find<QLineEdit>("new-project-parent");
    QTRY_VERIFY_WITH_TIMEOUT(parent->isVisible(), kPatience);
    parent->clear();
    QTest::keyClicks(parent, QString::fromStdString((home_->path() / "made").string()));
    QTest::keyClicks(find<QLineEdit>("new-project-name"), "demo");
    const std::string made = (home_->path() / "made" / "demo").string();
    expect_quick(longest_pause([&] { click("new-project-create"); }, [&] { return !parent->isVisible(); }),
                 "Creating a project");
    QCOMPARE(app_->project.status, "Created " + made + " (git initialized).");
    QVERIFY(stdfs::exists(stdfs::path(made) / ".git"));
  }

  // The audit log, and a pipe that never answers in its place: the log is
  // read off the window's thread, and the pipe is not waited on (it is
  // moved aside unread).
  void theAuditLogAndAPipeInItsPlace() {
    open_window();
    const std::string entry = "2026-01-01 00:00:00Z  RUN  write the files\n";
    const stdfs::path log = agent::audit_log_path(project());
    stdfs::create_directories(log.parent_path());
    write(log, entry);
    expect_quick(longest_pause([&] { click("audit"); },
                               [&] { return find<QPlainTextEdit>("output")->toPlainText() == QString::fromStdString(entry); }),
                 "Showing the audit log");
    QCOMPARE(app_->layout.central_tab, CentralTab::Output);

    pipe_in_place_of(log);
    expect_quick(longest_pause([&] { click("audit"); },
                               [&] {
                                 return find<QPlainTextEdit>("output")->toPlainText() ==
                                        QString::fromUtf8(orvek::desktop::kNoAuditLog);
                               }),
                 "Showing the audit log when a pipe is in its place");
    QVERIFY(!stdfs::exists(stdfs::symlink_status(log)));
  }

  // A Motion project of 20,000 scenes, as the model can write one: the
  // Motion screen opens with its first scenes, and more follow as the list
  // scrolls, while the window answers throughout.
  void aMotionProjectOfManyScenes() {
    orvek::motion::MotionProject video;
    video.project.title = "Many scenes";
    video.project.width = 1080;
    video.project.height = 1920;
    video.project.fps = 30;
    for (int i = 1; i <= kScenes; ++i) {
      orvek::motion::Scene scene;
      scene.id = "s" + std::to_string(i);
      scene.name = "Scene " + std::to_string(i);
      scene.duration = 2.5f;
      scene.narration = "What scene " + std::to_string(i) + " tells while its title stands.";
      orvek::motion::Element title;
      title.id = "title";
      title.type = "title";
      title.position = orvek::motion::Point{120, 300};
      title.size = orvek::motion::Size{840, 200};
      title.properties["content"] = orvek::JsonValue("Scene " + std::to_string(i));
      scene.elements.push_back(std::move(title));
      video.scenes.push_back(std::move(scene));
    }
    QVERIFY(orvek::motion::save_motion_project(project(), video).ok());
    open_window();

    expect_quick(longest_pause([&] { click("motion"); }, [&] { return shows("Scene 1"); }),
                 "Opening the Motion screen");
    QVERIFY(shows("Scenes (20000) · 50000.0s total"));
    const int first = visible_named("motion-scene");
    QVERIFY(first > 0);

    auto* bar = find<QScrollArea>("motion-scroll")->verticalScrollBar();
    expect_quick(longest_pause([&] { bar->setValue(bar->maximum()); },
                               [&] { return visible_named("motion-scene") > first; }),
                 "Scrolling the scenes");

    // The model writes the project again while it is shown.
    video.scenes[0].name = "The opening";
    QVERIFY(orvek::motion::save_motion_project(project(), video).ok());
    expect_quick(longest_pause([] {}, [&] { return shows("The opening"); }), "Reading the project again");
    QVERIFY(visible_named("motion-scene") > first);  // the list keeps its place
  }

  // The Work screen and back while another session holds the conversation
  // file: the saves wait for it off the window's thread.
  void aScreenChangeWhileAnotherSessionHoldsTheConversation() {
    make_project(0);
    open_window();
    app_->work.folder = (home_->path() / "work").string();
    stdfs::create_directories(app_->work.folder);
    app_->conversation.transcript = {{"user", "said before"}};
    hold_conversation(orvek::protocol::AgentMode::Ziru, kSlow);
    expect_quick(longest_pause([&] { click("work"); }, [&] { return app_->layout.screen == orvek::desktop::Screen::Work; }),
                 "Going to the Work screen");
    expect_quick(longest_pause([&] { click("back"); }, [&] { return app_->layout.screen == orvek::desktop::Screen::Ziru; }),
                 "Coming back");
    QCOMPARE(app_->conversation.transcript.size(), std::size_t{1});
    QTRY_VERIFY_WITH_TIMEOUT(!app_->jobs.save_rx, kPatience);
    QCOMPARE(orvek::session::load_session(project(), orvek::protocol::AgentMode::Ziru).transcript.size(), std::size_t{1});
  }

  // Duplicate copies a large file.
  void aLargeDuplicate() {
    make_project(0);
    // Sparse: quick to make, and still 300 MB to read and write for the copy.
    std::ofstream(project() / "big.bin", std::ios::binary) << 'x';
    stdfs::resize_file(project() / "big.bin", std::uintmax_t{300} << 20);
    open_window();
    auto started = std::chrono::steady_clock::now();
    const auto duplicate = longest_pause([&] { orvek::desktop::duplicate_file(*app_, project() / "big.bin"); },
                                         [&] { return !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::FileOp) && stdfs::exists(project() / "big copy.bin"); });
    expect_answering(duplicate,
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started),
                     "Duplicating a 300 MB file");
    QCOMPARE(stdfs::file_size(project() / "big copy.bin"), stdfs::file_size(project() / "big.bin"));
  }

  // A project whose stored conversation lists the 20,000 files its run
  // created: opening it again reads them off the window's thread, and the
  // Chat screen lists them all.
  void reopeningAProjectWhoseRunCreatedManyFiles() {
    open_window();
    orvek::protocol::AgentSession stored;
    stored.transcript = {{"user", "make the files"}, {"assistant", "Done."}};
    for (int i = 0; i < kCreatedFiles; ++i) {
      const std::string rel = "made/f" + std::to_string(i) + ".txt";
      write(project() / rel, "file " + std::to_string(i) + "\n");
      stored.created_files.push_back(rel);
    }
    QVERIFY(orvek::session::save_session(project(), orvek::protocol::AgentMode::Ziru, stored).ok());
    const stdfs::path other = home_->path() / "other";
    stdfs::create_directories(other);
    stdfs::path pick = other;
    app_->hooks.pick_folder = [&pick](const std::string&) { return std::optional<stdfs::path>(pick); };
    click("open-folder");
    QTRY_VERIFY_WITH_TIMEOUT(app_->project.opened == other.string() && !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Tree), kPatience);
    QVERIFY(app_->conversation.created_files.empty());
    pick = project();

    expect_quick(longest_pause([&] { click("open-folder"); },
                               [&] { return app_->conversation.created_files.size() == std::size_t{kCreatedFiles}; }),
                 "Reopening a project whose run created 20,000 files");
    QCOMPARE(app_->conversation.transcript.size(), std::size_t{2});
    QCOMPARE(app_->conversation.created_files.back().contents, std::string("file 19999\n"));

    expect_quick(longest_pause(
                     [&] {
                       app_->layout.screen = orvek::desktop::Screen::Chat;
                       window_->show_state();
                     },
                     [&] { return shows("Files created (20000)"); }),
                 "Showing the 20,000 created files");
  }

  // Opening a project and showing the Work screen take up the stored
  // conversation of that folder and screen: read off the window's thread,
  // here one of 30 MB, which takes seconds to read and parse. (A stored
  // file that is not a regular file, a pipe say, is not read at all: it is
  // moved aside.)
  void takingUpALargeConversation() {
    open_window();
    const stdfs::path other = home_->path() / "other";
    const stdfs::path work = home_->path() / "work";
    const orvek::protocol::AgentSession stored = large_conversation();
    struct Case {
      const char* what;
      stdfs::path folder;
      orvek::protocol::AgentMode mode;
      std::function<void()> act;
      std::function<bool()> there;
    };
    const Case cases[] = {
        {"Opening a project whose conversation is 30 MB", other, orvek::protocol::AgentMode::Ziru,
         [&] {
           app_->hooks.pick_folder = [other](const std::string&) { return std::optional<stdfs::path>(other); };
           click("open-folder");
         },
         [&] { return app_->project.opened == other.string(); }},
        {"Showing the Work screen whose conversation is 30 MB", work, orvek::protocol::AgentMode::Work,
         [&] {
           app_->work.folder = work.string();
           click("work");
         },
         [&] { return app_->layout.screen == orvek::desktop::Screen::Work; }},
    };
    for (const Case& c : cases) {
      QVERIFY(orvek::session::save_session(c.folder, c.mode, stored).ok());
      expect_quick(longest_pause(c.act,
                                 [&] {
                                   return c.there() && app_->conversation.transcript.size() == stored.transcript.size() &&
                                          !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Conversation);
                                 }),
                   c.what);
      QVERIFY(app_->conversation.transcript.at(0).content == stored.transcript.at(0).content);
      QVERIFY(app_->conversation.transcript.back().content == stored.transcript.back().content);
    }
  }

  // A project whose stored conversation is 30 MB: opening it reads the
  // file and shows its latest messages, and the earlier ones follow on
  // request; leaving it stores the conversation again. The window answers
  // throughout, and what is stored is what was read.
  void aThirtyMegabyteConversation() {
    const orvek::protocol::AgentSession stored = large_conversation();
    const stdfs::path big = home_->path() / "big";
    write(big / "notes.md", "one\n");
    orvek::protocol::AgentSession with_files = stored;
    with_files.created_files = {"notes.md"};
    QVERIFY(orvek::session::save_session(big, orvek::protocol::AgentMode::Ziru, with_files).ok());
    const stdfs::path file = orvek::session::session_file_path(big, orvek::protocol::AgentMode::Ziru);
    QVERIFY2(stdfs::file_size(file) >= kLargeConversation, qPrintable(QString::number(stdfs::file_size(file))));
    open_window();
    const stdfs::path other = home_->path() / "other";
    stdfs::create_directories(other);
    stdfs::path pick = big;
    app_->hooks.pick_folder = [&pick](const std::string&) { return std::optional<stdfs::path>(pick); };
    // The last reply, rendered in the transcript shown.
    const std::size_t last = stored.transcript.size() - 1;
    const auto views = window_->findChildren<TranscriptView*>();
    auto shows_last = [&] {
      return std::any_of(views.begin(), views.end(),
                         [&](TranscriptView* v) { return v->isVisible() && v->reply_document(last) != nullptr; });
    };

    expect_quick(longest_pause([&] { click("open-folder"); },
                               [&] {
                                 return app_->project.opened == big.string() &&
                                        !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Conversation) &&
                                        app_->conversation.transcript.size() == stored.transcript.size() && shows_last();
                               }),
                 "Opening a project whose conversation is 30 MB");
    QCOMPARE(app_->conversation.messages.size(), stored.messages.size());

    expect_quick(longest_pause([&] { QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton); },
                               [&] { return app_->layout.screen == orvek::desktop::Screen::Chat && shows_last(); }),
                 "Showing the 30 MB conversation on the Chat screen");
    auto* chat = window_->findChild<QWidget*>("chat-screen");
    auto* earlier = chat->findChild<QPushButton*>("transcript-earlier");
    QVERIFY(earlier && earlier->isVisible());
    auto* transcript = chat->findChild<TranscriptView*>();
    const int built = transcript->findChildren<QWidget*>("reply-entry").size();
    expect_quick(longest_pause([&] { QTest::mouseClick(earlier, Qt::LeftButton); },
                               [&] { return transcript->findChildren<QWidget*>("reply-entry").size() > built; }),
                 "Showing earlier messages of the 30 MB conversation");
    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, orvek::desktop::Screen::Ziru);
    // One more reply came in before the project is left: the file written
    // then holds it after everything read.
    with_files.transcript.push_back({"assistant", "One more thing: the **last** reply."});
    app_->conversation.transcript.push_back(with_files.transcript.back());
    window_->show_state();

    pick = other;
    expect_quick(longest_pause([&] { click("open-folder"); },
                               [&] {
                                 return app_->project.opened == other.string() && app_->conversation.transcript.empty() &&
                                        !shows_last() && !app_->jobs.save_rx && app_->jobs.saves.empty();
                               }),
                 "Leaving a project whose conversation is 30 MB");
    QCOMPARE(app_->project.status.find("Could not save"), std::string::npos);
    const orvek::protocol::AgentSession again = orvek::session::load_session(big, orvek::protocol::AgentMode::Ziru);
    QCOMPARE(again.transcript.size(), with_files.transcript.size());
    QCOMPARE(again.messages.size(), stored.messages.size());
    QVERIFY(again == with_files);
  }

  // The first showing of the Diff tab for 1,982 changed files of twenty
  // changed lines each: the list and the diff are laid out a page at a time.
  void theFirstDiffOfThousandsOfChangedFiles() {
    make_project(0);
    std::string body;
    for (int line = 0; line < 20; ++line) body += "changed_" + std::to_string(line) + " = " + std::to_string(line) + "\n";
    for (int i = 0; i < kChangedFiles; ++i) {
      write(project() / ("pkg" + std::to_string(i % kFolders)) / ("m" + std::to_string(i / kFolders) + ".py"), body);
    }
    open_window();
    expect_quick(longest_pause([&] { click("tab-diff"); },
                               [&] { return app_->review.diff_cache.has_value() && shows("1982 file(s) changed"); }),
                 "The first Diff of 1,982 changed files");
    auto* diff = find<QTextEdit>("review-diff");
    auto* more = find<QPushButton>("review-more");
    const int first = diff->document()->blockCount();
    QVERIFY(more->isVisible());
    QVERIFY2(diff->toPlainText().contains(" M pkg0/m0.py  +20"), qPrintable(diff->toPlainText().left(200)));
    expect_quick(longest_pause([&] { QTest::mouseClick(more, Qt::LeftButton); },
                               [&] { return diff->document()->blockCount() > first; }),
                 "The next page of the diff");
    // Every line comes on request, the last file's last changed line too.
    while (more->isVisible()) QTest::mouseClick(more, Qt::LeftButton);
    const QString all = diff->toPlainText();
    QCOMPARE(all.count("diff --git "), qsizetype{kChangedFiles});
    QVERIFY(!all.contains("\n\n"));  // the pages join without a gap
    QVERIFY(all.mid(all.lastIndexOf("diff --git ")).contains("pkg9/m98.py"));
    QVERIFY2(all.trimmed().endsWith("+changed_19 = 19"), qPrintable(all.right(100)));
  }

  // Delete removes a folder of 20,000 files; the tree that follows reads
  // what is left.
  void aLargeDelete() {
    make_project(0);
    const stdfs::path many = project() / "many";
    stdfs::create_directories(many);
    for (int i = 0; i < kScenes; ++i) std::ofstream(many / ("f" + std::to_string(i) + ".txt")) << i;
    open_window();
    app_->project.delete_target = many.string();
    auto started = std::chrono::steady_clock::now();
    const auto removed = longest_pause([&] { orvek::desktop::delete_confirm(*app_); }, [&] {
      return !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::FileOp) &&
             !orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Tree) &&
             app_->project.file_tree.has_value() &&
             std::none_of(app_->project.file_tree->children.begin(), app_->project.file_tree->children.end(),
                          [](const auto& child) { return child.name == "many"; });
    });
    expect_answering(removed,
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started),
                     "Deleting a folder of 20,000 files");
    QVERIFY(!stdfs::exists(many));
    QCOMPARE(app_->project.status, "Deleted " + many.string() + ".");
  }

  // Opening a folder of 50,000 entries in the explorer: its entries are
  // read off the window's thread and only the first of them get rows, so
  // the window answers until they show.
  void aFolderOfFiftyThousandEntries() {
    constexpr int kEntries = 50000;
    stdfs::create_directories(project() / "big");
    for (int i = 0; i < kEntries; ++i) std::ofstream(project() / "big" / ("f" + std::to_string(i) + ".txt"));
    open_window();
    // The explorer of the screen shown (the chat screen has one of its own).
    QTreeWidget* tree = nullptr;
    auto top_row = [&]() -> QTreeWidgetItem* {
      for (auto* shown : window_->findChildren<QTreeWidget*>("explorer-tree")) {
        if (!shown->isVisible()) continue;
        tree = shown;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
          if (tree->topLevelItem(i)->text(0) == QString::fromUtf8("📁 big")) return tree->topLevelItem(i);
        }
      }
      return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(top_row(), kPatience);
    QTreeWidgetItem* big = top_row();
    const QPoint at = tree->visualItemRect(big).center();
    // Its first entries show, then one row counting the rest.
    constexpr int kRows = static_cast<int>(orvek::desktop::kFolderRowsShown) + 1;
    expect_quick(longest_pause([&] { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at); },
                               [&] { return big->isExpanded() && big->childCount() == kRows; }),
                 "Opening a folder of 50,000 entries");
    QCOMPARE(big->child(kRows - 1)->text(0),
             QString::fromStdString(orvek::desktop::more_entries_row(kEntries - orvek::desktop::kFolderRowsShown)));
  }

  // A workflows file of thousands: the Workflows screen opens and turns its
  // pages while the window answers, and so does the import of such a file,
  // whose question keeps its buttons on the screen.
  void theWorkflowsScreenWithThousandsOfWorkflows() {
    std::vector<orvek::workflows::Workflow> many;
    for (int i = 0; i < kManyWorkflows; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "w%04d", i);
      many.push_back({.id = id,
                      .name = "Workflow " + std::to_string(i),
                      .description = "Shared recipe number " + std::to_string(i) + " for the whole team.",
                      .prompt = "Look at {path} and " + std::string(200, 'x') + " then report on {topic}.",
                      .params = {"path", "topic"},
                      .resources = {}});
    }
    QVERIFY(orvek::workflows::workflows_to_toml(orvek::workflows::workflows_file_path(), many).ok());
    const stdfs::path shared = home_->path() / "shared.toml";
    QVERIFY(orvek::workflows::workflows_to_toml(shared, many).ok());
    open_window();
    app_->hooks.pick_open_file = [shared](const orvek::desktop::FileChoice&) { return std::optional<stdfs::path>(shared); };
    auto card_shown = [&](const char* id) {
      auto* card = window_->findChild<QWidget*>(QString("workflow-card-") + id);
      return card && card->isVisible();
    };

    expect_quick(longest_pause([&] { click("workflows"); }, [&] { return card_shown("w0000"); }),
                 "Opening the Workflows screen");
    // The last card of the second page.
    const std::string later = app_->workflows.list.at(2 * orvek::desktop::kWorkflowsPerPage - 1).id;
    expect_quick(longest_pause([&] { click("workflows-next"); }, [&] { return card_shown(later.c_str()); }),
                 "The next page of workflows");
    QTRY_VERIFY(!card_shown("w0000"));

    // The import reads and parses the chosen file of 2,000, and its
    // question keeps its buttons on the screen.
    auto* ask = find<QDialog>("Import workflows");
    expect_quick(longest_pause([&] { click("workflows-import"); }, [&] { return ask->isVisible(); }),
                 "Reading a workflows file to import");
    const QRect room = ask->screen()->availableGeometry();
    for (auto* b : ask->findChildren<QPushButton*>()) {
      const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
      QVERIFY2(room.contains(at), qPrintable(b->text()));
    }
    QTest::mouseClick(button_in(ask, "Cancel"), Qt::LeftButton);
    QTRY_VERIFY(!ask->isVisible());
  }
};

QTEST_MAIN(ResponsiveWindowTest)
#include "responsive_window_test.moc"
