#include "app/project_files.hpp"

#include "app/input.hpp"
#include "app/job_runner.hpp"
#include "base/utf8.hpp"
#include "files/explorer.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

// As deep as the explorer's tree reads.
constexpr unsigned kWalkDepthLimit = 40;

void walk(const stdfs::path& root, const stdfs::path& dir, const std::string& prefix, unsigned depth,
          ProjectFiles& out) {
  if (depth >= kWalkDepthLimit) return;
  auto listing = files::list_directory(root, dir);
  if (!listing.ok()) {
    // A folder that turned into a link or went away meanwhile is not one
    // that could not be read; a real one is named, so the count is not taken
    // for the whole project.
    if (files::is_real_folder(root, dir)) {
      const std::string said = listing.error();
      const std::string lead = dir.string() + ": ";
      const std::string reason = said.starts_with(lead) ? said.substr(lead.size()) : said;
      out.unreadable.push_back(utf8::decode_lossy(prefix.empty() ? dir.filename().string() + "/" : prefix) + " (" +
                               reason + ")");
    }
    return;
  }
  for (const auto& entry : *listing) {
    std::string rel = prefix + entry.path.filename().string();
    if (entry.is_dir) {
      walk(root, entry.path, rel + '/', depth + 1, out);
    } else {
      out.files.push_back(std::move(rel));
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

}  // namespace

ProjectFiles walk_project_files(const stdfs::path& root) {
  ProjectFiles out;
  out.root = root;
  walk(root, root, {}, 0, out);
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
  const FileNode& tree = *app.project.file_tree;
  start_job(app, JobKind::Files,
            [root = tree.path, name = tree.name, line = std::move(line)](const JobContext&) mutable -> ApplyStep {
              ProjectFiles found = walk_project_files(root);
              found.counted_line = loaded_line(name, found.files.size(), root);
              if (!found.unreadable.empty()) found.counted_line += " " + unreadable_note(found.unreadable);
              found.loaded_line = std::move(line);
              return [found = std::move(found)](App& a) mutable { take_project_files(a, std::move(found)); };
            });
}

void take_project_files(App& app, ProjectFiles files) {
  // The walk of a project left meanwhile is not this one's list.
  if (!app.project.file_tree || app.project.file_tree->path != files.root) return;
  // A walk overtaken by a newer load leaves the count to the walk that follows.
  if (!job_pending(app, JobKind::Files) && !files.loaded_line.empty() && app.project.status == files.loaded_line) {
    app.project.status = std::move(files.counted_line);
  }
  app.project.files = std::move(files);
  finder_pick_after_walk(app);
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
