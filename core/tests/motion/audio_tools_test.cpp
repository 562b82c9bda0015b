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

// Tests call this after their argument and error checks where they can, so those still run on a
// machine without the programs.
bool have_audio_tools() {
  return platform::program_exists("sox") && platform::program_exists("ffprobe") &&
         platform::program_exists("espeak-ng");
}

// Returns void because the fatal assertions need it. They end just this helper: the calling test
// carries on with a failure recorded.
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
  // Callers may name a folder that does not exist yet, and neither program creates it.
  stdfs::create_directories(path.parent_path());
  if (path.extension() == ".m4a") {
    // sox writes no AAC; ffmpeg encodes the same silence.
    run_ok("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", seconds,
                      path.string()});
    return;
  }
  // The null input is endless silence and trim cuts it to length. At 8000 samples a second, 0.4
  // seconds is 3200 samples, so the measured length is precise.
  run_ok("sox", {"-n", "-r", "8000", "-c", "1", path.string(), "trim", "0.0", seconds});
}

// Reads whatever it is given, as the tools' rule does for a file attached
// to the request: for the tools' own logic.
ReadRule any_file(const test::TempDir& project) {
  // The path is copied into the returned rule, which therefore does not depend on the TempDir
  // argument afterwards. Relative names are joined to the project and nothing is refused, so any
  // refusal in a test using this rule comes from the tool itself.
  const stdfs::path root = project.path();
  return [root](std::string_view path) -> Result<stdfs::path> {
    const stdfs::path given{std::string(path)};
    return given.is_absolute() ? given : root / given;
  };
}

// Reads only inside the project, links followed: the tools' rule for a file
// nobody attached.
ReadRule project_only(const test::TempDir& project) {
  const stdfs::path root = project.path();
  // The root is resolved too, since the temporary folder may itself lie behind a link. The
  // trailing slash keeps a sibling apart: with root /tmp/p, the path /tmp/p2/x must not count as
  // inside.
  const std::string real_root = stdfs::canonical(root).string() + "/";
  return [root, real_root](std::string_view path) -> Result<stdfs::path> {
    const stdfs::path given{std::string(path)};
    const stdfs::path joined = given.is_absolute() ? given : root / given;
    std::error_code ec;
    // Resolves links in the part that exists and accepts a missing tail, so a file that is merely
    // absent passes this rule and is left to the tool to report.
    const std::string real = stdfs::weakly_canonical(joined, ec).string();
    if (ec || !real.starts_with(real_root)) return make_error(joined.string() + " is not readable here");
    // The unresolved path is returned, so later messages and stored names use the spelling inside
    // the project, not a link's target.
    return joined;
  };
}

