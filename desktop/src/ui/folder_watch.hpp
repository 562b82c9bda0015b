#pragma once
// When a screen panel should read its files again: when it is shown, when
// the folder it shows changes, when a run reports files, and when the file
// system says something it watches changed. Between those it keeps what it
// read, so the window's many repaints never touch the disk.
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>

namespace orvek::desktop::ui {

class FolderWatch : public QObject {
  Q_OBJECT
 public:
  // `changed` runs (on the window's thread) when a watched path changes.
  FolderWatch(std::function<void()> changed, QObject* parent);
  // Whether the panel must read again for `key` (its folder and the run's
  // file count); true once after `mark_stale` or a change on disk.
  bool needs_refresh(const std::string& key);
  void mark_stale() { stale_ = true; }
  // Watches these paths (those that exist), replacing the earlier ones.
  void watch(const QStringList& paths);

 private:
  QFileSystemWatcher watcher_;
  std::function<void()> changed_;
  std::string key_;
  bool stale_ = true;
  QStringList watched_;
};

}  // namespace orvek::desktop::ui
