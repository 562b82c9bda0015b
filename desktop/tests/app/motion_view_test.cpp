// The Motion screen's project panel: what it shows of a project on disk,
// Verify's and Preview's status texts, and the MP4 export as an action bar
// job, finished or stopped by the closing window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/conversation_bridge.hpp"
#include "app/motion_view.hpp"
#include "app_fixture.hpp"
#include "base/fs.hpp"
#include "host/browser.hpp"
#include "motion/captions.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

// Only id, name and duration are set; narration, audio and elements keep their defaults until a
// test fills them.
motion::Scene scene(const char* id, float duration, const char* name = "") {
  motion::Scene s;
  s.id = id;
  s.name = name;
  s.duration = duration;
  return s;
}

// Position and size are fixed, so elements differ only in id and text. An empty text is still
// stored as a property, which is how planted_project gets its faulty element.
motion::Element text_element(const char* id, const char* text) {
  motion::Element e;
  e.id = id;
  e.type = "text";
  e.position = motion::Point{40, 40};
  e.size = motion::Size{200, 60};
  e.properties["text"] = JsonValue(text);
  return e;
}

// Two scenes: the first voiced and narrated, the second with a text element
// that has no text (an error) beside one that has.
motion::MotionProject planted_project() {
  motion::MotionProject p;
  p.project.title = "The Missing Stock";
  p.project.format = motion::VideoFormat::Horizontal;
  p.project.width = 320;
  p.project.height = 180;
  p.project.fps = 24;
  p.project.theme = "Ember";
  // The blank name makes the view fall back to the id. The durations add up to 1.5 + 1.3 = 2.8 s,
  // which the scenes heading, the probed video length and the 67 frames of the export (2.8 × 24 =
  // 67.2) all depend on.
  p.scenes = {scene("intro", 1.5f, "  "), scene("detail", 1.3f, "The detail")};
  // One character more than narration_label leaves whole, so the view has to shorten it.
  p.scenes[0].narration = std::string(65, 'n');
  // Only the path is stored and no test here writes the sound file, so the export tests reset this
  // field before they start.
  p.scenes[0].audio = "assets/audio/voice.wav";
  p.scenes[0].elements = {text_element("t0", "Hello")};
  // The element without text is last on purpose: the tests mend the project with a single pop_back
  // on this scene.
  p.scenes[1].elements = {text_element("t1", "World"), text_element("t2", "")};
  return p;
}

// Processes whose command line names `needle` (the export's browsers and encoder).
std::vector<std::string> processes_naming(const std::string& needle) {
  // Each entry is the pid and the first 120 characters of the command line, enough to identify a
  // leftover process in a failure message.
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    // Only the all-digit names in /proc are processes; the other entries are skipped.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and the read: it names nothing.
    std::string cmdline = fs::read_file(entry.path() / "cmdline").value_or("");
    // The kernel separates the arguments with NUL bytes; spaces make the line printable and let a
    // needle match across arguments.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(needle) != std::string::npos) found.push_back(pid + ": " + cmdline.substr(0, 120));
  }
  return found;
}

// The export tests run these programs for real and skip themselves when one is missing; ffprobe is
// also called directly to measure the finished video.
bool have_media_tools() {
  return platform::program_exists("ffmpeg") && platform::program_exists("ffprobe") && host::find_browser();
}

