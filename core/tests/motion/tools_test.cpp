// The Motion tools that do not draw: scaffold, scenes, status, brand kit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "motion/brand_kit.hpp"
#include "motion/motion_tools.hpp"
#include "motion/project.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;
namespace stdfs = std::filesystem;

namespace {

// Calls the Motion tool functions directly on throwaway project folders and pins both the reply
// text and the files left on disk. Tool arguments start as JSON text, which `args` parses into the
// value a tool takes, so malformed and wrongly typed input is as easy to write as good input.
// State passes between calls only through the folder: `new_project` writes motion.project.json,
// later calls load and rewrite it, and the checks read it back. A scene write or a status outline
// therefore needs `new_project` first, while a brand kit can be saved without it. Replies are
// compared byte for byte, so rewording a tool message breaks these tests.
JsonValue args(const char* text) { return JsonValue::parse(text); }

// ASSERT_EQ needs a function returning void, and its failure leaves only this helper, so the
// calling test carries on. Only the first 24 bytes are compared because the title and frame size
// that follow depend on the arguments.
void new_project(const test::TempDir& dir, const char* format = "vertical") {
  ASSERT_EQ(motion_new_tool(dir.path(), {{"title", "Launch"}, {"type", "social-short"}, {"format", format}})
                .substr(0, 24),
            "Created Motion project \"");
}

// The box spans x 200–800 and y 300–500, which in the 1080×1920 frame of `new_project` clears the
// 5% margins of 54 and 96 pixels. A scene holding just this element raises no issue of its own, so
// a test can add a clean scene and attribute any complaint to something else.
const char* kTitle = R"({"id":"t","type":"title","content":"Ship it","position":{"x":200,"y":300},"size":{"width":600,"height":200}})";

}  // namespace

TEST(MotionNew, ScaffoldsFoldersProjectAndBrief) {
  test::TempDir dir;
  // The reply names seven top-level folders, but fourteen paths are checked below: storyboard/,
  // components/ and the six folders under assets/ are created without being listed.
  const std::string reply =
      motion_new_tool(dir.path(), args(R"({"title":"Launch","type":"social-short","format":"vertical"})"));
  EXPECT_EQ(reply,
            "Created Motion project \"Launch\" (1080×1920). Scaffolded script/, scenes/, assets/, theme/, captions/, "
            "verification/, output/. Now write the script into script/brief.md and script/narration.md, then author "
            "scenes with write_scene.");
  for (const char* folder : {"script", "storyboard", "scenes", "components", "assets/images", "assets/icons",
                             "assets/characters", "assets/screenshots", "assets/video", "assets/audio", "theme",
                             "captions", "verification", "output"}) {
    EXPECT_TRUE(stdfs::is_directory(dir / folder)) << folder;
  }
  EXPECT_EQ(dir.read("script/brief.md"), "# Launch\n\n_Describe the video's goal, audience, and key message._\n");
  // The whole file is compared, so key order, two-space indent, the default of 30 fps, the empty
  // theme and the missing final newline are all part of the contract.
  EXPECT_EQ(dir.read("motion.project.json"),
            "{\n  \"schemaVersion\": \"1.0\",\n  \"project\": {\n    \"title\": \"Launch\",\n    \"type\": "
            "\"social-short\",\n    \"format\": \"vertical\",\n    \"width\": 1080,\n    \"height\": 1920,\n"
            "    \"fps\": 30,\n    \"theme\": \"\"\n  },\n  \"scenes\": []\n}");
}

