// The preview page and the MP4 export with the real programs users have:
// chromium photographs the frames, ffmpeg encodes, ffprobe measures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include "base/fs.hpp"
#include "motion/captions.hpp"
#include "motion/media_tools.hpp"
#include "motion/motion_tools.hpp"
#include "motion/narration.hpp"
#include "motion/mp4_export.hpp"
#include "motion/mp4_header.hpp"
#include "motion/preview_page.hpp"
#include "motion/project.hpp"
#include "motion/render_tools.hpp"
#include "motion/still_shots.hpp"
#include "small_project.hpp"
#include "host/browser.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "support/eventually.hpp"
#include "support/python.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in_browser.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"
#include "speech/voices.hpp"

using namespace orvek;
using namespace orvek::motion;
namespace stdfs = std::filesystem;

namespace {

using test_projects::scene;
using test_projects::small_project;

// Runs the preview page, the narration track, the still pictures and the MP4 export end to end,
// and checks the files they leave as well as the replies they give. Tests that need ffmpeg,
// ffprobe, sox or a browser are skipped where these are missing. Failures are provoked with small
// shell scripts that take the place of the browser through ORVEK_BROWSER, or of ffmpeg through the
// front of PATH, both set for one scope. A finished video is judged by probing it or decoding
// pixels, and a listing of output/ shows that no work files remain. Pure helpers such as scene
// cutting, filter texts and page counts are checked by tables.
std::string run_ok(const std::string& program, std::vector<std::string> args, const stdfs::path& cwd = {}) {
  platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.cwd = cwd;
  auto r = platform::run(o);
  EXPECT_TRUE(r) << r.error();
  if (!r) return {};
  EXPECT_EQ(r->exit_code, 0) << program << ": " << r->err;
  return r->out;
}

// Stops at the first program that is not found. Callers use it to skip a test, so a machine
// without the media tools reports a skip and not a failure.
bool have(std::initializer_list<const char*> programs) {
  for (const char* p : programs) {
    if (!platform::program_exists(p)) return false;
  }
  return true;
}

// "width=320\nheight=180\n…" as a map.
std::map<std::string, std::string> probe(const stdfs::path& video) {
  // The format and each stream print their entries as plain key=value lines, so a file with
  // picture and sound gives codec_type twice.
  const std::string out =
      run_ok("ffprobe", {"-v", "error", "-show_entries",
                         "format=duration:stream=codec_type,codec_name,width,height,r_frame_rate", "-of",
                         "default=noprint_wrappers=1", video.string()});
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < out.size()) {
    const auto end = out.find('\n', start);
    const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const auto eq = line.find('='); eq != std::string::npos) {
      const std::string key = line.substr(0, eq);
      // The first stream keeps the plain key and a later one gets "#2". For an exported video
      // "codec_type" is thus the first stream and "codec_type#2" the second. A third stream would
      // overwrite the second.
      fields[fields.count(key) ? key + "#2" : key] = line.substr(eq + 1);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

// Writes a shell script and makes it executable, so it can be started like the program whose name
// it bears. The body is pasted in unquoted; paths inside it have to be quoted by the caller.
stdfs::path stub(const test::TempDir& dir, const char* name, const char* body) {
  const auto path = dir.write(name, std::string("#!/bin/sh\n") + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// With the error code a missing folder gives an empty list instead of an exception, so an empty
// result means either no folder or nothing in it. Sorting is needed because directory order is
// unspecified.
std::vector<std::string> listing(const stdfs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Segments, ScenesAreCutWhereCuesBegin) {
  struct Case {
    const char* name;
    std::vector<float> scenes;
    std::vector<Caption> cues;
    std::vector<std::pair<std::string, float>> expected;  // caption ("" for none), duration
  };
  // In the worked example the scenes cover 0-4 and 4-10 s. Cuts fall only at scene starts and cue
  // starts: P ends at 2 but stays up until Q begins at 2.5, giving 2.0 s. Q is cut off by the
  // scene change at 4, and the second scene opens without a caption although Q runs to 5. R then
  // holds from 7 to the end.
  const Case cases[] = {
      {"worked example", {4, 6}, {{0.5f, 2, "P"}, {2.5f, 5, "Q"}, {7, 9, "R"}},
       {{"", 0.5f}, {"P", 2.0f}, {"Q", 1.5f}, {"", 3.0f}, {"R", 3.0f}}},
      {"a cue just after the start belongs to it", {2}, {{0.0005f, 1, "A"}}, {{"A", 2}}},
      {"last millisecond moves to the next scene", {2, 2}, {{1.9995f, 3, "B"}}, {{"", 2}, {"B", 2}}},
      {"a cue lasting into a scene is not shown there", {2, 2}, {{1, 3, "C"}}, {{"", 1}, {"C", 1}, {"", 2}}},
      {"zero-length scene", {0}, {}, {{"", 0.1f}}},
      {"same start", {3}, {{1, 2, "x"}, {1, 2, "y"}}, {{"", 1}, {"x", 0.1f}, {"y", 2}}},
      {"line feeds become spaces", {1}, {{0, 1, "a\nb"}}, {{"a b", 1}}},
  };
  for (const auto& c : cases) {
    std::vector<Scene> scenes;
    for (float d : c.scenes) scenes.push_back(scene("s", d));
    // A piece never comes out shorter than 0.1 s. The zero-length scene gets 0.1, and of two cues
    // that both start at 1 the first is still shown for 0.1, so that row adds up to 3.1 s for a 3
    // s scene.
    const auto segments = cut_segments(small_project(scenes), c.cues);
    // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(segments.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].caption.value_or(""), c.expected[i].first) << c.name << " #" << i;
      EXPECT_NEAR(segments[i].duration, c.expected[i].second, 1e-5) << c.name << " #" << i;
    }
  }
  const auto worked = cut_segments(small_project({scene("a", 4), scene("b", 6)}),
                                   {{0.5f, 2, "P"}, {2.5f, 5, "Q"}, {7, 9, "R"}});
  // The last picture is named twice. ffmpeg's concat reader does not reliably apply the duration
  // of a final entry, so the repeat is what makes the last still hold for its time.
  EXPECT_EQ(frame_list(worked),
            "ffconcat version 1.0\nfile '.mframe-000.png'\nduration 0.500\nfile '.mframe-001.png'\nduration 2.000\n"
            "file '.mframe-002.png'\nduration 1.500\nfile '.mframe-003.png'\nduration 3.000\nfile "
            "'.mframe-004.png'\nduration 3.000\nfile '.mframe-004.png'\n");
  // Three digits are a minimum width, not a limit; the thousandth frame simply gets a longer name.
  EXPECT_EQ(frame_name(1000, "png"), ".mframe-1000.png");
}

TEST(MusicBed, FadesGainAndMixing) {
  test::TempDir dir;
  // One letter is enough of a file: resolving only needs it to exist and does not look into it.
  dir.write("assets/audio/bed.wav", "x");
  const auto loud = resolve_music_bed(dir.path(), Music{"assets/audio/bed.wav", 1.5f, true});
  ASSERT_TRUE(loud);
  // The gain is held between 0 and 1, so 1.5 becomes 1 and -0.2 becomes 0.
  EXPECT_EQ(loud->gain, 1.0f);
  EXPECT_EQ(resolve_music_bed(dir.path(), Music{"assets/audio/bed.wav", -0.2f, true})->gain, 0.0f);
  EXPECT_FALSE(resolve_music_bed(dir.path(), Music{"assets/audio/none.wav", 0.2f, true}));
  // An absolute path is used as it stands, even when the project folder does not exist.
  EXPECT_TRUE(resolve_music_bed("/nonexistent", Music{(dir.path() / "assets/audio/bed.wav").string(), 0.2f, true}));

  MusicBed bed{"x", 0.18f, true};
  // The fade lengths match an eighth of the running time going in and a sixth going out: 10 s
  // gives 1.25 and 1.67, with the fade out starting at 8.33. Without narration there is nothing to
  // mix, and anull only passes the bed on under the output's name.
  EXPECT_EQ(music_filter_graph(10, false, bed),
            "[2:a]volume=0.180,afade=t=in:st=0:d=1.25,afade=t=out:st=8.33:d=1.67[bed];[bed]anull[aout]");
  // At 2 s the same shares would be 0.25 and 0.33, and the lower bounds 0.40 and 0.60 apply. The
  // narration is split in two because a filter output can be used once only: one copy is mixed and
  // the other drives the compressor that lowers the music under speech.
  EXPECT_EQ(music_filter_graph(2, true, bed),
            "[1:a]asplit=2[nar][key];[2:a]volume=0.180,afade=t=in:st=0:d=0.40,afade=t=out:st=1.40:d=0.60[bed];"
            "[bed][key]sidechaincompress=threshold=0.03:ratio=8:attack=25:release=450[duckedbed];"
            "[duckedbed][nar]amix=inputs=2:duration=first:normalize=0[aout]");
  bed.duck = false;
  // At 60 s the upper bounds 1.50 and 2.50 apply, so the fade out starts at 57.50. Without ducking
  // no key signal is needed and the narration goes into the mix unsplit.
  EXPECT_EQ(music_filter_graph(60, true, bed),
            "[2:a]volume=0.180,afade=t=in:st=0:d=1.50,afade=t=out:st=57.50:d=2.50[bed];"
            "[bed][1:a]amix=inputs=2:duration=first:normalize=0[aout]");
}

TEST(ExportNames, OnlyPlainFileNamesAndEncodedAddresses) {
  for (const char* good : {"final-video.mp4", "promo.mp4", "my video.mp4", "ünï.mp4"}) {
    EXPECT_TRUE(plain_output_name(good)) << good;
  }
  // Besides paths, these are names ffmpeg would read as something else: a leading dash looks like
  // an option, and "concat:" selects a protocol.
  for (const char* bad : {"", ".", "../x.mp4", "a/b.mp4", "a\\b.mp4", "-y.mp4", "concat:a.mp4", "x..mp4"}) {
    EXPECT_FALSE(plain_output_name(bad)) << bad;
  }
  // Slashes stay. A bare # would start a fragment and a bare % an escape, so both are encoded, and
  // ü becomes its two UTF-8 bytes.
  EXPECT_EQ(file_url("/tmp/a b/#1%/ü.html"), "file:///tmp/a%20b/%231%25/%C3%BC.html");
}

TEST(PreviewPage, ListsScenesCuesLabelsAndVideos) {
  test::TempDir dir;
  // The second cue tries to close the script element the cues are written into, and the end time
  // 1e39 is too large for a float.
  dir.write("captions/captions.json",
            R"({"cues":[{"start":0,"end":1.5,"text":"line one\nline two"},{"start":1.5,"end":3,"text":"</script><b>\"q\""},{"start":3,"end":1e39,"text":"on"}]})");
  for (const char* video : {"final-video.mp4", "b.mp4", "clip.MP4", ".mp4"}) dir.write(std::string("output/") + video, "");
  // The second name is only white space, so its label falls back to the id. The third ends in a
  // combining accent, which has to be escaped to stay readable inside the script, and its length
  // of 0 still counts as a scene.
  MotionProject p = small_project({scene("s1", 3, "  Intro  "), scene("s2", 4.5f, " \t"), scene("s3", 0, "a\"<\u0301")});
  // The format moves the captions, not the frame: this page puts them 13% from the bottom, the
  // unchanged project further down 7%, both at 320 by 180.
  p.project.format = VideoFormat::Vertical;
  const auto page = write_preview_html(dir.path(), p);
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ(page.value(), dir.path() / "output" / "preview.html");
  const std::string html = dir.read("output/preview.html");
  for (const char* piece :
       {"<title>Demo \u2014 Orvek Ziru Motion preview</title>", "320\u00D7180 \u00B7 3 scenes \u00B7 7.5s",
        "<span id=\"clock\">0.0 / 7.5s</span>", "var durations = [3,4.5,0];",
        "var labels = [\"  Intro  \",\"s2\",\"a\\\"\\u003c\\u{301}\"];",
        "var cues = [{\"s\":0.000,\"e\":1.500,\"t\":\"line one line two\"},{\"s\":1.500,\"e\":3.000,\"t\":"
        "\"\\u003c/script>\\u003cb>\\\"q\\\"\"},{\"s\":3.000,\"e\":Infinity,\"t\":\"on\"}];",
        "<template class=\"scene\" data-duration=\"4.5\"><svg", "bottom: 13%;",
        "background: rgba(0,0,0,.62); color: #ffffff;",
        "<a class=\"primary\" href=\"b.mp4\" download>\u2B07 b.mp4</a><a class=\"primary\" href=\"final-video.mp4\" "
        "download>\u2B07 final-video.mp4</a></footer>",
        "@keyframes kf-pop { from { opacity: 0; transform: scale(0.6) } 70% { transform: scale(1.05) } to { opacity: "
        "1; transform: scale(1) } }"}) {
    EXPECT_NE(html.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(html.find("clip.MP4"), std::string::npos);
  EXPECT_EQ(html.find("</script><b>"), std::string::npos);
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_EQ(list_output_videos(dir.path(), "missing"), std::vector<std::string>{});

  const std::string empty = preview_html(dir.path(), small_project({}));
  EXPECT_NE(empty.find("0 scenes \u00B7 0.0s"), std::string::npos);
  EXPECT_NE(empty.find("var durations = [];\nvar labels = [];"), std::string::npos);
  EXPECT_NE(empty.find("bottom: 7%;"), std::string::npos);

  // A brand kit's caption colours cannot close the style element.
  dir.write("theme/brand-theme.json",
            R"({"name":"x","background":"#000","text":"#fff","primary":"#f00","accent":"#0f0","font_family":"A",)"
            R"("caption_background":"red}</style><script>x()</script>","caption_text":"#eee"})");
  const std::string branded = preview_html(dir.path(), p);
  EXPECT_EQ(branded.find("</style><script>x()"), std::string::npos);
  // In a style sheet "<" is written as the escape "\3c ", with the blank ending the escape. The
  // closing brace after "red" is dropped, as it would end the rule.
  EXPECT_NE(branded.find("background: red\\3c /style>\\3c script>x()\\3c /script>; color: #eee;"), std::string::npos);
}

// The page plays in a real browser: once its script has run, the first scene
// is mounted on the stage with its label and the clock.
TEST(PreviewPage, PlaysInHeadlessChromium) {
  const auto browser = host::find_browser();
  if (!browser) GTEST_SKIP() << "no browser";
  test::TempDir dir;
  MotionProject p = small_project({scene("first", 2, "Opening"), scene("second", 3)});
  Element title;
  title.id = "t";
  title.type = "title";
  title.properties["content"] = "Hello <there>";
  title.animation = Animation{"pop", 0, 0.5f, {}};
  p.scenes[0].elements.push_back(title);
  dir.write("captions/captions.json", R"({"cues":[{"start":0,"end":1,"text":"First words"}]})");
  const auto page = write_preview_html(dir.path(), p);
  ASSERT_TRUE(page.ok());
  // A profile of its own keeps this run apart from a browser the user already has open.
  auto profile = dir.path() / "profile";
  // Virtual time lets the page's timers run ahead without real waiting, and dump-dom prints the
  // document after its scripts have worked on it.
  std::vector<std::string> args = {"--headless=new", "--disable-gpu", "--no-first-run", "--disable-extensions",
                                   "--virtual-time-budget=2000", "--dump-dom", "--user-data-dir=" + profile.string()};
  // Chromium refuses to start as root while its sandbox is on, which is the usual case in
  // containers.
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  args.push_back(file_url(page.value()));
  platform::SpawnOptions spawn;
  spawn.program = browser->string();
  spawn.args = args;
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(120);
  auto out = platform::run(spawn, run);
  ASSERT_TRUE(out) << out.error();
  const std::string& dom = out->out;
  // The later searches begin at this position, so text standing earlier in the document does not
  // count as being on the stage.
  const auto mount = dom.find("<div id=\"mount\"><svg");
  ASSERT_NE(mount, std::string::npos) << dom.substr(0, 4000);
  EXPECT_NE(dom.find("Hello &lt;there&gt;", mount), std::string::npos);
  EXPECT_NE(dom.find("animation:kf-pop 0.500s ease 0.000s both", mount), std::string::npos);
  EXPECT_NE(dom.find("<span id=\"label\">Opening</span>"), std::string::npos);
  EXPECT_NE(dom.find("<span id=\"clock\">0.0 / 5.0s</span>"), std::string::npos);
  EXPECT_NE(dom.find("<div id=\"caption\"><span>First words</span></div>"), std::string::npos);
}

TEST(NarrationTrack, FitsEachClipToItsSceneWithRealFfmpeg) {
  if (!have({"ffmpeg", "ffprobe", "sox"})) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  test::TempDir dir;
  stdfs::create_directories(dir.path() / "assets/audio");
  // The two clips differ in sample rate as well as length, so joining them only works if the track
  // brings them to one format.
  run_ok("sox", {"-n", "-r", "44100", "-c", "1", (dir.path() / "assets/audio/long.wav").string(), "synth", "7", "sine", "440"});
  run_ok("sox", {"-n", "-r", "22050", "-c", "1", (dir.path() / "assets/audio/short.wav").string(), "synth", "1", "sine", "220"});
  MotionProject p = small_project({scene("a", 5), scene("b", 2), scene("c", 0.01f), scene("d", 1)});
  p.scenes[0].audio = "assets/audio/long.wav";   // cut at 5 s
  p.scenes[1].audio = "assets/audio/short.wav";  // padded to 2 s
  p.scenes[3].audio = "assets/audio/missing.wav";
  const auto track = dir.path() / "out" / "track.wav";
  const auto built = build_narration_track(p, dir.path(), track);
  ASSERT_TRUE(built.ok()) << built.error();
  const auto length = probe_duration(track);
  ASSERT_TRUE(length);
  // The scenes add up to 5 + 2 + 0.01 + 1 = 8.01 s, but the track is 8.05 s long: the tiny scene
  // is counted as 0.05 s. The tolerance of 0.02 is narrow enough to tell the two apart. The scene
  // whose clip is missing adds its second as silence and is no error.
  EXPECT_NEAR(*length, 8.05, 0.02);
  const auto fields = probe(track);
  EXPECT_EQ(fields.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(listing(dir.path() / "out"), std::vector<std::string>{"track.wav"});

  EXPECT_FALSE(probe_duration(dir.path() / "assets/audio/missing.wav"));
  dir.write("not-audio.wav", "hello");
  EXPECT_FALSE(probe_duration(dir.path() / "not-audio.wav"));

  // A clip ffmpeg cannot read fails on that scene and leaves no segments.
  p.scenes[1].audio = "not-audio.wav";
  const auto failed = build_narration_track(p, dir.path(), track);
  ASSERT_FALSE(failed.ok());
  // rfind with position 0 only looks at the start, so this is a test for a prefix; ffmpeg's own
  // words follow and vary.
  EXPECT_EQ(failed.error().rfind("FFmpeg failed on scene 'b' audio: ", 0), 0u) << failed.error();
  // The track of the earlier, successful run is still there after the failure.
  EXPECT_EQ(listing(dir.path() / "out"), std::vector<std::string>{"track.wav"});

  test::TempDir empty_path;
  // PATH now leads to an empty folder, so neither ffmpeg nor ffprobe can be found, whatever the
  // machine has installed.
  test::ScopedEnv path("PATH", empty_path.path().string());
  EXPECT_EQ(build_narration_track(p, dir.path(), track).error(), "FFmpeg is required to build the narration track");
  EXPECT_FALSE(probe_duration(track));
}

TEST(Mp4Export, ThreeScenesWithNarrationMusicAndCaptions) {
  if (!have({"ffmpeg", "ffprobe", "sox"}) || !host::find_browser()) GTEST_SKIP() << "media tools or browser missing";
  test::TempDir dir;
  stdfs::create_directories(dir.path() / "assets/audio");
  run_ok("sox", {"-n", "-r", "44100", "-c", "2", (dir.path() / "assets/audio/voice.wav").string(), "synth", "1.5", "sine", "300"});
  run_ok("sox", {"-n", "-r", "44100", "-c", "2", (dir.path() / "assets/audio/bed.wav").string(), "synth", "2", "sine", "500"});
  // Scene two runs from 1.5 to 2.5 s of a 4 s video, which is what makes the pixel taken at 2.0 s
  // below a picture of that scene.
  MotionProject p = small_project({scene("one", 1.5f), scene("two", 1), scene("three", 1.5f)});
  p.scenes[0].audio = "assets/audio/voice.wav";
  p.scenes[1].background.color = "#ff0000";
  Element chart;
  chart.id = "c";
  chart.type = "chart";
  chart.properties["data"] = JsonValue::parse(R"([{"label":"A","value":3},{"label":"B","value":5}])");
  chart.size = Size{300, 160};
  p.scenes[2].elements.push_back(chart);
  p.music = Music{"assets/audio/bed.wav", 0.3f, true};
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());
  dir.write("captions/captions.json", R"({"cues":[{"start":0.5,"end":1.4,"text":"Hello"}]})");
  dir.write("output/.mframe-000.png", "stale");  // an earlier run's leftovers are never used

  // The blanks around the name are trimmed before it is checked and used.
  const std::string reply = render_motion_tool(dir.path(), JsonValue{{"file", "  promo.mp4 "}});
  ASSERT_EQ(reply.rfind("Exported the video to " + (dir.path() / "output/promo.mp4").string() + " (", 0), 0u) << reply;
  EXPECT_NE(reply.find("MB, 4.0s, 320\u00D7180). This is the final MP4"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("Note:"), std::string::npos) << reply;

  const auto fields = probe(dir.path() / "output/promo.mp4");
  EXPECT_EQ(fields.at("codec_type"), "video");
  EXPECT_EQ(fields.at("codec_name"), "h264");
  EXPECT_EQ(fields.at("width"), "320");
  EXPECT_EQ(fields.at("height"), "180");
  EXPECT_EQ(fields.at("r_frame_rate"), "24/1");
  EXPECT_EQ(fields.at("codec_type#2"), "audio");
  EXPECT_NEAR(std::stod(fields.at("duration")), 4.0, 0.15);
  // Only the video, the untouched stale file and the refreshed preview remain.
  EXPECT_EQ(listing(dir.path() / "output"), (std::vector<std::string>{".mframe-000.png", "preview.html", "promo.mp4"}));
  // The preview is written again after the video is in place; otherwise its download link could
  // not name the new file.
  EXPECT_NE(dir.read("output/preview.html").find("href=\"promo.mp4\""), std::string::npos);

  // The second scene is red from its first frame: decode one pixel.
  const std::string pixel = run_ok("ffmpeg", {"-v", "error", "-ss", "2.0", "-i", (dir.path() / "output/promo.mp4").string(),
                                              "-frames:v", "1", "-vf", "format=rgb24,crop=1:1:10:10", "-f", "rawvideo", "-pix_fmt",
                                              "rgb24", "-"});
  ASSERT_EQ(pixel.size(), 3u);
  EXPECT_GT(static_cast<unsigned char>(pixel[0]), 200);
  EXPECT_LT(static_cast<unsigned char>(pixel[1]), 60);

  // A clip ffmpeg cannot read and a missing music file are said in the
  // reply, not dropped; the video is still made.
  dir.write("assets/audio/bad.wav", "not audio");
  p.scenes[0].audio = "assets/audio/bad.wav";
  p.music->file = "assets/audio/gone.wav";
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());
  // No name is given, so the export goes to final-video.mp4 and promo.mp4 is left alone.
  const std::string without = render_motion_tool(dir.path(), JsonValue::object());
  EXPECT_NE(without.find("final-video.mp4"), std::string::npos) << without;
  // Both notes are expected in one reply: a failed narration does not hide that the music is
  // missing as well.
  EXPECT_NE(without.find("\nNote: the video has no narration: FFmpeg failed on scene 'one' audio: "), std::string::npos)
      << without;
  EXPECT_NE(without.find("\nNote: the music track is missing, so the video has no music."), std::string::npos);
  EXPECT_TRUE(stdfs::exists(dir.path() / "output/final-video.mp4"));
}

// output/ as the user's link to a folder deeper in the project: the video
// and the preview land there, nothing of the export's work is left, and the
// frames still find the project's pictures from output/ as it is spelled.
TEST(Mp4Export, IntoALinkedOutputFolderInsideTheProject) {
  if (!have({"ffmpeg", "ffprobe"}) || !host::find_browser()) GTEST_SKIP() << "media tools or browser missing";
  test::TempDir dir;
  stdfs::create_directories(dir.path() / "assets/images");
  run_ok("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=0x00FF00:s=320x180", "-frames:v", "1",
                    (dir.path() / "assets/images/green.png").string()});
  stdfs::create_directories(dir.path() / "renders/final");
  // The target is relative, so it is resolved from the folder the link stands in and not from the
  // working directory.
  stdfs::create_directory_symlink("renders/final", dir.path() / "output");
  MotionProject p = small_project({scene("one", 1)});
  p.scenes[0].background.kind = Background::Kind::Image;
  p.scenes[0].background.asset = "assets/images/green.png";
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());