TEST(NarrationLabel, CutsAfterSixtyFourCharacters) {
  // The limit counts the ellipsis: 64 characters stay whole, while 65 become 63 plus "…", which is
  // 64 again.
  EXPECT_EQ(narration_label(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(narration_label(std::string(65, 'a')), std::string(63, 'a') + "…");
  std::string wide;
  // Each "é" takes two bytes in UTF-8, so a cut by bytes would keep about half as many letters and
  // fail the check below.
  for (int i = 0; i < 65; ++i) wide += "é";
  std::string kept;
  for (int i = 0; i < 63; ++i) kept += "é";
  EXPECT_EQ(narration_label(wide), kept + "…");  // characters, not bytes
  EXPECT_EQ(narration_label(""), "");
}

// Takes one folder through its states in turn: missing, empty, with a broken project file,
// complete, mended and without scenes. A view is a snapshot, so motion_view_state is called again
// after each change on disk.
TEST_F(AppTest, MotionViewShowsWhatIsOnDisk) {
  const stdfs::path root = home_.path() / "video";
  EXPECT_EQ(motion_view_state("").kind, MotionViewState::Kind::NoFolder);
  // The folder is not created until the next line, so a path that leads nowhere counts the same as
  // an empty field.
  EXPECT_EQ(motion_view_state(root.string()).kind, MotionViewState::Kind::NoFolder);
  stdfs::create_directories(root);
  EXPECT_EQ(motion_view_state(" " + root.string() + " ").kind, MotionViewState::Kind::NoProject);
  // A project file that does not parse is shown like a folder that has none.
  ASSERT_TRUE(fs::write_file_atomic(root / "motion.project.json", "{ not json").ok());
  EXPECT_EQ(motion_view_state(root.string()).kind, MotionViewState::Kind::NoProject);

  ASSERT_TRUE(motion::save_motion_project(root, planted_project()).ok());
  ASSERT_TRUE(motion::save_captions(root, motion::CaptionTrack{{{0, 1, "Hi"}, {1, 2, "There"}}}).ok());
  const MotionViewState view = motion_view_state(" " + root.string() + "\n");
  ASSERT_EQ(view.kind, MotionViewState::Kind::Project);
  EXPECT_EQ(view.folder, root.string());
  EXPECT_EQ(view.meta_line, "· Horizontal · 320×180 · 24 fps");
  EXPECT_EQ(view.brand_line, "brand: Ember");
  // The count comes from the view itself, so the test holds even if the planted project raises
  // more errors than the one it is sure of.
  EXPECT_EQ(view.verdict, std::to_string(view.errors) + " error(s)");
  EXPECT_GE(view.errors, 1u);  // the empty text, at least
  EXPECT_EQ(view.cues_label, "· 2 caption cues");
  EXPECT_EQ(view.voiced_label, "· 1/2 voiced");
  EXPECT_EQ(view.scenes_heading, "Scenes (2) · 2.8s total");
  ASSERT_EQ(view.scenes.size(), 2u);
  EXPECT_EQ(view.scenes[0].number, "1.");
  EXPECT_EQ(view.scenes[0].label, "intro");  // a blank name shows the id
  // Duration, number of elements, and "voiced" only when the scene has audio; the second scene has
  // two elements and no audio, hence "1.3s · 2".
  EXPECT_EQ(view.scenes[0].detail, "1.5s · 1 · voiced");
  EXPECT_EQ(view.scenes[0].narration, "   “" + std::string(63, 'n') + "…”");
  EXPECT_EQ(view.scenes[1].label, "The detail");
  EXPECT_EQ(view.scenes[1].detail, "1.3s · 2");
  EXPECT_FALSE(view.scenes[1].narration);
  EXPECT_TRUE(view.scenes[1].error);

  App app = make_app();
  motion_verify(app, view);
  EXPECT_EQ(app.project.status, "Motion: " + std::to_string(view.errors) + " error(s), " + std::to_string(view.warnings) +
                            " warning(s).");

  // Mended: no error, no theme, no captions and nobody speaking.
  motion::MotionProject clean = planted_project();
  clean.project.theme.clear();
  // This was the only voiced scene, and with none left the label disappears instead of reading
  // 0/2.
  clean.scenes[0].audio.reset();
  clean.scenes[1].elements.pop_back();
  ASSERT_TRUE(motion::save_motion_project(root, clean).ok());
  // The cues are stored apart from the project file, so saving the mended project is not enough to
  // make their label go away.
  stdfs::remove_all(root / "captions");
  const MotionViewState mended = motion_view_state(root.string());
  EXPECT_EQ(mended.errors, 0u);
  EXPECT_EQ(mended.verdict, "verifies");
  EXPECT_FALSE(mended.brand_line);
  EXPECT_FALSE(mended.cues_label);
  EXPECT_FALSE(mended.voiced_label);
  EXPECT_FALSE(mended.scenes[1].error);
  motion_verify(app, mended);
  // Warnings are counted but do not keep a project from verifying; only errors do.
  EXPECT_EQ(app.project.status, "Motion verifies — " + std::to_string(mended.warnings) + " warning(s).");

  motion::MotionProject empty = clean;
  empty.scenes.clear();
  ASSERT_TRUE(motion::save_motion_project(root, empty).ok());
  const MotionViewState none = motion_view_state(root.string());
  EXPECT_EQ(none.scenes_heading, "Scenes (0) · 0.0s total");
  EXPECT_EQ(none.verdict, "1 error(s)");  // a project without scenes does not verify
  // A marker text: if either call below wrote a status, the last check would notice.
  app.project.status = "unchanged";
  motion_preview(app, none);  // nothing to preview or export
  EXPECT_FALSE(start_motion_export(app, none));
  EXPECT_EQ(app.project.status, "unchanged");
}

TEST_F(AppTest, PreviewWritesThePageAndOpensIt) {
  test::TempDir bin;
  const stdfs::path opened = bin.path() / "opened";
  // Stands in for the desktop's opener and appends its first argument to a file, one line for each
  // opening, so the test can see what was opened and how often.
  const stdfs::path opener = bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + opened.string() + "\n");
  ::chmod(opener.c_str(), 0755);
  // The scratch folder goes before the old PATH, so this xdg-open is found first while other
  // programs still resolve.
  test::ScopedEnv path("PATH", (bin.path().string() + ":" + std::string(std::getenv("PATH"))).c_str());
  const stdfs::path root = home_.path() / "video";
  ASSERT_TRUE(motion::save_motion_project(root, planted_project()).ok());
  App app = make_app();
  settle(app);
  motion_preview(app, motion_view_state(root.string()));
  EXPECT_EQ(app.project.status, kWorkingStatus);  // the page is written off the window's thread
  // Asked again before settle has collected the first result, the second preview is turned away
  // rather than queued.
  motion_preview(app, motion_view_state(root.string()));
  EXPECT_EQ(app.project.status, kStillBusy);
  settle(app);
  const stdfs::path page = root / "output" / "preview.html";
  EXPECT_EQ(app.project.status, "Preview: " + page.string());
  EXPECT_TRUE(stdfs::exists(page));
  // The opener is a separate process, so its file may appear later than the status. The content is
  // awaited separately, because the shell creates the file before printf fills it.
  ASSERT_TRUE(test::eventually([&] { return stdfs::exists(opened); }));
  // Exactly one line is expected, so the preview that was turned away must not have opened the
  // page too.
  EXPECT_TRUE(test::eventually([&] { return *fs::read_file(opened) == page.string() + "\n"; }));

  // A folder where the page should go: the write fails and is said.
  stdfs::remove(page);
  // The child "x" makes the page's path a non-empty folder, which a file can neither be written to
  // nor renamed over.
  stdfs::create_directories(page / "x");
  motion_preview(app, motion_view_state(root.string()));
  settle(app);
  EXPECT_TRUE(app.project.status.starts_with("Preview failed: ")) << app.project.status;
}

TEST_F(AppTest, ExportMakesTheVideoAsTheOneActionJob) {
  if (!have_media_tools()) GTEST_SKIP() << "ffmpeg, ffprobe or a browser missing";
  test::TempDir bin;
  // An opener that does nothing, so no real viewer can start during the test.
  const stdfs::path opener = bin.write("xdg-open", "#!/bin/sh\nexit 0\n");
  ::chmod(opener.c_str(), 0755);
  test::ScopedEnv path("PATH", (bin.path().string() + ":" + std::string(std::getenv("PATH"))).c_str());
  const stdfs::path root = home_.path() / "video";
  motion::MotionProject p = planted_project();
  p.scenes[0].audio.reset();
  p.scenes[1].elements.pop_back();
  ASSERT_TRUE(motion::save_motion_project(root, p).ok());
  App app = make_app();
  settle(app);
  const MotionViewState view = motion_view_state(root.string());
  ASSERT_TRUE(start_motion_export(app, view));
  EXPECT_EQ(app.project.status, "Working…");
  EXPECT_FALSE(start_motion_export(app, view));  // one export at a time
  // The job stays pending until its result is drained, so the loop drains on every try. Rendering
  // with a real browser and encoder is slow, hence the long limit.
  ASSERT_TRUE(test::eventually(
      [&] {
        Repaint unused;
        drain_job_result(app, unused);
        return !job_pending(app, JobKind::Action);
      },
      std::chrono::minutes(5)));
  const stdfs::path video = root / "output" / "final-video.mp4";
  EXPECT_EQ(app.project.status, "Exported video → " + video.string());
  EXPECT_EQ(app.project.output_text, "Exported " + video.string());
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);
  platform::SpawnOptions probe;
  probe.program = "ffprobe";
  // Prints the stream's width and height on one line and the container's duration on the last.
  probe.args = {"-v", "error", "-show_entries", "format=duration:stream=width,height", "-of", "csv=p=0",
                video.string()};
  auto out = platform::run(probe);
  ASSERT_TRUE(out.ok());
  EXPECT_NE(out->out.find("320,180"), std::string::npos) << out->out;
  // Starting at size - 2 skips the final newline and finds the one before the last line. For
  // "320,180\n2.791667\n", 17 characters long, the search starts at 15 and stops at 7, so the
  // number is read from 8.
  const auto newline = out->out.rfind('\n', out->out.size() - 2);
  // Whole frames cannot give exactly 2.8 s: 67 / 24 is about 2.79, so the check allows some
  // tolerance.
  EXPECT_NEAR(std::stod(out->out.substr(newline + 1)), 2.8, 0.15) << out->out;

  // The job's body tells the frames as the encoder counts them.
  std::vector<std::string> notes;
  // Calls the job's body directly, without the app, to collect its progress notes; the final
  // status must match the one the app showed.
  const ReportResult again = motion_export_job(root, p, nullptr, [&](std::string s) { notes.push_back(std::move(s)); });
  EXPECT_EQ(again.status, "Exported video → " + video.string());
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back(), "Exporting the video: 67/67 frames");  // 2.8 s at 24 frames a second
}

