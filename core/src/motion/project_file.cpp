#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/fs.hpp"
#include "base/regular_file.hpp"
#include "motion/project.hpp"
#include "motion/write_folder.hpp"
#include "platform/beneath.hpp"
#include "base/utf8.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

Result<std::string> read_utf8(const stdfs::path& path) {
  auto bytes = fs::read_regular_file_or_os_error(path);
  if (!bytes) return bytes;
  if (!utf8::is_valid(bytes.value())) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

// "intro.json" yes; "intro.JSON", ".json", "json" no.
bool is_scene_file_name(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "json";
}

}  // namespace

Result<MotionProject> load_motion_project(const stdfs::path& root) {
  auto text = read_utf8(root / "motion.project.json");
  if (!text) return make_error("could not read motion.project.json: " + text.error());
  auto read = read_project_text(text.value());
  if (!read) return make_error("invalid motion project: " + read.error());
  MotionProject project = std::move(read).value();
  project.schema_version = "1.0";
  if (!project.scenes.empty()) return project;

  const stdfs::path scenes_dir = root / "scenes";
  // Listed beneath the root: scenes/ as a link is not a scenes folder of
  // this project, and none is read from where it leads.
  platform::DirReader reader;
  if (const int err = platform::open_folder_beneath(root, "scenes", reader); err != 0) {
    if (err == ENOENT || err == ENOTDIR) return project;
    return make_error("could not read scenes/: " + fs::os_error_text(err));
  }
  std::vector<std::pair<std::string, stdfs::path>> files;
  int err = 0;
  while (const auto entry = reader.next(err)) {
    const std::string name(entry->name);
    if (is_scene_file_name(name)) files.emplace_back(name, scenes_dir / name);
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, path] : files) {
    auto scene_text = read_utf8(path);
    if (!scene_text) return make_error("could not read " + path.string() + ": " + scene_text.error());
    auto scene = read_scene_text(scene_text.value());
    if (!scene) return make_error("invalid scene " + path.string() + ": " + scene.error());
    project.scenes.push_back(std::move(scene).value());
  }
  return project;
}

Status save_motion_project(const stdfs::path& root, const MotionProject& project) {
  // The video's own folder is the one the user named; what goes in it is
  // written beneath it.
  if (auto st = fs::create_dirs(root); !st) return st;
  return write_project_file(root, "motion.project.json", write_project_text(project));
}

}  // namespace orvek::motion
