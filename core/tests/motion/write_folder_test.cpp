// Motion writes only into real folders of the project: a project that
// brings a link named output/ (or verification/, captions/, …) must not get
// the preview, a report or a copied clip written wherever the link leads.
#include "motion/write_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "motion/audio_tools.hpp"
#include "motion/brand_kit.hpp"
#include "motion/captions.hpp"
#include "motion/motion_tools.hpp"
#include "motion/mp4_export.hpp"
#include "motion/preview_page.hpp"
#include "motion/project.hpp"
#include "motion/render_tools.hpp"
#include "motion/verify.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "small_project.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;
using ::testing::HasSubstr;
using ::testing::Not;
namespace stdfs = std::filesystem;

namespace {

// The scene's id "one" matters further down: the voice clip copied for it is expected under the
// name one-bed.wav.
MotionProject one_scene_project() { return test_projects::small_project({test_projects::scene("one", 1)}); }

// Lists whatever lies at any depth, so a stray empty folder or a staged file counts as much as a
// finished one. The folder itself must exist, as the iterator throws otherwise.
std::vector<std::string> entries_below(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
  return names;
}

// Turns success into a fixed text instead of asking an ok Result for its error. A writer that
// wrongly succeeds then fails the HasSubstr check with "(no error)" in the message.
template <typename T>
std::string error_of(const Result<T>& r) {
  return r.ok() ? std::string("(no error)") : r.error();
}

}  // namespace

// Works in three steps on one project: plain folders are made, links that stay inside are resolved
// to the folder they lead to, and a table of links and paths is refused. The last lines check that
// the refusals left nothing behind, neither outside nor in the project.
TEST(MotionWriteFolder, MakesRealFoldersFollowsLinksInsideAndRefusesTheRest) {
  test::TempDir project, outside;
  auto made = project_write_folder(project.path(), "assets/audio/narration");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made.value(), project / "assets/audio/narration");
  // symlink_status looks at the entry itself and does not follow it, so this holds only for a real
  // directory. A plain is_directory on the path would also accept a link to one.
  EXPECT_TRUE(stdfs::is_directory(stdfs::symlink_status(project / "assets/audio/narration")));
  EXPECT_TRUE(project_write_folder(project.path(), "assets/audio").ok());  // found, not made again

  // The user's link to another folder of the project is that folder; the
  // path handed back has no link left on it.
  stdfs::create_directory_symlink(project / "assets", project / "inner");
  stdfs::create_directories(project / "renders");
  // A relative target is read from the folder that holds the link, so "renders" here means
  // project/renders.
  stdfs::create_directory_symlink("renders", project / "linked");
  // The third pair has a link followed by a part that does not exist yet: linked leads to renders,
  // new is missing there, so renders/new is made and its real path is handed back.
  for (const auto& [relative, real] : {std::pair{"inner/audio", "assets/audio"}, std::pair{"linked", "renders"},
                                       std::pair{"linked/new", "renders/new"}}) {
    auto followed = project_write_folder(project.path(), relative);
    ASSERT_TRUE(followed.ok()) << relative << ": " << followed.error();
    EXPECT_EQ(followed.value(), project / real) << relative;
    EXPECT_TRUE(stdfs::is_directory(stdfs::symlink_status(project / real))) << relative;
  }

  // From here on the project is filled with what the table below needs. None of these names was
  // used above, since creating a link over an existing entry throws.
  stdfs::create_directory_symlink(outside.path(), project / "output");
  project.write("theme", "a file");
  stdfs::create_directory(project / "deep");
  stdfs::create_directory_symlink(outside.path(), project / "deep/down");
  // The same destination as output, but through a relative target. It relies on both temporary
  // folders having the same parent; otherwise the link would dangle and a different refusal would
  // come back.
  stdfs::create_directory_symlink("../" + outside.path().filename().string(), project / "up");
  stdfs::create_directory_symlink("nowhere", project / "dangling");
  stdfs::create_symlink("theme", project / "to_file");
  // These folders are real and inside the project, so the links to them below are refused for
  // where they lead and not for leaving the project.
  stdfs::create_directories(project / ".git/hooks");
  stdfs::create_directories(project / ".orvek-ziru");
  stdfs::create_directories(project / "vendor/lib/.git");
  stdfs::create_directory_symlink(".git/hooks", project / "hooks");
  stdfs::create_directory_symlink("vendor/lib/.git", project / "nested");
  stdfs::create_directory_symlink(".orvek-ziru", project / "state");
  stdfs::create_directory_symlink(".", project / "self");
  // The refusal is matched as a part of the message. The first case spells out the full advice
  // once, and the others give just enough to tell one reason from another.
  struct Case {
    const char* relative;
    const char* refusal;
  } cases[] = {
      {"output", "output/ leads outside the project through a link, which is not followed: Motion writes only into "
                 "folders inside the project; replace the link with a folder"},
      {"output/sub", "output/ leads outside the project through a link"},
      {"deep/down", "deep/down/ leads outside the project through a link"},
      {"up", "up/ leads outside the project through a link"},
      {"dangling", "dangling/ is a link to a folder that does not exist"},
      {"to_file", "to_file/ is a link, but not to a folder"},
      {"hooks", "hooks/ is a link to .git/hooks/: Motion does not write there"},
      {"nested", "nested/ is a link to vendor/lib/.git/: Motion does not write there"},
      {"state", "state/ is a link to .orvek-ziru/: Motion does not write there"},
      {"self/sub", "self/ is a link to the project folder itself"},
      {"theme", "theme/ is not a folder"},
      {"../escape", "`../escape` is not a folder inside the project"},
      {"assets/../../escape", "is not a folder inside the project"},
  };
  // A refusal names the part of the path that is at fault, not the whole request: output/sub is
  // reported as output/, and self/sub as self/.
  for (const auto& c : cases) {
    auto refused = project_write_folder(project.path(), c.relative);
    EXPECT_THAT(error_of(refused), HasSubstr(c.refusal)) << c.relative;
  }
  // A refusal that came after the folder was made would still return the right text, so the disk
  // is checked too. Here output/sub and the other links to the outside folder must have left it
  // empty.
  EXPECT_TRUE(entries_below(outside.path()).empty());
  // The target of the dangling link must not be created in order to make the link work.
  EXPECT_FALSE(stdfs::exists(project / "nowhere"));
  // This is where self/sub would land if self, a link to ".", were followed.
  EXPECT_FALSE(stdfs::exists(project / "sub"));
  // Both ../escape and assets/../../escape come out here, one level above the project.
  EXPECT_FALSE(stdfs::exists(project.path().parent_path() / "escape"));
}

