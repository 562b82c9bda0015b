/*
 * Reports changes on the watched paths through a callback, and keeps a stale flag that
 * needs_refresh reads and clears, so one change leads to one new read.
 */
#include "ui/folder_watch.hpp"

#include <QFileInfo>

namespace orvek::desktop::ui {

FolderWatch::FolderWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), watcher_(this), changed_(std::move(changed)) {
  auto on_change = [this] {
    stale_ = true;
    // A file written whole is replaced: watch its path again.
    watch(watched_);
    if (changed_) changed_();
  };
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, on_change);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, on_change);
}

bool FolderWatch::needs_refresh(const std::string& key) {
  if (key != key_) {
    key_ = key;
    stale_ = true;
  }
  const bool refresh = stale_;
  stale_ = false;
  return refresh;
}

void FolderWatch::watch(const QStringList& paths) {
  // The whole list is kept, missing paths included, so the next change signal can start watching
  // one that has appeared since.
  watched_ = paths;
  QStringList current = watcher_.files() + watcher_.directories();
  if (!current.isEmpty()) watcher_.removePaths(current);
  QStringList existing;
  for (const QString& p : paths) {
    if (QFileInfo::exists(p)) existing << p;
  }
  if (!existing.isEmpty()) watcher_.addPaths(existing);
}

}  // namespace orvek::desktop::ui