TEST(MotionNew, ArgumentsAndFailures) {
  test::TempDir dir;
  const std::string type_error =
      "error: type must be one of sketch-explainer, product-tutorial, social-short, presentation-video";
  const std::string format_error = "error: format must be vertical, horizontal, or square";
  // With both arguments absent the type error comes back, which shows that type is checked before
  // format.
  EXPECT_EQ(motion_new_tool(dir.path(), args("{}")), type_error);
  // Type and format must match exactly: a capital letter or a leading space is refused, not
  // normalised.
  EXPECT_EQ(motion_new_tool(dir.path(), args(R"({"type":"Social-Short","format":"square"})")), type_error);
  EXPECT_EQ(motion_new_tool(dir.path(), args(R"({"type":"social-short","format":"Square"})")), format_error);
  EXPECT_EQ(motion_new_tool(dir.path(), args(R"({"type":"social-short","format":" square"})")), format_error);
  // The arguments are checked before anything is created, so the four refused calls leave no
  // folder behind.
  EXPECT_FALSE(stdfs::exists(dir / "script"));

  // A title that is not a string counts as an empty one and does not stop the scaffold. The prefix
  // is 38 bytes long because × takes two bytes in UTF-8.
  EXPECT_EQ(motion_new_tool(dir.path(), args(R"({"title":7,"type":"presentation-video","format":"horizontal"})"))
                .substr(0, 38),
            "Created Motion project \"\" (1920×1080)");
  EXPECT_EQ(dir.read("script/brief.md").substr(0, 3), "# \n");

  // Using a regular file as the project root makes folder creation fail for every user, root
  // included, so this needs no permission tricks.
  dir.write("file", "x");
  EXPECT_EQ(motion_new_tool(dir / "file", args(R"({"type":"social-short","format":"square"})")).substr(0, 31),
            "error: could not create project");
}

TEST(MotionNew, NeverOverwrites) {
  test::TempDir dir;
  // The existing content is not JSON, yet the call still answers as if it had created the project.
  // The file's presence is enough to keep it.
  dir.write("motion.project.json", "keep me");
  EXPECT_EQ(motion_new_tool(dir.path(), args(R"({"type":"social-short","format":"square"})")).substr(0, 39),
            "Created Motion project \"\" (1080×1080).");
  EXPECT_EQ(dir.read("motion.project.json"), "keep me");
  // An existing project file also holds back the brief, while the folders are still filled in.
  EXPECT_FALSE(stdfs::exists(dir / "script/brief.md"));
  EXPECT_TRUE(stdfs::is_directory(dir / "assets/audio"));

  // The reverse case: an existing brief is kept, and the project file that was absent is still
  // written.
  test::TempDir other;
  other.write("script/brief.md", "mine");
  new_project(other);
  EXPECT_EQ(other.read("script/brief.md"), "mine");
  EXPECT_TRUE(stdfs::exists(other / "motion.project.json"));
}

TEST(WriteScene, AddsReplacesAndReportsThatScenesIssues) {
  test::TempDir dir;
  // An object without the key and a value that is not an object get the same reply. A `scene` that
  // is present but null goes on to the scene parser and fails there with a different message.
  EXPECT_EQ(write_scene_tool(dir.path(), args("{}")), "error: `scene` is required — pass the full scene object");
  EXPECT_EQ(write_scene_tool(dir.path(), args("[]")), "error: `scene` is required — pass the full scene object");
  EXPECT_EQ(write_scene_tool(dir.path(), args(R"({"scene":null})")),
            "error: invalid scene: invalid type: null, expected struct Scene");
  EXPECT_EQ(write_scene_tool(dir.path(), args(R"({"scene":{"id":"a"}})")),
            "error: invalid scene: missing field `duration`");
  // 1e39 fits in a double but exceeds the largest 32-bit float, about 3.4e38, so it is refused
  // instead of becoming infinity.
  EXPECT_EQ(write_scene_tool(dir.path(), args(R"({"scene":{"id":"a","duration":1e39}})")),
            "error: invalid scene: invalid value: floating point `1e+39`, expected a finite f32");
  // This scene is valid, so the call gets as far as loading the project. The earlier errors
  // appeared with no project on disk, which means the scene is checked first. Only the start and
  // end of the reply are compared, leaving out the system's reason in the middle.
  const std::string no_project = write_scene_tool(dir.path(), args(R"({"scene":{"id":"a","duration":4}})"));
  EXPECT_EQ(no_project.substr(0, 43), "error: could not read motion.project.json: ");
  EXPECT_EQ(no_project.substr(no_project.size() - 43), " (create the project first with motion_new)");

  new_project(dir);
  // The `audio` value is there so that the replacement of scene 'a' further down can be shown to
  // drop it.
  EXPECT_EQ(write_scene_tool(dir.path(), args((std::string(R"({"scene":{"id":"a","duration":4,"audio":"x.wav","elements":[)") +
                                              kTitle + "]}}").c_str())),
            "Added scene 'a' (4.0s, 1 element(s)) — no issues in this scene.");
  EXPECT_EQ(write_scene_tool(dir.path(), args((std::string(R"({"scene":{"id":"c","duration":2.5,"elements":[)") +
                                              kTitle + "]}}").c_str())),
            "Added scene 'c' (2.5s, 1 element(s)) — no issues in this scene.");
  // The project-wide short-video note never shows in a scene's reply.
  EXPECT_EQ(write_scene_tool(dir.path(), args(R"({"scene":{"id":"b","duration":4}})")),
            "Added scene 'b', but it has 1 issue(s):\n  ⚠ empty-scene: scene 'b' has no elements — it will render "
            "blank\n");
  // Three rules fire on one element. Its content is empty; its box runs from x -5 to 95, so it is
  // cut by the left edge but still partly visible; and x lies inside the 54-pixel margin. The
  // scene is saved all the same, since issues are reported and do not block the write.
  EXPECT_EQ(write_scene_tool(
                dir.path(),
                args(R"({"scene":{"id":"a","duration":4,"elements":[{"id":"x","type":"text","content":"","position":{"x":-5,"y":300},"size":{"width":100,"height":100}}]}})")),
            "Replaced scene 'a', but it has 3 issue(s):\n  ✘ empty-text: text element 'x' has no text\n  ⚠ clipped: "
            "element 'x' extends past the frame edge and will be clipped\n  ⚠ outside-safe-area: text 'x' sits in the "
            "5% edge margin\n");
  auto p = load_motion_project(dir.path()).value();
  // The ids were added as a, c, b, so this order shows that new scenes go at the end unsorted and
  // that a replacement keeps its old position.
  ASSERT_EQ(p.scenes.size(), 3u);
  EXPECT_EQ(p.scenes[0].id, "a");
  EXPECT_FALSE(p.scenes[0].audio);  // a replacement carries nothing of the old scene
  EXPECT_EQ(p.scenes[1].id, "c");
  EXPECT_EQ(p.scenes[2].id, "b");
  // Ids are compared with case, so 'A' is a new scene beside 'a'.
  EXPECT_EQ(write_scene_tool(dir.path(), args(R"({"scene":{"id":"A","duration":4}})")).substr(0, 15),
            "Added scene 'A'");
}

