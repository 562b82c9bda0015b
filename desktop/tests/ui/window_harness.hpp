#pragma once
// What the desktop window tests share: a throw-away home, the App and its
// window, and ways to find widgets by name and wait for background jobs.
#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/job_runner.hpp"
#include "ui/main_window.hpp"

namespace orvek::test {

inline void write_file(const QString& path, const char* text) {
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
  std::ofstream(path.toStdString()) << text;
}

// The settings under `config`, the user's folder at `home` when one is
// given, and none of the developer shortcuts the machine's environment holds.
inline void isolate_environment(const QByteArray& config, const QByteArray& home = {}) {
  qputenv("XDG_CONFIG_HOME", config);
  if (!home.isEmpty()) qputenv("HOME", home);
  qunsetenv("APPDATA");
  qunsetenv("ORVEK_DEV_ATTACH");
  qunsetenv("ORVEK_DEV_OPEN");
}

// How long this thread has waited, runnable, for a processor (Linux's
// scheduler statistics), in nanoseconds; 0 where the kernel does not keep them.
inline long long time_waiting_for_a_processor() {
  std::ifstream in("/proc/thread-self/schedstat");
  long long on_cpu = 0;
  long long waiting = 0;
  if (!(in >> on_cpu >> waiting)) return 0;
  return waiting;
}

// How long the window could not answer: the longest pause between two
// firings of a 5 ms timer from just before `act` (run by the event loop, as
// a user's click or key would be) until `until` holds or `patience` is over.
// The time the window's thread spent ready but waiting for a processor is
// left out of each pause: on a machine running the whole suite at once that
// wait is the scheduler's, not the window's, and it is what made a bound
// here flaky. What stays is the thread's own work and its waits on git, a
// lock, a process or a disk, which is what these tests are after.
inline std::chrono::milliseconds longest_pause(const std::function<void()>& act, const std::function<bool()>& until,
                                               std::chrono::milliseconds patience = std::chrono::minutes(2)) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  long long last_waiting = time_waiting_for_a_processor();
  qint64 longest = 0;
  auto pause_since_last = [&] {
    const qint64 now = clock.nsecsElapsed();
    const long long waiting = time_waiting_for_a_processor();
    const qint64 own = (now - last) - std::max(0LL, waiting - last_waiting);
    longest = std::max(longest, own);
    last = now;
    last_waiting = waiting;
  };
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, pause_since_last);
  tick.start();
  QTimer::singleShot(10, act);
  QTest::qWait(20);
  while (!until() && clock.elapsed() < patience.count()) QTest::qWait(5);
  tick.stop();
  pause_since_last();
  return std::chrono::milliseconds(longest / 1000000);
}

// Whether walking down the accessibility tree from `root` reaches `target`.
inline bool accessibly_reachable(QWidget* root, QObject* target) {
  std::vector<QAccessibleInterface*> todo{QAccessible::queryAccessibleInterface(root)};
  for (std::size_t seen = 0; !todo.empty() && seen < 20000; ++seen) {
    QAccessibleInterface* a = todo.back();
    todo.pop_back();
    if (!a) continue;
    if (a->object() == target) return true;
    for (int i = 0; i < a->childCount(); ++i) todo.push_back(a->child(i));
  }
  return false;
}

// Clicks `button`, whose handler builds the row holding it again, and says
// whether the button and `row` were still there for the click's later
// handlers, as Qt needs them to be: a widget deleted inside its own signal
// ends the signal there and leaves Qt to use freed memory. Once the window
// is idle both are gone.
inline bool outlives_its_click(QAbstractButton* button, QWidget* row) {
  QPointer<QAbstractButton> held(button);
  QPointer<QWidget> held_row(row);
  bool later_ran = false, alive = false;
  // Connected after the window's own handler, so it runs after it.
  const auto later = QObject::connect(button, &QAbstractButton::clicked, [&] {
    later_ran = true;
    alive = held && held_row;
  });
  QTest::mouseClick(button, Qt::LeftButton);
  if (held) QObject::disconnect(later);
  if (!later_ran || !alive) return false;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return !held && !held_row;
}

// Lets the window take in what is queued: rows laid out, those let go deleted.
inline void let_the_window_idle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Clicks `button` twice at its centre, the second click as soon after the
// first as a double click's second (by the events' own clock), with the
// window idle between them, as a removal's rows are built again and laid
// out before the user's second click arrives. Says what lay under the
// pointer for the second click (its object name, and its text when it is
// a button): a test checks that the next row moved there, or the second
// click had nothing to land on.
inline QString click_twice_quickly(QWidget& window, QAbstractButton* button) {
  QPointer<QAbstractButton> target(button);
  let_the_window_idle();  // the rows laid out where the user sees them
  if (!target) return "the button went before its click";
  const QPoint at = button->mapTo(&window, button->rect().center());
  QWindow* handle = window.windowHandle();
  QTest::mouseClick(handle, Qt::LeftButton, {}, at);
  let_the_window_idle();
  QString under;
  if (QWidget* w = window.childAt(at)) {
    under = w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) under += " " + b->text();
  }
  // The test clock moves a double click's interval on after each click, so
  // that separate clicks never pair; these two are meant to.
  QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval - 60;
  QTest::mouseClick(handle, Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  return under;
}

template <class T>
T* find_named(const QWidget& root, const char* name) {
  T* w = root.findChild<T*>(name);
  if (!w) qFatal("no widget named %s", name);
  return w;
}

class WindowHarness {
 protected:
  QTemporaryDir home_;
  std::unique_ptr<desktop::App> app_;
  std::unique_ptr<desktop::ui::MainWindow> window_;

  QString dir(const QString& rel) const { return home_.filePath(rel); }
  template <class T>
  T* find(const char* name) const {
    return find_named<T>(*window_, name);
  }
  // A new App on the folder "proj" (no folder picker answers) and its window,
  // shown; `prepare` sets the App up before the window is made.
  void open_window(const std::function<void(desktop::App&)>& prepare = {}) {
    QDir().mkpath(dir("proj"));
    app_ = std::make_unique<desktop::App>(desktop::App::create(std::filesystem::path(dir("proj").toStdString())));
    app_->hooks.pick_folder = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    if (prepare) prepare(*app_);
    window_ = std::make_unique<desktop::ui::MainWindow>(*app_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), 60000));
  }
  // Types `folder` into the project field and loads it, tree and all.
  void open_project(const QString& folder) {
    QDir().mkpath(folder);
    auto* field = find<QLineEdit>("project-path");
    field->clear();
    QTest::keyClicks(field, folder);
    QTest::mouseClick(find<QPushButton>("load"), Qt::LeftButton);
    settle();
    window_->show_state();
  }
  QString status() const { return find<QLabel>("status")->text(); }
  // Waits for the background jobs an action started (a tree reload, a
  // report, the Diff tab's git work, a side action) and what they started.
  void settle() {
    QTRY_VERIFY_WITH_TIMEOUT(
        orvek::desktop::jobs_idle(*app_) && !app_->usage.rx && app_->project.folder_reads.empty(), 120000);
  }
};

}  // namespace orvek::test