  const std::string reply = render_motion_tool(dir.path(), JsonValue::object());
  ASSERT_NE(reply.find("Exported the video to "), std::string::npos) << reply;
  // Listing the real folder shows that the files went through the link, and the next check that
  // the link was not swapped for a plain folder.
  EXPECT_EQ(listing(dir.path() / "renders/final"), (std::vector<std::string>{"final-video.mp4", "preview.html"}));
  EXPECT_TRUE(stdfs::is_symlink(dir.path() / "output"));
  const std::string pixel =
      run_ok("ffmpeg", {"-v", "error", "-ss", "0.5", "-i", (dir.path() / "renders/final/final-video.mp4").string(),
                        "-frames:v", "1", "-vf", "format=rgb24,crop=1:1:10:10", "-f", "rawvideo", "-pix_fmt", "rgb24",
                        "-"});
  ASSERT_EQ(pixel.size(), 3u);
  EXPECT_LT(static_cast<unsigned char>(pixel[0]), 60);
  // Only the picture is green, so this pixel shows that the asset's relative path was found from
  // the page's place in output/.
  EXPECT_GT(static_cast<unsigned char>(pixel[1]), 200);
}

TEST(Mp4Export, FailuresNameTheirCauseAndLeaveNoWorkFiles) {
  test::TempDir dir;
  MotionProject p = small_project({scene("one", 1)});
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());
  EXPECT_EQ(render_motion_tool(dir.path(), JsonValue{{"file", "../escape.mp4"}}),
            "error: the output name must be a plain file name inside output/, such as final-video.mp4");
  EXPECT_EQ(export_mp4(dir.path(), small_project({}), "").error(), "nothing to export \u2014 the project has no scenes");

  test::TempDir bin;
  {
    // Exits with 0 but writes no picture. The export must go by the missing image and not by the
    // exit code, and it quotes what the browser printed to stderr.
    test::ScopedEnv browser("ORVEK_BROWSER", stub(bin, "silent", "echo 'no display' >&2; exit 0").string());
    const auto r = export_mp4(dir.path(), p, "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the browser did not produce a frame image: no display");
  }
  {
    test::ScopedEnv browser("ORVEK_BROWSER", stub(bin, "hang", "sleep 600").string());
    ExportOptions options;
    // Far shorter than the script's 600 s sleep, so the limit is what ends the wait.
    options.frame_limit = std::chrono::seconds(2);
    const auto r = export_mp4(dir.path(), p, "", options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the browser did not finish a frame within 2 seconds");
  }
  {
    test::ScopedEnv browser("ORVEK_BROWSER", stub(bin, "hang2", "sleep 600").string());
    // Already set before the export begins, so the browser's sleep is never waited out.
    std::atomic<bool> cancel{true};
    ExportOptions options;
    options.cancel = &cancel;
    EXPECT_EQ(export_mp4(dir.path(), p, "", options).error(), "the export was cancelled");
  }
  {
    test::ScopedEnv browser("ORVEK_BROWSER", stub(bin, "fine", "exit 0").string());
    test::ScopedEnv path("PATH", bin.path().string());
    EXPECT_EQ(render_motion_tool(dir.path(), JsonValue::object()),
              "error: FFmpeg isn't installed or on PATH \u2014 it encodes the frames into an MP4. Install it (e.g. "
              "`apt-get install ffmpeg`) and try again.");
  }
  // Covers the failed exports above together; one forgotten work folder from any of them would
  // show here.
  EXPECT_EQ(listing(dir.path() / "output"), std::vector<std::string>{});
  EXPECT_EQ(render_motion_tool(dir.path() / "none", JsonValue::object()).rfind("error: could not read motion.project.json: ", 0), 0u);
}

