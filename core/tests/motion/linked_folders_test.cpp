#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "motion/audio_tools.hpp"
#include "motion/motion_tools.hpp"
#include "motion/preview_page.hpp"
#include "motion/project.hpp"
#include "motion/render_tools.hpp"
#include "motion/verify.hpp"
#include "small_project.hpp"
#include "support/temp_dir.hpp"

namespace orvek::motion {
namespace {

namespace stdfs = std::filesystem;
using ::testing::HasSubstr;

// What a reader of a project folder found: the names it listed, or its
// error.
struct Found {
  std::vector<std::string> listed;
  std::string error;
};

// A folder Motion reads (scenes/, assets/audio/, output/) in each shape it
// can take: a real folder, the user's link to another folder of the project
// (listed as that folder, a file in it that is itself a link inside
// included), a link that leads out (refused and named, nothing from outside
// listed) and a link that leads nowhere (as no folder at all).
TEST(MotionFolders, AFolderThatIsALinkCountsAsTheFolderItLeadsToInsideTheProject) {
  struct Reader {
    const char* folder;
    const char* files[2];  // planted in the folder; the second is a link in the linked shape
    const char* missing;   // the error of a folder that is not there, or "" for none
    std::function<Found(const stdfs::path& root)> read;
  } readers[] = {
      {"scenes", {"a.json", "b.json"}, "",
       [](const stdfs::path& root) {
         Found found;
         auto project = load_motion_project(root);
         if (!project) return Found{{}, project.error()};
         for (const Scene& s : project->scenes) found.listed.push_back(s.id);
         return found;
       }},
      {"assets/audio", {"a.wav", "b.wav"}, "no recordings folder yet",
       [](const stdfs::path& root) {
         Found found;
         auto recordings = list_recordings(root, "assets/audio");
         if (!recordings) return Found{{}, recordings.error()};
         for (const Recording& r : recordings.value()) found.listed.push_back(r.stem);
         return found;
       }},
      {"output", {"a.mp4", "b.mp4"}, "",
       [](const stdfs::path& root) {
         Found found;
         for (const std::string& name : list_output_videos(root, "output")) found.listed.push_back(name.substr(0, 1));
         return found;
       }},
  };
  enum class Shape { Real, Inside, Outside, Dangling };
  const std::pair<Shape, const char*> shapes[] = {
      {Shape::Real, "a real folder"},
      {Shape::Inside, "a link inside"},
      {Shape::Outside, "a link out"},
      {Shape::Dangling, "a link to nothing"},
  };
  for (const Reader& reader : readers) {
    for (const auto& [shape, shape_name] : shapes) {
      SCOPED_TRACE(std::string(reader.folder) + " as " + shape_name);
      test::TempDir project, outside;
      ASSERT_TRUE(save_motion_project(project.path(), test_projects::small_project({})).ok());
      const stdfs::path folder = project / reader.folder;
      stdfs::create_directories(folder.parent_path());
      auto plant = [&](const stdfs::path& where, const char* name, const char* id) {
        stdfs::create_directories(where);
        std::ofstream(where / name) << R"({"id":")" << id << R"(","duration":2})";
      };
      switch (shape) {
        case Shape::Real:
          plant(folder, reader.files[0], "a");
          plant(folder, reader.files[1], "b");
          break;
        case Shape::Inside:
          plant(project / "kept", reader.files[0], "a");
          plant(project / "drafts", reader.files[1], "b");
          stdfs::create_symlink(stdfs::path("../drafts") / reader.files[1], project / "kept" / reader.files[1]);
          stdfs::create_directory_symlink(
              (stdfs::path(reader.folder).has_parent_path() ? stdfs::path("../kept") : stdfs::path("kept")), folder);
          break;
        case Shape::Outside:
          plant(outside.path(), reader.files[0], "a");
          plant(outside.path(), reader.files[1], "b");
          stdfs::create_directory_symlink(outside.path(), folder);
          break;
        case Shape::Dangling:
          stdfs::create_directory_symlink("nowhere", folder);
          break;
      }
      const Found found = reader.read(project.path());
      switch (shape) {
        case Shape::Real:
        case Shape::Inside:
          EXPECT_EQ(found.error, "");
          EXPECT_EQ(found.listed, (std::vector<std::string>{"a", "b"}));
          break;
        case Shape::Outside:
          EXPECT_EQ(found.listed, std::vector<std::string>{});
          // The preview page lists no video from there; writing the page names the link.
          if (std::string(reader.folder) == "output") {
            EXPECT_EQ(found.error, "");
            auto page = write_preview_html(project.path(), test_projects::small_project({}));
            ASSERT_FALSE(page);
            EXPECT_THAT(page.error(), HasSubstr("output/ leads outside the project through a link, which is not "
                                                "followed"));
            EXPECT_FALSE(stdfs::exists(outside / "preview.html"));
          } else {
            EXPECT_EQ(found.error,
                      std::string(reader.folder) + "/ leads outside the project through a link, which is not followed");
          }
          break;
        case Shape::Dangling:
          EXPECT_EQ(found.listed, std::vector<std::string>{});
          EXPECT_THAT(found.error, HasSubstr(reader.missing));
          EXPECT_EQ(found.error.empty(), std::string(reader.missing).empty()) << found.error;
          break;
      }
    }
  }
}

// Scenes read through the user's link are the project's: it verifies with
// them, and the preview written through a linked output/ lands in the
// folder the link leads to.
TEST(MotionFolders, AProjectWithLinkedFoldersVerifiesAndPreviewsLikeOneWithout) {
  test::TempDir project;
  ASSERT_TRUE(save_motion_project(project.path(), test_projects::small_project({})).ok());
  project.write("scene_src/01-intro.json", R"({"id":"intro","duration":3})");
  stdfs::create_directory_symlink("scene_src", project / "scenes");
  stdfs::create_directories(project / "renders");
  stdfs::create_directory_symlink("renders", project / "output");

  auto report = write_verification_report(project.path());
  ASSERT_TRUE(report) << report.error();
  for (const MotionIssue& issue : report.value()) EXPECT_NE(issue.ziru, "no-scenes") << issue.message;
  EXPECT_THAT(motion_status_tool(project.path()), HasSubstr("1 scene(s)"));

  auto page = write_preview_html(project.path(), load_motion_project(project.path()).value());
  ASSERT_TRUE(page) << page.error();
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(project / "renders/preview.html")));
  EXPECT_TRUE(stdfs::is_symlink(project / "output"));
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