TEST(WriteScene, SceneFilesMoveInlineOnTheFirstWrite) {
  test::TempDir dir;
  new_project(dir);
  dir.write("scenes/b.json", R"({"id":"b","duration":3})");
  dir.write("scenes/10.json", R"({"id":"ten","duration":3})");
  dir.write("scenes/9.json", R"({"id":"nine","duration":3})");
  dir.write("scenes/A.json", R"({"id":"A","duration":3})");
  // Both files hold text that would fail to parse, so a successful load proves they are skipped.
  // The extension match is case-sensitive.
  dir.write("scenes/x.JSON", "broken");
  dir.write("scenes/readme.md", "broken");
  auto p = load_motion_project(dir.path());
  ASSERT_TRUE(p) << p.error();
  std::vector<std::string> ids;
  for (const auto& s : p->scenes) ids.push_back(s.id);
  // Scenes follow the byte order of their file names, not numeric order: "10" sorts before "9",
  // digits before capitals, and capitals before small letters.
  EXPECT_EQ(ids, (std::vector<std::string>{"ten", "nine", "A", "b"}));

  // One unreadable scene file fails the whole load, and the error gives its full path.
  dir.write("scenes/c.json", "{");
  EXPECT_EQ(load_motion_project(dir.path()).error(),
            "invalid scene " + (dir / "scenes/c.json").string() + ": EOF while parsing an object at line 1 column 1");
  stdfs::remove(dir / "scenes/c.json");
  // This write stores the four scenes read from files together with the new one in
  // motion.project.json, which makes five. From then on the inline list is used, so the broken
  // c.json put back afterwards is not read and the load succeeds.
  write_scene_tool(dir.path(), args(R"({"scene":{"id":"new","duration":3}})"));
  dir.write("scenes/c.json", "{");
  EXPECT_EQ(load_motion_project(dir.path())->scenes.size(), 5u);
}