TEST(PreviewTool, WritesThePageAndOpensItUnlessToldNot) {
  test::TempDir dir;
  const std::string missing = preview_motion_tool(dir.path(), JsonValue::object());
  EXPECT_EQ(missing.rfind("error: could not read motion.project.json: ", 0), 0u) << missing;
  // The hint at the end tells the caller which tool to run first, whatever reason for the failure
  // stands in the middle.
  EXPECT_TRUE(missing.ends_with(" (create the project first with motion_new)")) << missing;
  ASSERT_TRUE(save_motion_project(dir.path(), small_project({scene("a", 4), scene("b", 6.5f)})).ok());
  const std::string reply = preview_motion_tool(dir.path(), JsonValue{{"open", false}});
  EXPECT_EQ(reply, "Rendered 2 scene(s), 10.5s, to " + (dir.path() / "output/preview.html").string() +
                       ". It plays every scene on its timeline with a safe-area toggle and a scrubber.");
  test::TempDir bin;
  const auto opened = bin.path() / "opened.txt";
  stub(bin, "xdg-open", ("echo \"$1\" > " + opened.string()).c_str());
  test::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  // A string is not the boolean false, so "no" does not keep the page closed.
  const std::string again = preview_motion_tool(dir.path(), JsonValue{{"open", "no"}});
  EXPECT_NE(again.find(" and opened it in the browser. It plays"), std::string::npos) << again;
  // The opener runs detached; wait until it has been handed the page.
  const std::string expected = (dir.path() / "output/preview.html").string() + "\n";
  EXPECT_TRUE(test::eventually([&] {
    auto text = fs::read_file(opened);
    // Compares the whole text because the shell creates the file before echo fills it, so its mere
    // existence would be too early a sign.
    return text.ok() && text.value() == expected;
  }));
}

