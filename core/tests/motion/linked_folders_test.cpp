#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "motion/audio_tools.hpp"
#include "motion/motion_tools.hpp"
#include "motion/preview_page.hpp"
#include "motion/project.hpp"
#include "motion/render_tools.hpp"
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

// A project file or a scene file that is a link to a file outside the
// project is not read: its text never reaches the model through the preview
// or the status, and the error names the file. A file too large to be a
// scene is refused before it is read.
TEST(MotionFolders, AFileThatLeadsOutIsNotRead) {
  constexpr std::string_view kSecret = "OUTSIDE-MOTION-SECRET-7731";
  const std::string secret_scene = R"({"id":")" + std::string(kSecret) + R"(","duration":3})";
  const std::string secret_project =
      R"({"schemaVersion":"1.0","project":{"title":")" + std::string(kSecret) + R"("},"scenes":[)" + secret_scene + "]}";
  struct Case {
    const char* file;      // of the project, made a link to `outside`/planted
    std::string planted;   // what waits outside
    const char* expected;  // the start of load_motion_project's error
  } cases[] = {
      {"scenes/zz.json", secret_scene, "could not read "},
      {"motion.project.json", secret_project, "could not read motion.project.json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::TempDir project, outside;
    ASSERT_EQ(motion_new_tool(project.path(), {{"title", "Launch"}, {"type", "social-short"}, {"format", "vertical"}})
                  .substr(0, 24),
              "Created Motion project \"");
    const stdfs::path planted = outside.write("planted.json", c.planted);
    std::error_code ec;
    stdfs::remove(project / c.file, ec);
    stdfs::create_directories((project / c.file).parent_path());
    stdfs::create_symlink(planted, project / c.file);

    auto loaded = load_motion_project(project.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().rfind(c.expected, 0), 0u) << loaded.error();
    EXPECT_NE(loaded.error().find(c.file), std::string::npos) << loaded.error();
    EXPECT_NE(loaded.error().find("symbolic link"), std::string::npos) << loaded.error();
    const std::string preview = preview_motion_tool(project.path(), JsonValue::object());
    EXPECT_EQ(preview.find(kSecret), std::string::npos) << preview;
    EXPECT_EQ(motion_status_tool(project.path()).find(kSecret), std::string::npos);
    EXPECT_FALSE(stdfs::exists(project / "output/preview.html") &&
                 project.read("output/preview.html").find(kSecret) != std::string::npos);
  }

  // A link that stays inside the project is the user's own: it is read.
  test::TempDir project;
  ASSERT_EQ(motion_new_tool(project.path(), {{"title", "Launch"}, {"type", "social-short"}, {"format", "vertical"}})
                .substr(0, 24),
            "Created Motion project \"");
  project.write("drafts/intro.json", R"({"id":"inside","duration":3})");
  stdfs::create_directories(project / "scenes");
  stdfs::create_symlink("../drafts/intro.json", project / "scenes/a.json");
  auto inside = load_motion_project(project.path());
  ASSERT_TRUE(inside) << inside.error();
  ASSERT_EQ(inside->scenes.size(), 1u);
  EXPECT_EQ(inside->scenes[0].id, "inside");

  // A scene far larger than any scene is refused whole, not read.
  project.write("scenes/b.json", std::string(kProjectTextLimit + 1, ' '));
  auto large = load_motion_project(project.path());
  ASSERT_FALSE(large);
  EXPECT_NE(large.error().find("scenes/b.json: it is larger than"), std::string::npos) << large.error();
}

}  // namespace
}  // namespace orvek::motion