TEST_F(AppTest, ClosingTheWindowStopsAnExportAndEverythingItStarted) {
  if (!have_media_tools()) GTEST_SKIP() << "ffmpeg, ffprobe or a browser missing";
  const stdfs::path root = home_.path() / "long-video";
  motion::MotionProject p = planted_project();
  p.scenes[0].audio.reset();
  p.scenes[1].elements.pop_back();
  // Forty scenes of two seconds bring the video to 82.8 s, long enough for the export to be still
  // at work when the window closes.
  for (int i = 0; i < 40; ++i) p.scenes.push_back(scene(("s" + std::to_string(i)).c_str(), 2));
  ASSERT_TRUE(motion::save_motion_project(root, p).ok());
  App app = make_app();
  settle(app);
  ASSERT_TRUE(start_motion_export(app, motion_view_state(root.string())));
  // Wait until the export has something running outside, then close.
  ASSERT_TRUE(test::eventually([&] { return !processes_naming(root.string()).empty(); }, std::chrono::minutes(2)));
  EXPECT_TRUE(close_requests(app));
  EXPECT_TRUE(test::eventually([&] { return processes_naming(root.string()).empty(); }))
      << processes_naming(root.string()).front();
  // A stopped export must not leave a file under the finished video's name.
  EXPECT_FALSE(stdfs::exists(root / "output" / "final-video.mp4"));
}

}  // namespace
}  // namespace orvek::desktop