TEST(Mp4Export, ANarratedAndCaptionedProjectExportsWithItsVoice) {
  // The whole path a user takes: speak the narration with a local voice (the
  // stand-in engine speaks with real espeak-ng), caption it, export it.
  if (!have({"ffmpeg", "ffprobe", "espeak-ng"}) || !host::find_browser()) GTEST_SKIP() << "media tools or browser missing";
  test::TempDir voice_home;
  test::ScopedEnv env{"ORVEK_VOICE_HOME", voice_home.path().string()};
  test::install_stub_engine(voice_home.path());
  voice_home.write("voices/alba.onnx", "model");
  speech::Voice voice;
  voice.id = "alba";
  voice.engine = "piper";
  voice.label = "Alba";
  voice.model = (voice_home / "voices/alba.onnx").string();
  ASSERT_TRUE(speech::save_voice_registry({{voice}, std::nullopt}));

  test::TempDir dir;
  MotionProject p = small_project({scene("hello", 1), scene("bye", 1)});
  p.scenes[0].narration = "Hello there.";
  p.scenes[1].narration = "Goodbye now.";
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());

  const std::string narrated = narrate_motion_tool(dir.path(), JsonValue::object());
  ASSERT_EQ(narrated.rfind("Narrated 2 scene(s):", 0), 0u) << narrated;
  ASSERT_EQ(caption_motion_tool(dir.path(), JsonValue::object()).substr(0, 11), "Generated 2");
  EXPECT_NE(dir.read("captions/captions.srt").find("Goodbye now."), std::string::npos);

  const auto narrated_project = load_motion_project(dir.path());
  ASSERT_TRUE(narrated_project);
  // The lengths are read back from the saved project, because the 1 s given above need not hold
  // once the scenes have been narrated.
  const double length = narrated_project->scenes[0].duration + narrated_project->scenes[1].duration;
  const std::string reply = render_motion_tool(dir.path(), JsonValue{{"file", "narrated.mp4"}});
  ASSERT_EQ(reply.rfind("Exported the video to ", 0), 0u) << reply;
  EXPECT_EQ(reply.find("Note:"), std::string::npos) << reply;
  const auto fields = probe(dir.path() / "output/narrated.mp4");
  EXPECT_EQ(fields.at("codec_type"), "video");
  EXPECT_EQ(fields.at("codec_type#2"), "audio");
  EXPECT_NEAR(std::stod(fields.at("duration")), length, 0.2);
  // The sound track carries speech, not silence.
  const std::string volume = run_ok("sh", {"-c", "ffmpeg -nostdin -v info -i \"$0\" -map 0:a -af volumedetect -f null - 2>&1",
                                           (dir.path() / "output/narrated.mp4").string()});
  const auto at = volume.find("max_volume: ");
  ASSERT_NE(at, std::string::npos) << volume;
  // The 12 skips "max_volume: " itself, and stod stops at the unit behind the number. Digital
  // silence measures far below -40 dB.
  EXPECT_GT(std::stod(volume.substr(at + 12)), -40.0) << volume.substr(at, 40);
}

