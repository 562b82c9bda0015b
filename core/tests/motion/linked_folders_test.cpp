#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "motion/audio_tools.hpp"
#include "motion/motion_tools.hpp"
#include "motion/preview_page.hpp"
#include "motion/project.hpp"
#include "support/temp_dir.hpp"

namespace orvek::motion {
namespace {

namespace stdfs = std::filesystem;

// A folder of a motion project that became a link to a folder outside (a
// checkout of a branch carrying such a link does it) is not listed: what
// lies outside never shows up as the project's videos, recordings or scenes.
TEST(MotionFolders, AFolderThatLeadsOutIsNotListed) {
  struct Case {
    const char* folder;  // of the project, made a link to `outside`
    const char* planted;  // the file waiting outside
    std::function<std::vector<std::string>(const stdfs::path& root)> listed;
  } cases[] = {
      {"output", "secret.mp4", [](const stdfs::path& root) { return list_output_videos(root, "output"); }},
      {"assets/audio", "intro.wav",
       [](const stdfs::path& root) {
         std::vector<std::string> stems;
         if (auto found = list_recordings(root, "assets/audio"))
           for (const Recording& r : found.value()) stems.push_back(r.stem);
         return stems;
       }},
      {"scenes", "a.json",
       [](const stdfs::path& root) {
         std::vector<std::string> ids;
         auto project = load_motion_project(root);
         EXPECT_TRUE(project) << project.error();
         if (project)
           for (const Scene& s : project->scenes) ids.push_back(s.id);
         return ids;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    test::TempDir project, outside;
    ASSERT_EQ(motion_new_tool(project.path(), {{"title", "Launch"}, {"type", "social-short"}, {"format", "vertical"}})
                  .substr(0, 24),
              "Created Motion project \"");
    outside.write(c.planted, R"({"id":"outside","duration":3})");
    std::error_code ec;
    stdfs::remove_all(project / c.folder, ec);
    stdfs::create_directories((project / c.folder).parent_path());
    stdfs::create_directory_symlink(outside.path(), project / c.folder);
    EXPECT_EQ(c.listed(project.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orvek::motion
