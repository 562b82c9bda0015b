// The audio tools with real clips: sox makes exact lengths, espeak-ng real
// speech, and ffprobe measures them as it does for users.
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "motion/audio_tools.hpp"
#include "motion/motion_tools.hpp"
#include "motion/project.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;
namespace stdfs = std::filesystem;

namespace {

bool have_audio_tools() {
  return platform::program_exists("sox") && platform::program_exists("ffprobe") &&
         platform::program_exists("espeak-ng");
}

void run_ok(const std::string& program, std::vector<std::string> argv) {
  platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(argv);
  auto r = platform::run(o);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->exit_code, 0) << program << ": " << r->err;
}

// A silent clip of exactly `seconds` (sox picks the container from the name).
void clip(const stdfs::path& path, const std::string& seconds) {
  stdfs::create_directories(path.parent_path());
  if (path.extension() == ".m4a") {
    // sox writes no AAC; ffmpeg encodes the same silence.
    run_ok("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", seconds,
                      path.string()});
    return;
  }
  run_ok("sox", {"-n", "-r", "8000", "-c", "1", path.string(), "trim", "0.0", seconds});
}

void project_with_scenes(const test::TempDir& dir, std::vector<std::string> ids) {
  ASSERT_EQ(motion_new_tool(dir.path(), {{"title", "V"}, {"type", "social-short"}, {"format", "vertical"}}).substr(0, 7),
            "Created");
  for (const auto& id : ids) {
    write_scene_tool(dir.path(), {{"scene", {{"id", id}, {"duration", 2}}}});
  }
}

}  // namespace

TEST(Recordings, MatchByIdOrPosition) {
  struct Case {
    const char* stem;
    const char* scene;
    std::size_t position;
    bool match;
  };
  const Case cases[] = {
      {"Intro", "intro", 5, true},     {" INTRO ", "intro", 5, true},    {"01", "x", 1, true},
      {"1", "x", 1, true},             {"scene-2", "x", 2, true},        {"Scene_03", "x", 3, true},
      {"scene 4", "x", 4, true},       {"scenescene.5", "x", 5, true},   {"take1", "x", 1, false},
      {"scene", "x", 1, false},        {"02", "x", 1, false},            {"99999999999999999999", "x", 1, false},
      {"1a", "x", 1, false},           {"Ünïcode", "ünïcode", 9, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording_matches(c.stem, c.scene, c.position), c.match) << c.stem << " / " << c.scene;
  }

  test::TempDir dir;
  for (const char* name : {"b.wav", "Intro.M4A", "02.wav", "notes.txt", ".wav", "a.flac"}) dir.write(name, "");
  auto recordings = list_recordings(dir.path());
  ASSERT_TRUE(recordings);
  std::vector<std::string> stems;
  for (const auto& r : recordings.value()) stems.push_back(r.stem);
  EXPECT_EQ(stems, (std::vector<std::string>{"02", "Intro", "a", "b"}));
}

TEST(ImportVoiceovers, AttachesAndTimesRecordings) {
  if (!have_audio_tools()) GTEST_SKIP() << "sox, ffprobe and espeak-ng are needed";
  test::TempDir dir;
  project_with_scenes(dir, {"intro", "s2", "s3"});
  {
    auto p = load_motion_project(dir.path()).value();
    p.scenes[1].audio = "assets/audio/old.wav";
    ASSERT_TRUE(save_motion_project(dir.path(), p));
  }
  clip(dir / "assets/audio/intro.m4a", "4.12");
  dir.write("assets/audio/notes.txt", "not audio");
  EXPECT_EQ(import_voiceovers_reply(dir.path(), JsonValue::object()),
            "2 of 3 scene(s) have a voice-over.\n  intro — assets/audio/intro.m4a (4.5s, scene timed to it)\n  s2 — "
            "assets/audio/old.wav (already set)\n  s3 — no recording found\n\nName a file after a scene id, or number "
            "it in order (01, 02, …), and put it in              assets/audio/.\n");
  auto p = load_motion_project(dir.path()).value();
  EXPECT_NEAR(p.scenes[0].duration, 4.47f, 0.05f);
  EXPECT_EQ(p.scenes[2].duration, 2.0f);

  // Positions count every scene; a short clip gives at least a second; real
  // speech is measured too.
  clip(dir / "assets/audio/03.wav", "0.4");
  EXPECT_EQ(import_voiceovers_reply(dir.path(), {{"replace", "true"}}),
            "3 of 3 scene(s) have a voice-over.\n  intro — assets/audio/intro.m4a (already set)\n  s2 — "
            "assets/audio/old.wav (already set)\n  s3 — assets/audio/03.wav (1.0s, scene timed to it)\n");
  run_ok("espeak-ng", {"-w", (dir / "assets/audio/01.wav").string(), "Hello from the first scene of this video."});
  const std::string replaced = import_voiceovers_reply(dir.path(), {{"replace", true}});
  EXPECT_NE(replaced.find("  intro — assets/audio/01.wav ("), std::string::npos) << replaced;
  const float spoken = load_motion_project(dir.path())->scenes[0].duration;
  const auto measured = probe_duration(dir / "assets/audio/01.wav");
  ASSERT_TRUE(measured);
  EXPECT_GT(*measured, 1.0f);
  EXPECT_FLOAT_EQ(spoken, *measured + 0.35f);
  EXPECT_NE(replaced.find("  s2 — no recording found\n"), std::string::npos) << replaced;
  EXPECT_EQ(replaced.substr(0, 35), "3 of 3 scene(s) have a voice-over.\n");
}