void project_with_scenes(const test::TempDir& dir, std::vector<std::string> ids) {
  // Just the first word is compared, which is enough to know that the project exists before scenes
  // are added.
  ASSERT_EQ(motion_new_tool(dir.path(), {{"title", "V"}, {"type", "social-short"}, {"format", "vertical"}}).substr(0, 7),
            "Created");
  for (const auto& id : ids) {
    // The order of ids is the order of scenes, and a recording's number refers to that order,
    // counted from 1. The 2 seconds are the baseline that later duration checks start from.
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
  // A stem matches by scene id, ignoring case and outer spaces, also beyond ASCII. Otherwise it
  // matches by number, after leading zeros, separators and even a repeated "scene" are stripped.
  // "take1" and "1a" contain other text and fail, as does a bare "scene". The twenty-digit number
  // does not fit in 64 bits and must be no match rather than wrap round to some position.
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
  // The extension is matched without regard to case, so Intro.M4A is listed. To std::filesystem
  // the name ".wav" is a stem without an extension, and it is left out.
  for (const char* name : {"b.wav", "Intro.M4A", "02.wav", "notes.txt", ".wav", "a.flac"}) dir.write(name, "");
  auto recordings = list_recordings(dir.path(), "");
  ASSERT_TRUE(recordings);
  std::vector<std::string> stems;
  for (const auto& r : recordings.value()) stems.push_back(r.stem);
  // The order is by byte value, digits before capitals before small letters, and so does not
  // depend on how the folder is read.
  EXPECT_EQ(stems, (std::vector<std::string>{"02", "Intro", "a", "b"}));
}

TEST(ImportVoiceovers, AttachesAndTimesRecordings) {
  if (!have_audio_tools()) GTEST_SKIP() << "sox, ffprobe and espeak-ng are needed";
  test::TempDir dir;
  project_with_scenes(dir, {"intro", "s2", "s3"});
  {
    auto p = load_motion_project(dir.path()).value();
    // This file does not exist on disk. The import must leave a scene that already has audio
    // alone, without looking for the clip, and count it as voiced.
    p.scenes[1].audio = "assets/audio/old.wav";
    ASSERT_TRUE(save_motion_project(dir.path(), p));
  }
  // The scene gets the clip's length plus 0.35 seconds: 4.12 becomes 4.47, shown as 4.5s. AAC
  // encoding can change the length slightly, hence the tolerance in the check below.
  clip(dir / "assets/audio/intro.m4a", "4.12");
  dir.write("assets/audio/notes.txt", "not audio");
  EXPECT_EQ(import_voiceovers_reply(dir.path(), JsonValue::object(), any_file(dir)),
            "2 of 3 scene(s) have a voice-over.\n  intro — assets/audio/intro.m4a (4.5s, scene timed to it)\n  s2 — "
            "assets/audio/old.wav (already set)\n  s3 — no recording found\n\nName a file after a scene id, or number "
            "it in order (01, 02, …), and put it in              assets/audio/.\n");
  auto p = load_motion_project(dir.path()).value();
  EXPECT_NEAR(p.scenes[0].duration, 4.47f, 0.05f);
  // A scene without a recording keeps its old duration.
  EXPECT_EQ(p.scenes[2].duration, 2.0f);

  // Positions count every scene; a short clip gives at least a second; real
  // speech is measured too.
  clip(dir / "assets/audio/03.wav", "0.4");
  // The text "true" is not the boolean, so nothing is replaced and the first two scenes stay as
  // they were. File 03 goes to the third scene although it is the only one still without audio.
  // Its 0.4 + 0.35 = 0.75 seconds are raised to the minimum of 1.0.
  EXPECT_EQ(import_voiceovers_reply(dir.path(), {{"replace", "true"}}, any_file(dir)),
            "3 of 3 scene(s) have a voice-over.\n  intro — assets/audio/intro.m4a (already set)\n  s2 — "
            "assets/audio/old.wav (already set)\n  s3 — assets/audio/03.wav (1.0s, scene timed to it)\n");
  run_ok("espeak-ng", {"-w", (dir / "assets/audio/01.wav").string(), "Hello from the first scene of this video."});
  // Now replace is a real boolean. Both 01.wav and intro.m4a fit the first scene, and 01.wav,
  // which sorts first, is the one expected.
  const std::string replaced = import_voiceovers_reply(dir.path(), {{"replace", true}}, any_file(dir));
  EXPECT_NE(replaced.find("  intro — assets/audio/01.wav ("), std::string::npos) << replaced;
  const float spoken = load_motion_project(dir.path())->scenes[0].duration;
  const auto measured = probe_duration(dir / "assets/audio/01.wav");
  ASSERT_TRUE(measured);
  // Speech of more than a second keeps the one-second minimum out of play, so the next check sees
  // the plain sum of length and padding.
  EXPECT_GT(*measured, 1.0f);
  EXPECT_FLOAT_EQ(spoken, *measured + 0.35f);
  EXPECT_NE(replaced.find("  s2 — no recording found\n"), std::string::npos) << replaced;
  // The second scene found no recording, yet it keeps its old clip and still counts, so the total
  // stays at three.
  EXPECT_EQ(replaced.substr(0, 35), "3 of 3 scene(s) have a voice-over.\n");
}

TEST(ImportVoiceovers, FolderMissingAndEmptyProject) {
  test::TempDir dir;
  project_with_scenes(dir, {});
  EXPECT_EQ(import_voiceovers_reply(dir.path(), {}, any_file(dir)), "0 of 0 scene(s) have a voice-over.\n");
  // Creating the project also made this folder. Once it is gone the reply is an error naming the
  // path, not an empty count.
  stdfs::remove_all(dir / "assets/audio");
  EXPECT_EQ(import_voiceovers_reply(dir.path(), {}, any_file(dir)),
            "error: no recordings folder yet — create " + (dir / "assets/audio").string());
  test::TempDir empty;
  const std::string none = import_voiceovers_reply(empty.path(), {}, any_file(empty));
  // Just the closing hint is compared.
  EXPECT_EQ(none.substr(none.size() - 35), " (create one first with motion_new)");
}

TEST(VoiceMotion, AttachesOneClip) {
  test::TempDir dir;
  project_with_scenes(dir, {"intro"});
  // Arguments are checked in order: scene first, then file, then whether the scene exists, then
  // the clip. A blank scene counts as missing, and ids are case-sensitive, unlike the names of
  // recordings.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"file", "x"}}, any_file(dir)), "error: `scene` (the scene id) is required");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", " "}, {"file", "x"}}, any_file(dir)), "error: `scene` (the scene id) is required");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}}, any_file(dir)), "error: `file` (the audio clip path) is required");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "Intro"}, {"file", "x"}}, any_file(dir)), "error: no scene 'Intro' in this project");
  // An absolute path that is missing gets a different message from a relative one, which is
  // described as missing from the project.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "/no/such.wav"}}, any_file(dir)),
            "error: no such audio file: /no/such.wav");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "a.wav"}}, any_file(dir)),
            "error: no such audio file in the project: a.wav");
  // The rule passed here allows every path, so the tool itself refuses a relative path that climbs
  // out. Backslashes count as separators: the next case goes down one folder and up two.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "../outside.wav"}}, any_file(dir)),
            "error: the audio file must be inside the project: ../outside.wav");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "assets\\..\\..\\x.wav"}}, any_file(dir)),
            "error: the audio file must be inside the project: assets\\..\\..\\x.wav");

  if (!have_audio_tools()) GTEST_SKIP() << "sox, ffprobe and espeak-ng are needed";
  test::TempDir outside;
  // The length has four decimals so that both roundings show: the reply prints 3.27, while the
  // project stores the duration to the millisecond as 3.269.
  clip(outside / "take 3.wav", "3.2687");
  // A clip from outside is copied into assets/audio under the scene id, a hyphen and its own name.
  // Spaces around the id are trimmed first. Unlike the import, no padding is added to the scene.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "  intro "}, {"file", (outside / "take 3.wav").string()}}, any_file(dir)),
            "Voiced scene 'intro' with assets/audio/intro-take 3.wav (3.27s) and set the scene to 3.27s to match. "
            "Re-run caption_motion so captions realign; the clip mixes into the MP4 on export.");
  auto p = load_motion_project(dir.path()).value();
  EXPECT_EQ(p.scenes[0].audio, "assets/audio/intro-take 3.wav");
  EXPECT_FLOAT_EQ(p.scenes[0].duration, 3.269f);

  clip(dir / "assets/audio/vo1.wav", "0.2");
  // A clip already in the project is used where it is, with neither a copy nor a new name, and
  // backslashes are stored as slashes. The 0.20 seconds are below this tool's minimum, so the
  // scene gets 0.50.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "assets\\audio\\vo1.wav"}}, any_file(dir)),
            "Voiced scene 'intro' with assets/audio/vo1.wav (0.20s) and set the scene to 0.50s to match. Re-run "
            "caption_motion so captions realign; the clip mixes into the MP4 on export.");
  // With align off the clip is attached and the reply makes no mention of a new scene length.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "assets/audio/vo1.wav"}, {"align", false}}, any_file(dir)),
            "Attached assets/audio/vo1.wav (0.20s) to scene 'intro'. It mixes into the MP4 on export.");

  // A scene id that would leave assets/audio is not made part of a file name.
  write_scene_tool(dir.path(), {{"scene", {{"id", "../../evil"}, {"duration", 2}}}});
  // The scene tool has stored this id, so the refusal must come here. Used as a prefix under
  // assets/audio, it would place the copy two folders up, in the project root.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "../../evil"}, {"file", (outside / "take 3.wav").string()}}, any_file(dir)),
            "error: the scene id '../../evil' cannot be part of a file name");
}

