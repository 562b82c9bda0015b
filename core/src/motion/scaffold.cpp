#include "motion/scaffold.hpp"

#include <system_error>

#include "base/fs.hpp"
#include "motion/write_folder.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

constexpr const char* kFolders[] = {
    "script",        "storyboard",         "scenes",       "components", "assets/images",
    "assets/icons",  "assets/characters",  "assets/screenshots", "assets/video", "assets/audio",
    "theme",         "captions",           "verification", "output",
};

bool something_at(const stdfs::path& path) {
  std::error_code ec;
  (void)stdfs::symlink_status(path, ec);
  return !ec;
}

}  // namespace

Result<MotionProject> scaffold_motion_project(const stdfs::path& root, const std::string& title, ProjectType type,
                                              VideoFormat format) {
  // A new video's own folder is made with its parents, as the user named it.
  {
    std::error_code ec;
    stdfs::create_directories(root, ec);
    if (ec) return make_error(fs::os_error_text(ec.value()));
  }
  // A folder the user already has (a link to a large asset store, say) is
  // theirs; the missing ones are made inside the project only.
  for (const char* folder : kFolders) {
    if (something_at(root / folder)) continue;
    if (auto made = project_write_folder(root, folder); !made) return std::move(made).take_error();
  }
  MotionProject project;
  project.schema_version = "1.0";
  project.project.title = title;
  project.project.type = type;
  project.project.format = format;
  const CanvasSize size = standard_size(format);
  project.project.width = size.width;
  project.project.height = size.height;
  project.project.fps = 30;

  if (something_at(root / "motion.project.json")) return project;
  if (auto st = save_motion_project(root, project); !st) return make_error(st.error());
  const stdfs::path brief = root / "script" / "brief.md";
  if (something_at(brief)) return project;
  const std::string text = "# " + title + "\n\n_Describe the video's goal, audience, and key message._\n";
  if (auto st = write_project_file(root, "script/brief.md", text); !st) return make_error(st.error());
  return project;
}

}  // namespace orvek::motion
