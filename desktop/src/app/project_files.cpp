#include "app/project_files.hpp"

#include "app/conversation/worker_threads.hpp"
#include "app/drains.hpp"
#include "base/utf8.hpp"
#include "files/explorer.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

// As deep as the explorer's tree reads.
constexpr unsigned kWalkDepthLimit = 40;

void walk(const stdfs::path& dir, const std::string& prefix, unsigned depth, std::vector<std::string>& out) {
  if (depth >= kWalkDepthLimit) return;
  auto listing = files::list_directory(dir);
  if (!listing.ok()) return;
  for (const auto& entry : *listing) {
    std::string rel = prefix + entry.path.filename().string();
    if (entry.is_dir) {
      walk(entry.path, rel + '/', depth + 1, out);
    } else {
      out.push_back(std::move(rel));
    }
  }
}

void collect(const FileNode& node, const std::string& prefix, std::vector<std::string>& out) {
  for (const FileNode& child : node.children) {
    std::string rel = prefix + child.path.filename().string();
    if (child.is_dir) {
      collect(child, rel + '/', out);
    } else {
      out.push_back(std::move(rel));
    }
  }
}

void start_walk(App& app, std::string line) {
  if (app.project.files_rx) {
    app.project.files_next = std::move(line);
    return;
  }
  const FileNode& tree = *app.project.file_tree;
  auto [tx, rx] = make_channel<ProjectFiles>();
  rx.set_wake(app.hooks.wake);
  app.project.files_rx.emplace(std::move(rx));
  app.conversation.workers->start(
      [tx = std::move(tx), root = tree.path, name = tree.name, line = std::move(line)]() mutable {
        ProjectFiles found = walk_project_files(root);
        found.counted_line = loaded_line(name, found.files.size(), root);
        found.loaded_line = std::move(line);
        tx.send(std::move(found));
      });
}

}  // namespace

ProjectFiles walk_project_files(const stdfs::path& root) {
  ProjectFiles out;
  out.root = root;
  walk(root, {}, 0, out.files);
  return out;
}

ProjectFiles project_files_of(const FileNode& root) {
  ProjectFiles out;
  out.root = root.path;
  collect(root, {}, out.files);
  return out;
}

void start_project_files_walk(App& app, std::string line) {
  if (!app.project.file_tree || !app.project.file_tree->is_dir) {
    app.project.files.reset();
    return;
  }
  start_walk(app, std::move(line));
}

void take_project_files(App& app, ProjectFiles files) {
  // The walk of a project left meanwhile is not this one's list.
  if (!app.project.file_tree || app.project.file_tree->path != files.root) return;
  // A walk overtaken by a newer load leaves the count to the walk that follows.
  if (!app.project.files_next && !files.loaded_line.empty() && app.project.status == files.loaded_line) {
    app.project.status = std::move(files.counted_line);
  }
  app.project.files = std::move(files);
}

void drain_project_files(App& app, Repaint& repaint) {
  if (!app.project.files_rx) return;
  auto got = app.project.files_rx->try_recv();
  if (got.state == RecvState::Empty) return;
  app.project.files_rx.reset();
  if (got.state == RecvState::Message) take_project_files(app, std::move(*got.value));
  repaint.ask(std::chrono::milliseconds(0));
  if (app.project.files_next) {
    std::string line = std::move(*app.project.files_next);
    app.project.files_next.reset();
    start_project_files_walk(app, std::move(line));
  }
}

std::vector<TreeFile> finder_files(const App& app) {
  std::vector<TreeFile> out;
  if (!app.project.file_tree) return out;  // no project loaded
  const stdfs::path root(trimmed_project(app));
  const auto& files = app.project.files;
  if (files && !root.empty() && same_path(files->root, root)) {
    out.reserve(files->files.size());
    for (const std::string& rel : files->files) out.push_back({utf8::decode_lossy(rel), root / rel});
    return out;
  }
  collect_tree_files(*app.project.file_tree, root, out);
  return out;
}

}  // namespace orvek::desktop