TEST(MusicMotion, SetsAndRemovesTheBed) {
  test::TempDir dir;
  project_with_scenes(dir, {"a"});
  // Leaving out the file means removal, and removing music that was never set is not an error.
  EXPECT_EQ(music_motion_tool(dir.path(), {}, any_file(dir)), "Music removed. The video will carry only its narration.");
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "missing.mp3"}}, any_file(dir)),
            "error: no such file: " + (dir / "missing.mp3").string());
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "../x.mp3"}}, any_file(dir)),
            "error: the music file must be inside the project: ../x.mp3");

  if (!have_audio_tools()) GTEST_SKIP() << "sox, ffprobe and espeak-ng are needed";
  // Already in place: nothing is copied, and the file keeps its content.
  clip(dir / "assets/audio/bed.wav", "3");
  // Copying a file onto itself could empty it, so the bytes are kept and compared after each of
  // the next two calls.
  const std::string bed = dir.read("assets/audio/bed.wav");
  // Gain is held between 0 and 1: 1.5 becomes 1.00 here and -1 becomes 0.00 in the next call.
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "assets/audio/bed.wav"}, {"gain", 1.5}}, any_file(dir)),
            "Music set: assets/audio/bed.wav at gain 1.00.\n  Ducking is on, but no scene has a voice-over yet, so "
            "there is nothing to duck under.\n");
  EXPECT_EQ(dir.read("assets/audio/bed.wav"), bed);
  // Another spelling of the same path must still be recognised as the file in place, and the reply
  // shows it in its plain form.
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "./assets//audio/bed.wav"}, {"gain", -1}, {"duck", false}}, any_file(dir)),
            "Music set: assets/audio/bed.wav at gain 0.00.\n  Ducking is off - the bed stays at one level "
            "throughout.\n");
  EXPECT_EQ(dir.read("assets/audio/bed.wav"), bed);
  // A gain given as text is not read as a number, so the default 0.18 applies. The 46 characters
  // are the whole first line.
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "assets/audio/bed.wav"}, {"gain", "0.3"}}, any_file(dir)).substr(0, 46),
            "Music set: assets/audio/bed.wav at gain 0.18.\n");
  auto p = load_motion_project(dir.path()).value();
  ASSERT_TRUE(p.music);
  // Ducking is on again although the previous call turned it off: an option that is left out goes
  // back to its default and does not keep the earlier setting.
  EXPECT_EQ(*p.music, (Music{"assets/audio/bed.wav", 0.18f, true}));

  test::TempDir outside;
  clip(outside / "loop.wav", "30");
  // Writing a scene with an existing id replaces it. The audio file need not exist: naming one is
  // enough for the reply to treat the scene as narrated.
  write_scene_tool(dir.path(), {{"scene", {{"id", "a"}, {"duration", 61}, {"audio", "x.wav"}}}});
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", (outside / "loop.wav").string()}}, any_file(dir)),
            "Music set: assets/audio/loop.wav at gain 0.18.\n  The track is 30s and the video is 61s, so it loops.\n"
            "  It will duck under the narration automatically.\n");
  EXPECT_TRUE(stdfs::exists(dir / "assets/audio/loop.wav"));
  // This version names no audio, so the narration is gone and the ducking message changes back.
  // The video is now 0.4 seconds longer than the 30-second track, and so small a gap brings no
  // remark about looping.
  write_scene_tool(dir.path(), {{"scene", {{"id", "a"}, {"duration", 30.4}}}});
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "assets/audio/loop.wav"}}, any_file(dir)),
            "Music set: assets/audio/loop.wav at gain 0.18.\n  Ducking is on, but no scene has a voice-over yet, so "
            "there is nothing to duck under.\n");
  // An empty file name acts like a missing one and clears the music.
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", ""}}, any_file(dir)), "Music removed. The video will carry only its narration.");
  EXPECT_FALSE(load_motion_project(dir.path())->music);
}