TEST(ImportVoiceovers, FolderMissingAndEmptyProject) {
  test::TempDir dir;
  project_with_scenes(dir, {});
  EXPECT_EQ(import_voiceovers_reply(dir.path(), {}), "0 of 0 scene(s) have a voice-over.\n");
  stdfs::remove_all(dir / "assets/audio");
  EXPECT_EQ(import_voiceovers_reply(dir.path(), {}),
            "error: no recordings folder yet — create " + (dir / "assets/audio").string());
  test::TempDir empty;
  const std::string none = import_voiceovers_reply(empty.path(), {});
  EXPECT_EQ(none.substr(none.size() - 35), " (create one first with motion_new)");
}

TEST(VoiceMotion, AttachesOneClip) {
  test::TempDir dir;
  project_with_scenes(dir, {"intro"});
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"file", "x"}}), "error: `scene` (the scene id) is required");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", " "}, {"file", "x"}}), "error: `scene` (the scene id) is required");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}}), "error: `file` (the audio clip path) is required");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "Intro"}, {"file", "x"}}), "error: no scene 'Intro' in this project");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "/no/such.wav"}}),
            "error: no such audio file: /no/such.wav");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "a.wav"}}),
            "error: no such audio file in the project: a.wav");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "../outside.wav"}}),
            "error: the audio file must be inside the project: ../outside.wav");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "assets\\..\\..\\x.wav"}}),
            "error: the audio file must be inside the project: assets\\..\\..\\x.wav");

  if (!have_audio_tools()) GTEST_SKIP() << "sox, ffprobe and espeak-ng are needed";
  test::TempDir outside;
  clip(outside / "take 3.wav", "3.2687");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "  intro "}, {"file", (outside / "take 3.wav").string()}}),
            "Voiced scene 'intro' with assets/audio/intro-take 3.wav (3.27s) and set the scene to 3.27s to match. "
            "Re-run caption_motion so captions realign; the clip mixes into the MP4 on export.");
  auto p = load_motion_project(dir.path()).value();
  EXPECT_EQ(p.scenes[0].audio, "assets/audio/intro-take 3.wav");
  EXPECT_FLOAT_EQ(p.scenes[0].duration, 3.269f);

  clip(dir / "assets/audio/vo1.wav", "0.2");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "assets\\audio\\vo1.wav"}}),
            "Voiced scene 'intro' with assets/audio/vo1.wav (0.20s) and set the scene to 0.50s to match. Re-run "
            "caption_motion so captions realign; the clip mixes into the MP4 on export.");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "assets/audio/vo1.wav"}, {"align", false}}),
            "Attached assets/audio/vo1.wav (0.20s) to scene 'intro'. It mixes into the MP4 on export.");

  // A scene id that would leave assets/audio is not made part of a file name.
  write_scene_tool(dir.path(), {{"scene", {{"id", "../../evil"}, {"duration", 2}}}});
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "../../evil"}, {"file", (outside / "take 3.wav").string()}}),
            "error: the scene id '../../evil' cannot be part of a file name");
}

TEST(MusicMotion, SetsAndRemovesTheBed) {
  test::TempDir dir;
  project_with_scenes(dir, {"a"});
  EXPECT_EQ(music_motion_tool(dir.path(), {}), "Music removed. The video will carry only its narration.");
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "missing.mp3"}}),
            "error: no such file: " + (dir / "missing.mp3").string());
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "../x.mp3"}}),
            "error: the music file must be inside the project: ../x.mp3");

  // Already in place: nothing is copied, and the file keeps its content.
  dir.write("assets/audio/bed.mp3", "bytes of a bed");
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "assets/audio/bed.mp3"}, {"gain", 1.5}}),
            "Music set: assets/audio/bed.mp3 at gain 1.00.\n  Ducking is on, but no scene has a voice-over yet, so "
            "there is nothing to duck under.\n");
  EXPECT_EQ(dir.read("assets/audio/bed.mp3"), "bytes of a bed");
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "./assets//audio/bed.mp3"}, {"gain", -1}, {"duck", false}}),
            "Music set: assets/audio/bed.mp3 at gain 0.00.\n  Ducking is off - the bed stays at one level "
            "throughout.\n");
  EXPECT_EQ(dir.read("assets/audio/bed.mp3"), "bytes of a bed");
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "assets/audio/bed.mp3"}, {"gain", "0.3"}}).substr(0, 46),
            "Music set: assets/audio/bed.mp3 at gain 0.18.\n");
  auto p = load_motion_project(dir.path()).value();
  ASSERT_TRUE(p.music);
  EXPECT_EQ(*p.music, (Music{"assets/audio/bed.mp3", 0.18f, true}));

  if (!have_audio_tools()) GTEST_SKIP() << "sox, ffprobe and espeak-ng are needed";
  test::TempDir outside;
  clip(outside / "loop.wav", "30");
  write_scene_tool(dir.path(), {{"scene", {{"id", "a"}, {"duration", 61}, {"audio", "x.wav"}}}});
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", (outside / "loop.wav").string()}}),
            "Music set: assets/audio/loop.wav at gain 0.18.\n  The track is 30s and the video is 61s, so it loops.\n"
            "  It will duck under the narration automatically.\n");
  EXPECT_TRUE(stdfs::exists(dir / "assets/audio/loop.wav"));
  write_scene_tool(dir.path(), {{"scene", {{"id", "a"}, {"duration", 30.4}}}});
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "assets/audio/loop.wav"}}),
            "Music set: assets/audio/loop.wav at gain 0.18.\n  Ducking is on, but no scene has a voice-over yet, so "
            "there is nothing to duck under.\n");
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", ""}}), "Music removed. The video will carry only its narration.");
  EXPECT_FALSE(load_motion_project(dir.path())->music);
}
