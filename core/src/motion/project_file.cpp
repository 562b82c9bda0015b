/*
 * Loads a video project from its folder and saves it back. Loading reads motion.project.json
 * through read_project_text_file, parses it, and turns to the .json files in scenes/ when the
 * parsed project lists no scenes of its own. Reads go beneath the project root and check size and
 * UTF-8 before any parsing. Saving writes one file with the scenes inside it, so scenes that came
 * from scenes/ are taken from motion.project.json at the next load.
 */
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

// "intro.json" yes; "intro.JSON", ".json", "json" no.
bool is_scene_file_name(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "json";
}

}  // namespace

Result<std::string> read_project_text_file(const stdfs::path& root, const stdfs::path& relative) {
  std::string bytes;
  if (const int err = platform::read_file_beneath(root, relative, bytes, kProjectTextLimit); err != 0) {
    if (err == EXDEV) return make_error("it leads outside the project through a symbolic link, which is not followed");
    // The shift turns bytes into whole MiB: 1048576 >> 20 is 1.
    if (err == EFBIG) return make_error("it is larger than " + std::to_string(kProjectTextLimit >> 20) + " MiB");
    return make_error(fs::os_error_text(err));
  }
  if (!utf8::is_valid(bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

Result<MotionProject> load_motion_project(const stdfs::path& root) {
  auto text = read_project_text_file(root, "motion.project.json");
  if (!text) return make_error("could not read motion.project.json: " + text.error());
  auto read = read_project_text(text.value());
  if (!read) return make_error("invalid motion project: " + read.error());
  MotionProject project = std::move(read).value();
  // The file must hold a version to parse, but its value is replaced here, so a later save writes
  // 1.0.
  project.schema_version = "1.0";
  if (!project.scenes.empty()) return project;

  // Listed beneath the root: the user's link to another folder of the
  // project is that folder; one that leads out is named, never read.
  platform::DirReader reader;
  if (const int err = platform::open_linked_folder_beneath(root, "scenes", reader); err != 0) {
    // A project without a scenes folder is valid and loads with no scenes.
    if (err == ENOENT || err == ENOTDIR) return project;
    if (err == EXDEV) return make_error("scenes/ " + std::string(kLeadsOut));
    return make_error("could not read scenes/: " + fs::os_error_text(err));
  }
  std::vector<std::string> files;
  int err = 0;
  while (const auto entry = reader.next(err)) {
    std::string name(entry->name);
    if (is_scene_file_name(name)) files.push_back(std::move(name));
  }
  // A directory listing has no fixed order, so sorting makes the scene order repeatable. Names
  // compare by character: 10.json comes before 2.json, but after 02.json.
  std::sort(files.begin(), files.end());
  for (const std::string& name : files) {
    const stdfs::path relative = stdfs::path("scenes") / name;
    const std::string shown = (root / relative).string();
    auto scene_text = read_project_text_file(root, relative);
    // One unreadable scene fails the whole load, so the caller does not get a project with scenes
    // left out.
    if (!scene_text) return make_error("could not read " + shown + ": " + scene_text.error());
    auto scene = read_scene_text(scene_text.value());
    if (!scene) return make_error("invalid scene " + shown + ": " + scene.error());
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