// What an import would have copied into the project so that reading the
// copy handed out a secret: a file the read rule refuses, a file that is not
// audio, a link to either. Nothing is copied, attached or changed.
TEST(MotionImports, OnlyReadableAudioComesIn) {
  if (!have_audio_tools()) GTEST_SKIP() << "sox, ffprobe and espeak-ng are needed";
  test::TempDir dir;
  project_with_scenes(dir, {"intro", "s2"});
  test::TempDir secrets;
  const auto settings = secrets.write("settings.toml", "[providers.main]\napi_key = \"sk-live-secret\"\n");
  clip(secrets / "voice.wav", "1");
  // Snapshot to compare with at the end, after every refused attempt has been made.
  const auto before = load_motion_project(dir.path()).value();
  const auto audio_files = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(dir / "assets/audio", ec)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparison.
    std::sort(names.begin(), names.end());
    return names;
  };

  // Outside what may be read: refused, whether audio or not.
  for (const auto& path : {settings, secrets / "voice.wav"}) {
    EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", path.string()}}, project_only(dir)),
              "error: " + path.string() + " is not readable here");
    EXPECT_EQ(music_motion_tool(dir.path(), {{"file", path.string()}}, project_only(dir)),
              "error: " + path.string() + " is not readable here");
  }
  // Readable but not audio: a text under an audio name, inside the project
  // or attached.
  dir.write("notes.wav", "api_key = sk-live-secret\n");
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", "notes.wav"}}, project_only(dir)),
            "error: notes.wav is not an audio file ffprobe can read");
  // ffprobe reads this one as song lyrics: a stream, but no sound.
  EXPECT_EQ(voice_motion_tool(dir.path(), {{"scene", "intro"}, {"file", settings.string()}}, any_file(dir)),
            "error: " + settings.string() + " has no sound in it (ffprobe finds no audio stream)");
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "notes.wav"}}, project_only(dir)),
            "error: notes.wav is not an audio file ffprobe can read");
  // A picture has no sound.
  run_ok("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1",
                    (dir / "still.png").string()});
  EXPECT_EQ(music_motion_tool(dir.path(), {{"file", "still.png"}}, project_only(dir)),
            "error: still.png has no sound in it (ffprobe finds no audio stream)");

  // import_voiceovers: a link to the secret and a text named like a
  // recording are not attached; the real recording is.
  stdfs::create_symlink(settings, dir / "assets/audio/intro.wav");
  // This name fits the first scene by number. Both candidates for that scene are therefore
  // unusable, and it must end up without a recording.
  dir.write("assets/audio/01.wav", "not audio");
  // Good files next to refused ones are still imported: 1.42 + 0.35 = 1.77, shown as 1.8s.
  clip(dir / "assets/audio/02.wav", "1.42");
  const std::string reply = import_voiceovers_reply(dir.path(), JsonValue::object(), project_only(dir));
  // Each unused file is listed with its reason after the scenes, and one bad file does not turn
  // the whole reply into an error.
  EXPECT_EQ(reply, "1 of 2 scene(s) have a voice-over.\n  intro — no recording found\n  s2 — assets/audio/02.wav "
                   "(1.8s, scene timed to it)\n  not used: assets/audio/01.wav is not an audio file ffprobe can read\n"
                   "  not used: " + (dir / "assets/audio/intro.wav").string() + " is not readable here\n"
                   "\nName a file after a scene id, or number it in order (01, 02, …), and put it in              "
                   "assets/audio/.\n");
  const auto after = load_motion_project(dir.path()).value();
  // The second scene is not compared because its change is intended.
  EXPECT_EQ(after.scenes[0], before.scenes[0]);
  EXPECT_EQ(after.music, before.music);
  // These are the three names the test itself put there. A copy made by an earlier refused call,
  // such as intro-voice.wav, would show up as an extra entry.
  EXPECT_EQ(audio_files(), (std::vector<std::string>{"01.wav", "02.wav", "intro.wav"}));
}