// Each writer with the folder it writes into made a link to a folder
// outside the project: it refuses, naming the link, and nothing appears
// outside.
TEST(MotionWriteFolder, NoMotionWriteLeavesTheProjectThroughALinkedFolder) {
  test::TempDir bin;
  // A script that exits at once with 0 and writes nothing takes the browser's place, so the
  // preview and export cases do not start a real one. It needs the execute bit to be run as a
  // program.
  const auto browser = bin.write("browser", "#!/bin/sh\nexit 0\n");
  ::chmod(browser.c_str(), 0755);
  test::ScopedEnv use_browser("ORVEK_BROWSER", browser.string());
  // Looked up here but acted on only after the first loop, so the writers that need no audio
  // programs are checked even where the test ends up skipped.
  const bool audio_tools = platform::program_exists("sox") && platform::program_exists("ffprobe");

  // Brings three kinds of result down to one string: tools return their text directly, while a
  // Result or a Status is unwrapped to its error. The loop can then make the same check for each
  // of them.
  struct Writer {
    const char* name;
    const char* linked;  // the folder made a link
    std::function<std::string(const stdfs::path& root, const stdfs::path& outside)> write;
  };
  const std::vector<Writer> writers = {
      {"preview", "output",
       [](const stdfs::path& root, const stdfs::path&) {
         return error_of(write_preview_html(root, one_scene_project()));
       }},
      {"preview tool", "output",
       [](const stdfs::path& root, const stdfs::path&) { return preview_motion_tool(root, {{"open", false}}); }},
      {"export", "output",
       [](const stdfs::path& root, const stdfs::path&) { return error_of(export_mp4(root, one_scene_project(), "")); }},
      {"verification report", "verification",
       [](const stdfs::path& root, const stdfs::path&) { return error_of(write_verification_report(root)); }},
      {"verify tool", "verification", [](const stdfs::path& root, const stdfs::path&) { return verify_motion_tool(root); }},
      {"captions", "captions",
       [](const stdfs::path& root, const stdfs::path&) {
         // The cue runs from 0 to 1 second. A Status is unwrapped by hand here, with the same "(no
         // error)" text that error_of gives for a Result.
         const Status saved = save_captions(root, {{{0.0f, 1.0f, "hello"}}});
         return saved.ok() ? std::string("(no error)") : saved.error();
       }},
      {"brand kit", "theme",
       [](const stdfs::path& root, const stdfs::path&) {
         const Status saved = save_brand_kit(root, BrandKit{});
         return saved.ok() ? std::string("(no error)") : saved.error();
       }},
      {"new project's brief", "script",
       [](const stdfs::path& root, const stdfs::path&) {
         // The loop has already saved a project in this folder, and this case is about starting a
         // new one, so the project file is removed first.
         stdfs::remove(root / "motion.project.json");
         return motion_new_tool(root, {{"title", "V"}, {"type", "social-short"}, {"format", "vertical"}});
       }},
  };
  // Each writer gets a fresh project and a fresh outside folder, so an entry found outside belongs
  // to the writer named in the trace. The project is saved before the link is made, because most
  // writers are given the folder of an existing project.
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    test::TempDir project, outside;
    ASSERT_TRUE(save_motion_project(project.path(), one_scene_project()).ok());
    stdfs::create_directory_symlink(outside.path(), project / writer.linked);
    const std::string told = writer.write(project.path(), outside.path());
    EXPECT_THAT(told, HasSubstr(std::string(writer.linked) + "/ leads outside the project through a link"));
    EXPECT_TRUE(entries_below(outside.path()).empty());
  }

  if (!audio_tools) GTEST_SKIP() << "sox and ffprobe make and measure the music clip";
  // The link is tried at both levels of assets/audio. For "assets" the parent is the project
  // folder, which exists already; for "assets/audio" a real assets folder is made first, and the
  // refusal must then name the deeper part.
  for (const char* linked : {"assets", "assets/audio"}) {
    SCOPED_TRACE(linked);
    test::TempDir project, outside, source;
    ASSERT_TRUE(save_motion_project(project.path(), one_scene_project()).ok());
    stdfs::create_directories((project / linked).parent_path());
    stdfs::create_directory_symlink(outside.path(), project / linked);
    platform::SpawnOptions sox;
    sox.program = "sox";
    // Makes one second of silence from no input file: one channel at 8000 samples a second. The
    // clip goes into a third temporary folder, so it cannot be mistaken for something written
    // outside.
    sox.args = {"-n", "-r", "8000", "-c", "1", (source / "bed.wav").string(), "trim", "0.0", "1"};
    auto made = platform::run(sox);
    ASSERT_TRUE(made.ok() && made->exit_code == 0);
    // Lets any path be read, unchanged. The clip lies outside the project, and a stricter rule
    // could refuse the read before the write folder is ever looked at.
    const ReadRule anything = [](std::string_view path) -> Result<stdfs::path> { return stdfs::path(std::string(path)); };
    EXPECT_THAT(music_motion_tool(project.path(), {{"file", (source / "bed.wav").string()}}, anything),
                HasSubstr(std::string(linked) + "/ leads outside the project through a link"));
    EXPECT_TRUE(entries_below(outside.path()).empty());
  }
}