TEST(ProjectFile, LoadFailuresAndSave) {
  test::TempDir dir;
  EXPECT_EQ(load_motion_project(dir.path()).error(),
            "could not read motion.project.json: No such file or directory (os error 2)");
  // The byte 0xFF cannot occur in UTF-8. The error says the file could not be read, so encoding is
  // checked before the JSON is parsed.
  dir.write("motion.project.json", "{\"a\": \"\xFF\"}");
  EXPECT_EQ(load_motion_project(dir.path()).error(),
            "could not read motion.project.json: stream did not contain valid UTF-8");
  // The reported position is the closing brace, the point where the object ends without the
  // required field.
  dir.write("motion.project.json", "{\n  \"schemaVersion\": \"1.0\"\n}");
  EXPECT_EQ(load_motion_project(dir.path()).error(),
            "invalid motion project: missing field `project` at line 3 column 1");

  // Saving creates the missing parent folders, and a schema version of 0.9 comes back as 1.0 after
  // a save and load.
  MotionProject p;
  p.schema_version = "0.9";
  ASSERT_TRUE(save_motion_project(dir / "deep/er", p));
  EXPECT_EQ(load_motion_project(dir / "deep/er")->schema_version, "1.0");
  EXPECT_EQ(dir.read("deep/er/motion.project.json").back(), '}');
}

TEST(MotionStatus, OutlineAndVerdict) {
  test::TempDir dir;
  // The two tools word their hints differently, so each ending is checked by its own length, 35
  // and 43 bytes.
  const std::string missing = motion_status_tool(dir.path());
  EXPECT_EQ(missing.substr(missing.size() - 35), " (create one first with motion_new)");
  const std::string verify_missing = verify_motion_tool(dir.path());
  EXPECT_EQ(verify_missing.substr(verify_missing.size() - 43), " (create the project first with motion_new)");

  new_project(dir);
  // A fresh project is not passing: having no scenes counts as an error.
  EXPECT_EQ(motion_status_tool(dir.path()),
            "Project \"Launch\" — Vertical, 1080×1920, 30 fps. 0 scene(s), 0.0s total.\nLast check: 1 error(s), 0 "
            "warning(s).");
  write_scene_tool(dir.path(), args((std::string(R"({"scene":{"id":"a","name":"Open","duration":4,"elements":[)") +
                                     kTitle + "]}}").c_str()));
  write_scene_tool(dir.path(), args(R"({"scene":{"id":"b","duration":6.5}})"));
  // The durations 4 and 6.5 add up to 10.5. A warning alone leaves the verdict at passing, and the
  // wording switches to error counts only when there is an error.
  EXPECT_EQ(motion_status_tool(dir.path()),
            "Project \"Launch\" — Vertical, 1080×1920, 30 fps. 2 scene(s), 10.5s total.\n  a \"Open\" — 4.0s, 1 "
            "element(s)\n  b \"\" — 6.5s, 0 element(s)\nLast check: passing (1 warning(s), 0 info).");
  // Asking for the status runs the checks without leaving a report. Only the verify call below
  // writes one.
  EXPECT_FALSE(stdfs::exists(dir / "verification/latest-report.json"));
  EXPECT_EQ(verify_motion_tool(dir.path()),
            "Motion verification: 0 error(s), 1 warning(s), 0 info.\n  ⚠ empty-scene [b]: scene 'b' has no elements "
            "— it will render blank\n      ↳ add a title, visual, or character, or remove the scene\n");
  EXPECT_TRUE(stdfs::exists(dir / "verification/latest-report.json"));
}

