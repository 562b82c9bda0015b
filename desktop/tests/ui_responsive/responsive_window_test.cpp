// The window keeps answering while git, a process or a tree walk works: a
// project of many files, a git that takes a second for every command, and a
// timer that should fire every few milliseconds. The longest pause between
// two of its firings while an operation runs is the time the window could
// not answer.
//
// The bound is generous on purpose. A frame is 16 ms; under the sanitizers
// Qt's own drawing of a full Diff tab or explorer runs several times slower,
// and a loaded two-core machine may not schedule the window's thread for a
// while. What the bound must catch is work that waits on git or walks the
// project on the window's thread: a single slow git call there is a second,
// the whole Diff refresh six of them.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "agent/checkpoints.hpp"
#include "app/app.hpp"
#include "app/project.hpp"
#include "support/model_server.hpp"
#include "support/temp_dir.hpp"
#include "ui/main_window.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::CentralTab;
using orvek::desktop::ui::MainWindow;
namespace agent = orvek::agent;
namespace stdfs = std::filesystem;

namespace {

constexpr int kPatience = 120000;  // ms, for the operation to end
constexpr std::chrono::milliseconds kFrameBound{400};
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 150;
constexpr int kSlowGitSeconds = 1;

using orvek::test::longest_pause;

void write(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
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
  // From here on every git command first sleeps.
  void slow_git() {
    const stdfs::path bin = home_->path() / "slow-bin";
    write(bin / "git", "#!/bin/sh\nsleep " + std::to_string(kSlowGitSeconds) + "\nexec /usr/bin/git \"$@\"\n");
    stdfs::permissions(bin / "git", stdfs::perms::owner_all);
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + saved_path_);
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
    QTRY_VERIFY_WITH_TIMEOUT(app_->project.file_tree.has_value() && !app_->jobs.main_rx, kPatience);
  }
  void expect_quick(std::chrono::milliseconds pause, const char* what) {
    qInfo("%s: the window's longest pause was %lld ms", what, static_cast<long long>(pause.count()));
    QVERIFY2(pause < kFrameBound, qPrintable(QString("%1 kept the window from answering for %2 ms")
                                                 .arg(what)
                                                 .arg(pause.count())));
  }
  bool shows(const char* text) const {
    for (auto* label : window_->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == QString::fromUtf8(text)) return true;
    }
    return false;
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
  }

  void cleanup() {
    qputenv("PATH", saved_path_);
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
                          !app_->jobs.main_rx;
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
                          !app_->jobs.main_rx;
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
    expect_quick(longest_pause([] {}, [&] { return !app_->conversation.busy && !app_->project.run_tree_rx; }), "A run that writes files");
    QVERIFY2(app_->project.status == "Agent finished — review changes in the Diff tab.",
             (app_->project.status + " / " + app_->conversation.chat_notice).c_str());
    std::size_t big = 0;
    for (const auto& f : app_->conversation.created_files) big += f.path.starts_with("big") ? 1 : 0;
    QCOMPARE(big, std::size_t{100});
  }
};

QTEST_MAIN(ResponsiveWindowTest)
#include "responsive_window_test.moc"