// A real folder whose file is a link to a file outside the project (a shell
// start file, say): the writer refuses, naming the link, and leaves both the
// link and the outside file as they were. A link that stays inside the
// project is written through.
TEST(MotionWriteFolder, NoMotionWriteFollowsAFileLinkOutOfTheProject) {
  // Gives the scene a narration that would be a shell command if it ended up in the outside file,
  // which the loop below sets up as a shell start file.
  auto narrated = [] {
    MotionProject p = one_scene_project();
    p.scenes[0].narration = "touch PWNED";
    return p;
  };
  auto status_text = [](const Status& s) { return s.ok() ? std::string("(no error)") : s.error(); };
  // Here the linked path is a file and its parent stays a real folder, unlike in the test above
  // where the folder itself is the link.
  struct Writer {
    const char* name;
    const char* linked;  // the file made a link
    std::function<std::string(const stdfs::path& root)> write;
  };
  const std::vector<Writer> writers = {
      {"caption tool, SubRip file", "captions/captions.srt",
       [](const stdfs::path& root) { return caption_motion_tool(root, JsonValue::object()); }},
      {"caption tool, cue file", "captions/captions.json",
       [](const stdfs::path& root) { return caption_motion_tool(root, JsonValue::object()); }},
      {"captions", "captions/captions.srt",
       [&](const stdfs::path& root) { return status_text(save_captions(root, {{{0.0f, 1.0f, "touch PWNED"}}})); }},
      {"preview", "output/preview.html",
       [&](const stdfs::path& root) { return error_of(write_preview_html(root, narrated())); }},
      {"brand kit", "theme/brand-theme.json",
       [&](const stdfs::path& root) { return status_text(save_brand_kit(root, BrandKit{})); }},
      {"project file", "motion.project.json",
       [&](const stdfs::path& root) { return status_text(save_motion_project(root, narrated())); }},
  };
  // The project is saved first, while its file is still a real one; the link then takes the place
  // of whatever the writer is about to write.
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    test::TempDir project, outside;
    ASSERT_TRUE(save_motion_project(project.path(), narrated()).ok());
    const stdfs::path victim = outside.write("profile", "export PATH\n");
    stdfs::create_directories((project / writer.linked).parent_path());
    // Only the project file case has something to remove here; for a missing file remove does
    // nothing. The name has to be free, since create_symlink throws on an existing entry.
    stdfs::remove(project / writer.linked);
    stdfs::create_symlink(victim, project / writer.linked);
    EXPECT_THAT(writer.write(project.path()),
                HasSubstr(std::string(writer.linked) + " is a link that leads outside the project"));
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    // Checked apart from the content: a writer that swapped the link for a new file would leave
    // the outside file alone and still break the rule that a refusal changes nothing.
    EXPECT_TRUE(stdfs::is_symlink(project / writer.linked));
  }

  test::TempDir project;
  project.write("notes/track.srt", "old\n");
  stdfs::create_directories(project / "captions");
  // The target is read from captions/, so it leads to notes/track.srt in the same project.
  stdfs::create_symlink("../notes/track.srt", project / "captions/captions.srt");
  const CaptionTrack track{{{0.0f, 1.0f, "inside"}}};
  ASSERT_TRUE(save_captions(project.path(), track));
  // The new text shows up in the file the link leads to and the link is still there, which
  // together mean it was written through and not replaced.
  EXPECT_EQ(project.read("notes/track.srt"), write_srt(track));
  EXPECT_TRUE(stdfs::is_symlink(project / "captions/captions.srt"));
}

