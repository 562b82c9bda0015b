#pragma once
// What the desktop window tests share: a throw-away home, the App and its
// window, and ways to find widgets by name and wait for background jobs.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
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
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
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
  // Waits for the background job an action started (a tree reload, a report).
  void settle() { QTRY_VERIFY_WITH_TIMEOUT(!app_->job_rx.has_value(), 120000); }
};

}  // namespace orvek::test