namespace {

// A stand-in browser that "photographs" every frame as the same picture.
stdfs::path picture_browser(const test::TempDir& bin, const stdfs::path& picture) {
  // Looks for --screenshot= among the arguments and copies the picture to the path behind it;
  // other arguments are ignored. The ".ran" file beside the script records that it was started at
  // all.
  return stub(bin, "picture-browser",
              ("touch \"$0.ran\"; for a in \"$@\"; do case \"$a\" in --screenshot=*) cp '" + picture.string() +
               "' \"${a#--screenshot=}\";; esac; done")
                  .c_str());
}

// Makes a plain red picture of the asked size with ffmpeg, so callers check for ffmpeg first. The
// size has to match the project's frame, as the finished video is measured against it.
stdfs::path frame_picture(const test::TempDir& dir, int width, int height) {
  const auto path = dir / "frame.png";
  run_ok("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                    "color=red:s=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v", "1",
                    path.string()});
  return path;
}

}  // namespace

// Projects no export can honestly make are refused before any frame: a
// negative scene, a running time of days at an absurd frame rate, a frame
// a billion pixels wide, a scene of 10^30 seconds.
TEST(Mp4Export, RefusesWhatItCannotMakeBeforeAnyFrame) {
  test::TempDir bin;
  // Leaves browser.ran behind if it is ever started; the last line of the test looks for that
  // file.
  const auto browser = stub(bin, "browser", "touch \"$0.ran\"");
  test::ScopedEnv browser_env("ORVEK_BROWSER", browser.string());
  struct Case {
    MotionProject project;
    std::string error;
  };
  MotionProject negative = small_project({scene("one", 2), scene("neg", -5)});
  MotionProject endless = small_project({scene("long", 100'000)});
  // The largest u32. The message speaks of 60 fps and 6000000 frames, which is 100000 s times 60,
  // so the rate is capped before the frames are counted.
  endless.project.fps = 4'294'967'295u;
  MotionProject huge = small_project({scene("one", 2)});
  huge.project.width = huge.project.height = 1'000'000'000u;
  MotionProject odd_small = small_project({scene("one", 2)});
  // Half of the smallest allowed side, while the width of 320 is fine: one bad side is enough.
  odd_small.project.height = 8;
  MotionProject forever = small_project({scene("one", 1e30f)});
  const Case cases[] = {
      {negative,
       "the project cannot be exported: scene 'neg' has non-positive duration \u2014 give the scene a positive duration "
       "in seconds. Fix it and run verify_motion"},
      {endless, "the video would run 100000s (6000000 frames at 60 fps), longer than the 4 hours an export makes "
                "\u2014 shorten the scenes"},
      {huge, "the frame size 1000000000\u00D71000000000 cannot be exported: width and height must be 16 to 8192 pixels"},
      {odd_small, "the frame size 320\u00D78 cannot be exported: width and height must be 16 to 8192 pixels"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    ASSERT_TRUE(save_motion_project(dir.path(), c.project).ok());
    EXPECT_EQ(render_motion_tool(dir.path(), JsonValue::object()), "error: " + c.error);
    // Refusal comes before the output folder is even created. Each case has a project folder of
    // its own, so nothing carries over from the one before.
    EXPECT_FALSE(stdfs::exists(dir / "output")) << c.error;
  }
  test::TempDir dir;
  ASSERT_TRUE(save_motion_project(dir.path(), forever).ok());
  const std::string refused = render_motion_tool(dir.path(), JsonValue::object());
  // A float holds 1e30 only approximately and its digits go on unevenly, so the reply is compared
  // at its start and its end and not in full.
  EXPECT_EQ(refused.rfind("error: the video would run 1000000", 0), 0u) << refused;
  EXPECT_TRUE(refused.ends_with("longer than the 4 hours an export makes \u2014 shorten the scenes")) << refused;
  EXPECT_FALSE(stdfs::exists(bin / "browser.ran"));
}

// "Exported" is said only for a video ffprobe reads back as the project:
// an encoder that wrote junk, or a video of the wrong length and size,
// leaves the previous video in place.
TEST(Mp4Export, OnlyAVideoThatReadsBackAsTheProjectReplacesTheOldOne) {
  if (!have({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv browser("ORVEK_BROWSER", picture_browser(bin, frame_picture(bin, 320, 180)).string());
  ASSERT_TRUE(save_motion_project(dir.path(), small_project({scene("one", 2)})).ok());
  dir.write("output/final-video.mp4", "the previous video");
  const std::string real = platform::find_program("ffmpeg")->string();
  struct Case {
    std::string encoder;  // what the stand-in ffmpeg does with the encode
    std::string error;
  };
  // The first encoder writes no video at all. The second makes a proper one, but blue, 32 by 32
  // and 1 s long, where the project asks for 320 by 180 and 2 s. Both end with exit code 0 or
  // close to it in looks, so only reading the file back tells. The output is the last argument,
  // written as "file:" plus a path, and the prefix has to come off before the shell can use it.
  const Case cases[] = {
      {"echo junk > \"${last#file:}\"",
       "FFmpeg wrote a file that ffprobe cannot read as a video; the previous output is unchanged"},
      {"'" + real + "' -v error -y -f lavfi -i color=blue:s=32x32:d=1 -pix_fmt yuv420p \"${last#file:}\"",
       "FFmpeg made a video of 1.0s at 32\u00D732 instead of 2.0s at 320\u00D7180; the previous output is unchanged"},
  };
  for (const auto& c : cases) {
    // Answers the -version question with success, so the check that ffmpeg is installed passes and
    // the export gets as far as encoding. The loop leaves the last argument in "last".
    stub(bin, "ffmpeg",
         ("[ \"$1\" = -version ] && exit 0\nfor a in \"$@\"; do last=\"$a\"; done\n" + c.encoder).c_str());
    test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    EXPECT_EQ(render_motion_tool(dir.path(), JsonValue::object()), "error: " + c.error);
    EXPECT_EQ(dir.read("output/final-video.mp4"), "the previous video");
    // The old video is alone in the folder: no work folder remains, and a failed export writes no
    // preview page either.
    EXPECT_EQ(listing(dir / "output"), std::vector<std::string>{"final-video.mp4"});
  }
  stdfs::remove(bin / "ffmpeg");
  const std::string made = render_motion_tool(dir.path(), JsonValue::object());
  EXPECT_EQ(made.rfind("Exported the video to ", 0), 0u) << made;
  EXPECT_NE(dir.read("output/final-video.mp4"), "the previous video");
}

// An export killed with SIGKILL takes its encoder with it, and the next
// export clears the frames it left behind.
TEST(Mp4Export, AKilledExportLeavesNothingRunningAndNothingBehind) {
  if (!have({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv browser("ORVEK_BROWSER", picture_browser(bin, frame_picture(bin, 320, 180)).string());
  const MotionProject project = small_project({scene("one", 2), scene("two", 1)});
  ASSERT_TRUE(save_motion_project(dir.path(), project).ok());
  const auto pid_file = bin / "encoder.pid";
  // $$ is the script's own process id, and exec keeps it when the sleep takes over. The number in
  // the file is therefore that of the encoder itself and not of a shell around it.
  stub(bin, "ffmpeg", ("[ \"$1\" = -version ] && exit 0\necho $$ > '" + pid_file.string() + "'\nexec sleep 600").c_str());

  const pid_t exporter = ::fork();
  ASSERT_GE(exporter, 0);
  // PATH is changed in the child only, so the parent still finds the real ffmpeg for the second
  // export. The child leaves with _exit, which skips destructors and exit handlers that belong to
  // the parent, such as those that delete the temporary folders.
  if (exporter == 0) {
    ::setenv("PATH", (bin.path().string() + ":" + std::getenv("PATH")).c_str(), 1);
    (void)export_mp4(dir.path(), project, "");
    ::_exit(0);
  }
  // Waits for content, not for the file: the shell creates it empty before the number is written.
  // From then on the kill is sure to fall into the encoding.
  ASSERT_TRUE(test::eventually([&] { return !fs::read_file(pid_file).value_or("").empty(); }));
  const pid_t encoder = std::stoi(fs::read_file(pid_file).value());
  ASSERT_TRUE(platform::is_process_alive(encoder));
  ::kill(exporter, SIGKILL);
  int status = 0;
  ::waitpid(exporter, &status, 0);
  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(encoder); }))
      << "the encoder outlived the export";
  // Only reached with a live encoder if the check above failed; it keeps the sleep from running on
  // for ten minutes.
  if (platform::is_process_alive(encoder)) ::kill(encoder, SIGKILL);

  std::vector<std::string> left = listing(dir / "output");
  ASSERT_EQ(left.size(), 1u);
  // A killed process cannot tidy up, so one work folder is expected here. The export that follows
  // is what removes it.
  EXPECT_EQ(left[0].rfind(".export-", 0), 0u) << left[0];
  const std::string made = render_motion_tool(dir.path(), JsonValue::object());
  EXPECT_EQ(made.rfind("Exported the video to ", 0), 0u) << made;
  EXPECT_EQ(listing(dir / "output"), (std::vector<std::string>{"final-video.mp4", "preview.html"}));
}

// The work folder of an export that still runs (it holds the folder's
// lock) is left alone; only those nobody holds are cleared.
TEST(Mp4Export, AWorkFolderInUseIsNotCleared) {
  if (!have({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv browser("ORVEK_BROWSER", picture_browser(bin, frame_picture(bin, 320, 180)).string());
  ASSERT_TRUE(save_motion_project(dir.path(), small_project({scene("one", 1)})).ok());
  dir.write("output/.export-running/frame-0.png", "still being made");
  dir.write("output/.export-left/frame-0.png", "left by a killed export");
  // Held until the end of the test. The export runs in this same process, so the lock has to count
  // between two holders within one process as well.
  auto held = platform::FileLock::try_acquire(dir / "output/.export-running");
  ASSERT_TRUE(held.ok() && held.value().has_value());
  const std::string made = render_motion_tool(dir.path(), JsonValue::object());
  EXPECT_EQ(made.rfind("Exported the video to ", 0), 0u) << made;
  // The folder nobody held is gone and the locked one has stayed, with its frame unchanged.
  EXPECT_EQ(listing(dir / "output"), (std::vector<std::string>{".export-running", "final-video.mp4", "preview.html"}));
  EXPECT_EQ(dir.read("output/.export-running/frame-0.png"), "still being made");
}

TEST(StillTiming, EachPictureStartsWhereTheListWouldHoldIt) {
  auto segments = [](std::vector<float> durations) {
    std::vector<FrameSegment> out;
    // Only the duration matters for the timing; the caption and the middle field are filled in to
    // complete the record.
    for (float d : durations) out.push_back({std::nullopt, 0, d});
    return out;
  };
  struct Case {
    std::vector<float> durations;
    std::uint32_t fps;
    std::string filter;
  };
  // The filter gives still number N its start time in milliseconds. For 0.5, 2 and 1.5 s the
  // starts are 0, 500 and 2500, and a fourth entry at 4000 marks the end, where the last still is
  // sent once more. Each duration is rounded first and then added: 0.3333 s counts as 333, so the
  // third still starts at 433.
  const Case cases[] = {
      {{2}, 24, "setpts='if(lt(N,1),0,2000)',format=yuv420p,fps=24"},
      // Halves: the choice stays shallow however many stills there are.
      {{0.5f, 2, 1.5f}, 30, "setpts='if(lt(N,2),if(lt(N,1),0,500),if(lt(N,3),2500,4000))',format=yuv420p,fps=30"},
      // Durations count to the millisecond, as the frame list writes them.
      {{0.1f, 0.3333f, 0.1f}, 1, "setpts='if(lt(N,2),if(lt(N,1),0,100),if(lt(N,3),433,533))',format=yuv420p,fps=1"},
      {{}, 30, "setpts='0',format=yuv420p,fps=30"},
  };
  for (const auto& c : cases) EXPECT_EQ(still_video_filter(segments(c.durations), c.fps), c.filter);
  const auto many = still_video_filter(segments(std::vector<float>(5000, 2.0f)), 30);
  EXPECT_NE(many.find(",10000000)"), std::string::npos);
  // The filter opens with "setpts='", eight characters, so the first choice begins at position 8.
  // With 5000 stills it splits at 2500 and then at 1250, halving each time; a plain chain would
  // nest thousands deep. A missing text gives npos, which fails this comparison too.
  EXPECT_LT(many.find("if(lt(N,2500),if(lt(N,1250),"), 12u);
}

TEST(StillTiming, PagesGrowWithTheStillsAndLeaveCoresToTheEncoder) {
  struct Case {
    std::size_t stills, cores, pages;
  };
  // A handful of stills is quicker on one page than waiting for more to start.
  for (const Case& c : {Case{7, 8, 1}, Case{15, 8, 1}, Case{16, 8, 2}, Case{24, 16, 3}, Case{6, 2, 1},
                        Case{1, 64, 1}, Case{40, 2, 1}, Case{40, 8, 4}, Case{1000, 32, 4}, Case{1000, 1, 1}}) {
    // The rows fit the smallest of three figures, with at least one page: a page for each full
    // eight stills, half the cores, and four. So 24 stills on 16 cores give 3, 40 on 8 cores are
    // held to 4 instead of 5, and 40 on 2 cores to 1.
    EXPECT_EQ(pages_for(c.stills, c.cores), c.pages) << c.stills << " stills, " << c.cores << " cores";
  }
}

// Stills photographed on three pages at once finish out of order (the
// stand-in holds back the pictures of some pages for a second) and are
// still handed over in video order, each the picture of its own page.
TEST(StillShots, PicturesFromSeveralPagesComeInVideoOrder) {
  if (!have({test::python3().c_str()})) GTEST_SKIP() << "python3 missing";
  test::TempDir dir;
  StillSetup setup;
  setup.browser = test::write_stand_in_browser(dir);
  setup.width = 32;
  setup.height = 18;
  setup.work = dir.path();
  setup.frame_limit = std::chrono::seconds(60);
  setup.pages = 3;
  const std::vector<std::string> names = {"a.html", "b-quick.html", "c-quick.html", "d.html", "e-quick.html",
                                          "f-quick.html", "g.html", "h-quick.html"};
  std::vector<StillJob> jobs;
  for (const auto& name : names) jobs.push_back({dir / name, dir / (name + ".png")});
  // The setup and the jobs are moved in, so the loop below goes by the separate list of names.
  StillShots stills(std::move(setup), std::move(jobs));
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    // Asked for strictly in order, though the pictures are finished in another; a still that is
    // ready early has to wait for its turn.
    const auto picture = stills.take(n);
    ASSERT_TRUE(picture.ok()) << name << ": " << picture.error();
    // The zero byte is added as a string of one character, because inside a literal it would end
    // the text. It separates the key from the page name in the picture's data.
    EXPECT_NE(picture.value().find("page" + std::string(1, '\0') + name), std::string::npos) << name;
  }
  // Each log line holds a session and a page. Counting different sessions shows that three pages
  // really shared the work.
  std::set<std::string> sessions;
  std::istringstream log(dir.read("browser.log"));
  for (std::string session, page; log >> session >> page;) sessions.insert(session);
  EXPECT_EQ(sessions.size(), 3u);
}

// The stills reach the video at their times from one browser started once:
// red for half a second, green for one, blue for half, at 10 frames a second.
TEST(Mp4Export, StillsComeFromOneBrowserAndLastTheirTime) {
  // Found before ORVEK_BROWSER is set, so that the wrapper below can start the real browser.
  const auto real = host::find_browser();
  if (!have({"ffmpeg", "ffprobe"}) || !real) GTEST_SKIP() << "media tools or browser missing";
  test::TempDir dir;
  test::TempDir bin;
  // Adds a line at each start and then becomes the real browser with the same arguments. Three
  // stills with a single line in the file show that one browser served them all.
  const auto browser = stub(bin, "browser", ("echo started >> \"$0.starts\"\nexec '" + real->string() + "' \"$@\"").c_str());
  test::ScopedEnv browser_env("ORVEK_BROWSER", browser.string());
  MotionProject p = small_project({scene("red", 0.5f), scene("green", 1), scene("blue", 0.5f)});
  p.project.fps = 10;
  p.scenes[0].background.color = "#ff0000";
  p.scenes[1].background.color = "#00ff00";
  p.scenes[2].background.color = "#0000ff";
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());
  const std::string reply = render_motion_tool(dir.path(), JsonValue::object());
  ASSERT_EQ(reply.rfind("Exported the video to ", 0), 0u) << reply;
  EXPECT_EQ(fs::read_file(bin / "browser.starts").value_or(""), "started\n");

  const std::string pixels =
      run_ok("ffmpeg", {"-v", "error", "-i", (dir.path() / "output/final-video.mp4").string(), "-vf",
                        "format=rgb24,crop=1:1:10:10", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  std::string seen;
  // One pixel of three bytes for each frame of the video, in order. The condition leaves out an
  // incomplete rest.
  for (std::size_t at = 0; at + 3 <= pixels.size(); at += 3) {
    const auto* rgb = reinterpret_cast<const unsigned char*>(pixels.data() + at);
    // A colour that fits none of the three becomes '?', so the failing text shows which frame is
    // off.
    seen += rgb[0] > 200 && rgb[1] < 60 ? 'r' : rgb[1] > 200 && rgb[0] < 60 ? 'g' : rgb[2] > 200 && rgb[0] < 60 ? 'b' : '?';
  }
  // At 10 frames a second the scenes take 5, 10 and 5 frames. A picture shown one frame too early
  // or too late changes this text.
  EXPECT_EQ(seen, "rrrrrggggggggggbbbbb");
}

// Cancelled while the encoder runs: the export stops at once, the encoder's
// whole tree goes with it, and nothing is left in output/.
TEST(Mp4Export, CancellingWhileEncodingStopsTheEncoderTree) {
  if (!have({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv browser("ORVEK_BROWSER", picture_browser(bin, frame_picture(bin, 320, 180)).string());
  ASSERT_TRUE(save_motion_project(dir.path(), small_project({scene("one", 2), scene("two", 1)})).ok());
  const auto pid_file = bin / "helper.pid";
  // An encoder that starts a helper of its own and then never reads its input.
  stub(bin, "ffmpeg", ("[ \"$1\" = -version ] && exit 0\nsleep 600 &\necho $! > '" + pid_file.string() +
                       "'\nexec sleep 600")
                          .c_str());
  test::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
  std::atomic<bool> cancel{false};
  ExportOptions options;
  options.cancel = &cancel;
  // Cancels only once the helper's number is written, so the cancel falls while the encoder is
  // running and not before it.
  std::thread canceller([&] {
    if (test::eventually([&] { return !fs::read_file(pid_file).value_or("").empty(); })) cancel = true;
  });
  const auto begin = std::chrono::steady_clock::now();
  const auto r = export_mp4(dir.path(), small_project({scene("one", 2), scene("two", 1)}), "", options);
  // Joined before the first ASSERT: leaving the test with a joinable thread would end the whole
  // program.
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the export was cancelled");
  // Both sleeps last 600 s, so finishing within 60 means they were stopped and not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
  const pid_t helper = std::stoi(fs::read_file(pid_file).value());
  // The helper is a child of the encoder. Ending the encoder alone would leave it running.
  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(helper); }))
      << "the encoder's helper outlived the export";
  if (platform::is_process_alive(helper)) ::kill(helper, SIGKILL);
  EXPECT_EQ(listing(dir / "output"), std::vector<std::string>{});
}

// The encoder's own count of frames is passed on as it goes, never beyond
// the video's frame count, and ends with the whole video.
TEST(Mp4Export, TellsTheFramesEncodedAsItGoes) {
  if (!have({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  test::TempDir dir;
  test::TempDir bin;
  test::ScopedEnv browser("ORVEK_BROWSER", picture_browser(bin, frame_picture(bin, 320, 180)).string());
  const MotionProject p = small_project({scene("one", 2), scene("two", 1.5f)});  // 84 frames at 24 fps
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
  ExportOptions options;
  // Plain push without a lock; the list is read only after export_mp4 has returned.
  options.progress = [&](std::uint64_t done, std::uint64_t total) { told.emplace_back(done, total); };
  const auto made = export_mp4(dir.path(), p, "", options);
  ASSERT_TRUE(made.ok()) << made.error();
  ASSERT_GE(told.size(), 2u);  // the encoder's own reports, then the closing one
  EXPECT_EQ(told.back(), (std::pair<std::uint64_t, std::uint64_t>{84, 84}));
  // The total must be the same in each report and the count must never go back. As the last count
  // is 84, no earlier one can then be above it.
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].second, 84u);
    if (i > 0) {
      EXPECT_GE(told[i].first, told[i - 1].first);
    }
  }
}

// The finished video replaces whatever has its name in output/: a link
// there to a file outside is replaced itself, the file it led to keeps its
// bytes, and no work folder is left behind.
TEST(Mp4Export, AVideoLinkInOutputIsReplacedNotWrittenThrough) {
  if (!have({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "ffmpeg or ffprobe missing";
  test::TempDir dir, bin, outside;
  test::ScopedEnv browser("ORVEK_BROWSER", picture_browser(bin, frame_picture(bin, 320, 180)).string());
  const MotionProject p = small_project({scene("one", 1)});
  ASSERT_TRUE(save_motion_project(dir.path(), p).ok());
  const stdfs::path victim = outside.write("profile", "export PATH\n");
  stdfs::create_directories(dir / "output");
  // One round uses the default name, by passing an empty one, and the other a name that is given.
  for (const char* name : {"final-video.mp4", "cut.mp4"}) {
    SCOPED_TRACE(name);
    stdfs::create_symlink(victim, dir / "output" / name);
    const auto made = export_mp4(dir.path(), p, name == std::string("cut.mp4") ? name : "");
    ASSERT_TRUE(made.ok()) << made.error();
    // Writing through the link would have changed this file. It keeps its text because the
    // finished video takes the place of the link itself.
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    EXPECT_FALSE(stdfs::is_symlink(dir / "output" / name));
    EXPECT_TRUE(read_mp4_header(dir / "output" / name).has_value());
  }
  for (const auto& e : stdfs::directory_iterator(dir / "output"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".export-")) << e.path();
}

// The number must fill the rest of the line, except for a carriage return at its end. An empty
// number is no count at all and not zero, and a leading blank means the line is not a frame line.
TEST(Mp4Export, ReadsTheFrameCountFromTheEncodersProgressLines) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"frame=120", 120}, {"frame=0", 0},        {"frame=7\r", 7},       {"frame=", std::nullopt},
      {"fps=3.5", std::nullopt}, {"frame=12x", std::nullopt}, {" frame=3", std::nullopt},
  };
  for (const auto& [line, frames] : cases) EXPECT_EQ(progress_frames(line), frames) << line;
}