TEST(BrandKit, CreatesUpdatesAndApplies) {
  test::TempDir dir;
  new_project(dir);
  const std::string needs = "error: a brand kit needs a `name`";
  // A name that is absent, blank or not a string is refused before anything is written.
  EXPECT_EQ(brand_motion_tool(dir.path(), args("{}")), needs);
  EXPECT_EQ(brand_motion_tool(dir.path(), args(R"({"name":"  "})")), needs);
  EXPECT_EQ(brand_motion_tool(dir.path(), args(R"({"name":5})")), needs);
  EXPECT_FALSE(stdfs::exists(dir / "theme/brand-theme.json"));

  // Blankness is judged without the surrounding spaces, but the name is stored with them, in the
  // kit as well as in the project's theme. Fields not given take the defaults.
  EXPECT_EQ(brand_motion_tool(dir.path(), args(R"({"name":" Acme ","watermark":"acme.io"})")),
            "Saved brand kit \" Acme \" (primary #DC8D1F, accent #F2B04A) to theme/brand-theme.json and applied it to "
            "the project. It styles text, font, themed backgrounds, a watermark, and captions in the preview.");
  EXPECT_EQ(dir.read("theme/brand-theme.json"),
            "{\n  \"name\": \" Acme \",\n  \"background\": \"#0A0A0B\",\n  \"text\": \"#F2EFE9\",\n  \"primary\": "
            "\"#DC8D1F\",\n  \"accent\": \"#F2B04A\",\n  \"font_family\": \"Segoe UI, Arial, sans-serif\",\n"
            "  \"caption_background\": \"rgba(0,0,0,.62)\",\n  \"caption_text\": \"#ffffff\",\n  \"watermark\": "
            "\"acme.io\"\n}");
  EXPECT_EQ(load_motion_project(dir.path())->project.theme, " Acme ");

  // A second call edits the saved kit. The accent is replaced, the numeric primary is ignored, and
  // a null watermark leaves the old one in place.
  brand_motion_tool(dir.path(), args(R"({"name":" Acme ","accent":"#111","primary":3,"watermark":null})"));
  BrandKit kit = load_brand_kit(dir.path()).value();
  EXPECT_EQ(kit.accent, "#111");
  EXPECT_EQ(kit.primary, "#DC8D1F");
  EXPECT_EQ(kit.watermark, "acme.io");
  // An empty string does count as a value: it blanks the primary colour, and for the watermark it
  // means removal, so the key disappears from the file.
  brand_motion_tool(dir.path(), args(R"({"name":"Acme","primary":"","watermark":""})"));
  kit = load_brand_kit(dir.path()).value();
  EXPECT_EQ(kit.primary, "");
  EXPECT_FALSE(kit.watermark);
  EXPECT_EQ(dir.read("theme/brand-theme.json").find("watermark"), std::string::npos);
}

TEST(BrandKit, ReadsOnlyCompleteKitsAndTellsWhatItCouldNotDo) {
  BrandKit kit;
  kit.name = "K";
  const std::string text = write_brand_kit_text(kit);
  EXPECT_EQ(read_brand_kit_text(text), kit);
  // A leading byte order mark makes the text unreadable as a kit.
  EXPECT_FALSE(read_brand_kit_text("\xEF\xBB\xBF" + text));
  std::string missing = text;
  // The 29 characters cover the comma, line break, indent, key and value, so what remains is valid
  // JSON lacking one required field. Changing the default caption colour or the layout means
  // changing this search text too.
  missing.replace(missing.find(",\n  \"caption_text\": \"#ffffff\""), 29, "");
  EXPECT_FALSE(read_brand_kit_text(missing));
  // Unknown keys are ignored and a null watermark is accepted, but a repeated key is refused even
  // when both values agree.
  EXPECT_TRUE(read_brand_kit_text(R"({"extra":[1],"name":"a","background":"b","text":"c","primary":"d","accent":"e",
    "font_family":"f","caption_background":"g","caption_text":"h","watermark":null})"));
  EXPECT_FALSE(read_brand_kit_text(R"({"name":"a","name":"a","background":"b","text":"c","primary":"d","accent":"e",
    "font_family":"f","caption_background":"g","caption_text":"h"})"));

  // No project: the kit is saved, and the reply says it was not applied.
  test::TempDir dir;
  const std::string reply = brand_motion_tool(dir.path(), args(R"({"name":"K"})"));
  EXPECT_EQ(reply.substr(0, 100),
            "Saved brand kit \"K\" (primary #DC8D1F, accent #F2B04A) to theme/brand-theme.json, but could not apply");
  EXPECT_TRUE(load_brand_kit(dir.path()));

  // Root ignores permission bits, so a read-only folder would not stop the save. Ordinary users
  // get a theme/ folder that cannot be written to, and root gets a file in its place. Both must
  // end in the same error prefix.
  if (::geteuid() != 0) {
    test::TempDir locked;
    stdfs::create_directories(locked / "theme");
    ::chmod((locked / "theme").c_str(), 0500);
    EXPECT_EQ(brand_motion_tool(locked.path(), args(R"({"name":"K"})")).substr(0, 37),
              "error: could not save the brand kit: ");
    ::chmod((locked / "theme").c_str(), 0700);
  } else {
    test::TempDir blocked;
    blocked.write("theme", "a file where the folder belongs");
    EXPECT_EQ(brand_motion_tool(blocked.path(), args(R"({"name":"K"})")).substr(0, 37),
              "error: could not save the brand kit: ");
  }
}
