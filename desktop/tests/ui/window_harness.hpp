#pragma once
// What the desktop window tests share: a throw-away home, the App and its
// window, and ways to find widgets by name and wait for background jobs.
#include <QDir>
#include <QLabel>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/app.hpp"
#include "ui/main_window.hpp"

namespace orvek::test {

inline void write_file(const QString& path, const char* text) {
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
  std::ofstream(path.toStdString()) << text;
}

class WindowHarness {
 protected:
  QTemporaryDir home_;
  std::unique_ptr<desktop::App> app_;
  std::unique_ptr<desktop::ui::MainWindow> window_;

  QString dir(const QString& rel) const { return home_.filePath(rel); }
  template <class T>
  T* find(const char* name) const {
    T* w = window_->findChild<T*>(name);
    if (!w) qFatal("no widget named %s", name);
    return w;
  }
  QString status() const { return find<QLabel>("status")->text(); }
  // The settings folder inside the throw-away home, and none of the
  // variables that would open or attach files at start.
  void use_private_settings() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", dir("config").toUtf8());
    qunsetenv("APPDATA");
    qunsetenv("ORVEK_DEV_ATTACH");
    qunsetenv("ORVEK_DEV_OPEN");
  }
  // A window over a new App for the folder "proj" of the home, shown; its
  // folder picker answers Cancel.
  void open_window() {
    QDir().mkpath(dir("proj"));
    app_ = std::make_unique<desktop::App>(desktop::App::create(std::filesystem::path(dir("proj").toStdString())));
    app_->hooks.pick_folder = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    window_ = std::make_unique<desktop::ui::MainWindow>(*app_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  // Waits for the background job an action started (a tree reload, a report).
  void settle() { QTRY_VERIFY_WITH_TIMEOUT(!app_->job_rx.has_value(), 120000); }
};

}  // namespace orvek::test