// The clips Motion copies in replace whatever has their name: a link there
// to a file outside is replaced itself, and what it leads to is untouched.
TEST(MotionWriteFolder, CopiedClipsReplaceAFileLinkInsteadOfFollowingIt) {
  if (!platform::program_exists("sox") || !platform::program_exists("ffprobe"))
    GTEST_SKIP() << "sox and ffprobe make and measure the clip";
  test::TempDir source;
  platform::SpawnOptions sox;
  sox.program = "sox";
  sox.args = {"-n", "-r", "8000", "-c", "1", (source / "bed.wav").string(), "trim", "0.0", "1"};
  auto made = platform::run(sox);
  ASSERT_TRUE(made.ok() && made->exit_code == 0);
  const ReadRule anything = [](std::string_view path) -> Result<stdfs::path> { return stdfs::path(std::string(path)); };
  // The clip is made once and shared by both writers. Each must copy it and not move it, or the
  // second would find no file.
  const std::string clip = (source / "bed.wav").string();
  struct Writer {
    const char* name;
    const char* linked;
    std::function<std::string(const stdfs::path& root)> write;
  };
  // Music keeps the clip's own name, while a scene voice gets the scene's id in front: scene one
  // and bed.wav give one-bed.wav. A link placed under any other name would not be in the way of
  // the copy.
  const std::vector<Writer> writers = {
      {"music", "assets/audio/bed.wav",
       [&](const stdfs::path& root) { return music_motion_tool(root, {{"file", clip}}, anything); }},
      {"scene voice", "assets/audio/one-bed.wav",
       [&](const stdfs::path& root) { return voice_motion_tool(root, {{"scene", "one"}, {"file", clip}}, anything); }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    test::TempDir project, outside;
    ASSERT_TRUE(save_motion_project(project.path(), one_scene_project()).ok());
    const stdfs::path victim = outside.write("profile", "export PATH\n");
    stdfs::create_directories((project / writer.linked).parent_path());
    stdfs::create_symlink(victim, project / writer.linked);
    const std::string told = writer.write(project.path());
    // These tools report success and failure alike as text, so success is told by the absence of
    // the word "error".
    EXPECT_THAT(told, Not(HasSubstr("error"))) << told;
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    EXPECT_FALSE(stdfs::is_symlink(project / writer.linked));
    // A WAV file starts with the four letters RIFF, so the copied clip itself is now under this
    // name.
    EXPECT_EQ(project.read(writer.linked).substr(0, 4), "RIFF");
    // Nothing staged is left beside it.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(project / "assets/audio"), stdfs::directory_iterator()), 1);
  }
}
