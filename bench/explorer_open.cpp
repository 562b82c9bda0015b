// Opening a project in the explorer, measured once per process so that the
// memory it adds can be read: `ours` loads the tree as the desktop does and
// shows it in the explorer panel; `qt` shows the same folder in a QTreeView
// over a QFileSystemModel, the toolkit's own tree that reads a folder when it
// is opened; `walk` is the background walk that lists every file for the
// finder (not part of opening; shown for information).
// Prints "open_ms=<wall milliseconds> added_kib=<resident KiB added>".
// Usage: orvek_explorer_open ours|qt|walk FOLDER
#include <QApplication>
#include <QEventLoop>
#include <QFileSystemModel>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/explorer.hpp"
#include "app/project.hpp"
#include "app/project_files.hpp"
#include "ui/explorer_panel.hpp"

namespace {

using namespace orvek;
using Clock = std::chrono::steady_clock;

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

struct NoActions final : desktop::ExplorerActions {
  void reload_tree() override {}
  void create_entry(desktop::FileDialogKind) override {}
  void link_repository() override {}
  void set_linked_repos_open(bool) override {}
  void click(const desktop::FileNode&) override {}
  void apply(const std::vector<desktop::ExplorerAction>&) override {}
  void apply_repo(const desktop::RepoAction&) override {}
};

// Lets the window lay out and paint what it was given.
void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ours|qt|walk FOLDER\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  const std::string mode = argv[1];
  const std::string folder = argv[2];

  desktop::ProjectState project;
  project.path = folder;
  desktop::LayoutState layout;
  NoActions actions;
  desktop::ui::ExplorerPanel panel(project, layout, actions, [](const std::function<void()>& f) { f(); }, nullptr);
  QTreeView view;
  QWidget* shown = mode == "qt" ? static_cast<QWidget*>(&view) : &panel;
  shown->resize(320, 900);
  shown->show();
  panel.show_state();
  settle();

  desktop::ProjectFiles files;  // kept until measured
  const long before = resident_kib();
  const auto start = Clock::now();
  if (mode == "ours") {
    const desktop::OpenFolders open = desktop::open_folders(layout);
    auto tree = desktop::load_file_tree(folder, &open);
    if (!tree.ok()) {
      std::fprintf(stderr, "%s\n", tree.error().c_str());
      return 1;
    }
    project.file_tree = std::move(tree->root);
    panel.show_state();
  } else if (mode == "qt") {
    auto* model = new QFileSystemModel(&view);
    QEventLoop loop;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString& loaded) {
      if (model->filePath(model->index(loaded)) == model->rootPath()) loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    const QModelIndex root = model->setRootPath(QString::fromStdString(folder));
    view.setModel(model);
    view.setRootIndex(root);
    loop.exec();
  } else if (mode == "walk") {
    files = desktop::walk_project_files(folder);
    std::fprintf(stderr, "%zu files\n", files.files.size());
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  settle();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("open_ms=%.3f added_kib=%ld\n", ms, resident_kib() - before);
  return 0;
}
