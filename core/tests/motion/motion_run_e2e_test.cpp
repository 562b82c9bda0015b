// A whole Motion-mode run against the loopback model server: the model
// scaffolds a project, writes scenes, applies a brand kit, imports a
// recording and verifies, and each tool's answer goes back to it.
#include <gtest/gtest.h>

#include <map>

#include "agent/run_loop.hpp"
#include "base/fs.hpp"
#include "motion/brand_kit.hpp"
#include "motion/project.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/model_server.hpp"
#include "support/scripted_run.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::agent;
using namespace orvek::protocol;
using test::ModelServer;
using test::ScriptedTurn;

namespace {

// Tool results by call id, as the last request carried them back to the model.
std::map<std::string, std::string> tool_results(const ModelServer& server) {
  // Each request to the model is scanned in the order it arrived, so when a later request repeats
  // a call id, its text replaces the earlier one.
  std::map<std::string, std::string> out;
  const auto requests = server.requests();
  for (const auto& r : requests) {
    const JsonValue body = r.json();
    // The server may also hold requests that carry no conversation; those are passed over here
    // instead of failing the test.
    if (!body.is_object() || !body.contains("messages")) continue;
    for (const auto& message : body["messages"]) {
      // Plain text messages carry a string as their content. Only a list of parts can hold a tool
      // result.
      if (!message.contains("content") || !message["content"].is_array()) continue;
      for (const auto& part : message["content"]) {
        if (part.value("type", "") != "tool_result") continue;
        std::string text;
        // A result's content may be one string or a list of pieces. Pieces are joined with nothing
        // between them, and a piece without text adds nothing.
        if (part["content"].is_string()) {
          text = part["content"].get<std::string>();
        } else if (part["content"].is_array()) {
          for (const auto& piece : part["content"]) text += piece.value("text", "");
        }
        out[part.value("tool_use_id", "")] = text;
      }
    }
  }
  return out;
}

// Scripted calls take their arguments as JSON text, so scenes are built as values and serialised
// just before they are pushed.
std::string json_text(const JsonValue& v) { return v.dump(); }

}  // namespace

// The seven calls build on each other: the project must exist before scenes are written, both
// scenes before the import counts them, and the verification before the status can quote its last
// check. Reordering the pushes changes the expected answers.
TEST(MotionRun, BuildsAndVerifiesAVideoProject) {
  if (!platform::program_exists("curl")) GTEST_SKIP() << "curl is not installed";
  test::TempDir dir;
  // The user's own recording, already where import_voiceovers looks.
  if (platform::program_exists("sox")) {
    // sox does not create missing folders, so the folder has to be there before it writes the
    // file.
    std::filesystem::create_directories(dir / "assets/audio");
    platform::SpawnOptions o;
    o.program = "sox";
    // With -n there is no input file, so trimming the null input to 3.0 seconds gives three
    // seconds of silence, mono at 8000 Hz.
    o.args = {"-n", "-r", "8000", "-c", "1", (dir / "assets/audio/01.wav").string(), "trim", "0.0", "3.0"};
    ASSERT_TRUE(platform::run(o));
  } else {
    // Without sox an empty file takes the recording's place. The import expectation below stops
    // before the clip's length, so it holds for both kinds of file.
    dir.write("assets/audio/01.wav", "");
  }

  // This scene must raise no issue in the 1080×1920 frame: the headline spans 140 to 940 across
  // and 400 to 700 down, and its fade ends at 0.6 of 4 seconds.
  const JsonValue good_scene = {
      {"scene",
       {{"id", "intro"},
        {"name", "Hook"},
        {"duration", 4},
        {"narration", "Meet Orvek."},
        {"background", {{"type", "theme"}}},
        {"elements",
         {{{"id", "headline"},
           {"type", "title"},
           {"content", "Ship faster"},
           {"position", {{"x", 140}, {"y", 400}}},
           {"size", {{"width", 800}, {"height", 300}}},
           {"animation", {{"type", "fade"}, {"start", 0}, {"duration", 0.6}}}}}}}}};
  // Planted: an element off the frame, an arrow to nowhere and an animation
  // that outlasts its scene.
  const JsonValue bad_scene = {
      {"scene",
       {{"id", "demo"},
        {"duration", 3},
        {"elements",
         {{{"id", "shot"}, {"type", "image"}, {"position", {{"x", 2000}, {"y", 100}}}},
          {{"id", "arrow"},
           {"type", "sketch-arrow"},
           {"from", "shot"},
           {"to", "nowhere"},
           {"animation", {{"type", "draw"}, {"start", 2}, {"duration", 2}}}}}}}}};

  ModelServer server;
  server.set_props(R"({"default_generation_settings":{"n_ctx":200000}})");
  // The ids c1 to c7 are the keys under which the answers are looked up after the run, so each
  // must be unique.
  server.push(ScriptedTurn::call("c1", "motion_new",
                                 {R"({"title":"Launch","type":"social-short","format":"vertical"})"}));
  server.push(ScriptedTurn::call("c2", "write_scene", {json_text(good_scene)}));
  server.push(ScriptedTurn::call("c3", "write_scene", {json_text(bad_scene)}));
  server.push(ScriptedTurn::call("c4", "brand_motion", {R"({"name":"Acme","primary":"#123456"})"}));
  server.push(ScriptedTurn::call("c5", "import_voiceovers", {"{}"}));
  server.push(ScriptedTurn::call("c6", "verify_motion", {"{}"}));
  server.push(ScriptedTurn::call("c7", "motion_status", {"{}"}));
  // This turn makes no tool call, which lets the run end as Completed. Its text is not compared
  // with anything.
  server.push(ScriptedTurn::say("The video project is built; verification found three errors to fix."));

  const RunOutcome out = test::run_scripted(server, dir.path(), AgentMode::Motion, "Make a launch video", 40);
  EXPECT_EQ(out.status, RunStatus::Completed) << out.text;

  const auto results = tool_results(server);
  const std::string created = "Created Motion project \"Launch\" (1080×1920).";
  // Only the opening of the answer is compared, so whatever the tool says after the frame size can
  // change freely.
  EXPECT_EQ(results.at("c1").substr(0, created.size()), created);
  EXPECT_EQ(results.at("c2"), "Added scene 'intro' (4.0s, 1 element(s)) — no issues in this scene.");
  // The numbers come from the planted scene: x 2000 lies past the width of 1080, and an animation
  // starting at 2 and lasting 2 ends at 4.00, beyond the scene's 3.00. The arrow's `from` names an
  // existing element, so only `to` is reported.
  EXPECT_EQ(results.at("c3"),
            "Added scene 'demo', but it has 3 issue(s):\n"
            "  ✘ off-canvas: element 'shot' is positioned outside the 1080×1920 frame\n"
            "  ⚠ animation-overflows-scene: animation on 'arrow' ends at 4.00s but scene 'demo' is only 3.00s\n"
            "  ✘ broken-reference: element 'arrow' refers to 'nowhere' via `to`, which is not in scene 'demo'\n");
  const std::string branded =
      "Saved brand kit \"Acme\" (primary #123456, accent #F2B04A) to theme/brand-theme.json and applied it to";
  // The call gave only a name and a primary colour, so the accent in this answer is one the tool
  // filled in.
  EXPECT_EQ(results.at("c4").substr(0, branded.size()), branded);
  const std::string imported = "1 of 2 scene(s) have a voice-over.\n  intro — assets/audio/01.wav (";
  // The one recording, 01.wav, goes to the first scene, intro, which leaves demo without one. The
  // text is cut at the bracket because the length that follows depends on how the file was made.
  EXPECT_EQ(results.at("c5").substr(0, imported.size()), imported);
  EXPECT_NE(results.at("c5").find("  demo — no recording found\n"), std::string::npos);
  // The whole project is checked here, yet the same three issues come back, as intro adds none.
  // Each is now tagged with scene and element and followed by a hint; the two ✘ lines count as
  // errors and the ⚠ line as the warning.
  EXPECT_EQ(results.at("c6"),
            "Motion verification: 2 error(s), 1 warning(s), 0 info.\n"
            "  ✘ off-canvas [demo/shot]: element 'shot' is positioned outside the 1080×1920 frame\n"
            "      ↳ move it back inside the canvas\n"
            "  ⚠ animation-overflows-scene [demo/arrow]: animation on 'arrow' ends at 4.00s but scene 'demo' is only "
            "3.00s\n"
            "      ↳ shorten the animation or lengthen the scene\n"
            "  ✘ broken-reference [demo/arrow]: element 'arrow' refers to 'nowhere' via `to`, which is not in scene "
            "'demo'\n"
            "      ↳ point `to` at an element id that exists in this scene\n");
  // 37 is the length of the expected sentence, so the two must be changed together.
  EXPECT_EQ(results.at("c7").substr(results.at("c7").size() - 37), "Last check: 2 error(s), 1 warning(s).");

  // The project is loaded again from disk, which shows that the tools saved their changes and did
  // not just report them.
  auto project = motion::load_motion_project(dir.path());
  ASSERT_TRUE(project) << project.error();
  // Applying the brand kit sets the project's theme to the kit's name.
  EXPECT_EQ(project->project.theme, "Acme");
  ASSERT_EQ(project->scenes.size(), 2u);
  EXPECT_EQ(project->scenes[0].audio, "assets/audio/01.wav");
  EXPECT_EQ(project->scenes[0].background.kind, motion::Background::Kind::Theme);
  EXPECT_EQ(motion::load_brand_kit(dir.path())->primary, "#123456");
  // The match includes the space after the colon, so it depends on how the report's JSON is laid
  // out.
  EXPECT_NE(dir.read("verification/latest-report.json").find("\"ziru\": \"broken-reference\""), std::string::npos);
}

// The model previews and exports its video: the page is written, and the MP4
// that render_motion reports is one ffprobe can read.
TEST(MotionRun, PreviewsAndExportsTheVideo) {
  // Chromium is looked for at one fixed path, unlike the other programs, so an installation
  // elsewhere also skips this test.
  if (!platform::program_exists("curl") || !platform::program_exists("ffmpeg") ||
      !platform::program_exists("ffprobe") || !std::filesystem::exists("/usr/bin/chromium")) {
    GTEST_SKIP() << "curl, ffmpeg, ffprobe or chromium missing";
  }
  test::TempDir dir;
  const JsonValue scene = {
      {"scene",
       {{"id", "only"},
        {"duration", 2},
        {"background", {{"type", "solid"}, {"color", "#203040"}}},
        {"elements",
         {{{"id", "headline"},
           {"type", "title"},
           {"content", "Hello"},
           {"position", {{"x", 100}, {"y", 100}}},
           {"size", {{"width", 600}, {"height", 200}}}}}}}}};
  ModelServer server;
  server.set_props(R"({"default_generation_settings":{"n_ctx":200000}})");
  server.push(ScriptedTurn::call("c1", "motion_new", {R"({"title":"Square","type":"social-short","format":"square"})"}));
  server.push(ScriptedTurn::call("c2", "write_scene", {json_text(scene)}));
  server.push(ScriptedTurn::call("c3", "preview_motion", {R"({"open":false})"}));
  server.push(ScriptedTurn::call("c4", "render_motion", {"{}"}));
  server.push(ScriptedTurn::say("Exported."));

  const RunOutcome out = test::run_scripted(server, dir.path(), AgentMode::Motion, "Make a square video", 20);
  EXPECT_EQ(out.status, RunStatus::Completed) << out.text;

  const auto results = tool_results(server);
  const std::string page = (dir.path() / "output" / "preview.html").string();
  // The total of 2.0s is the length of the only scene.
  EXPECT_EQ(results.at("c3"), "Rendered 1 scene(s), 2.0s, to " + page +
                                  ". It plays every scene on its timeline with a safe-area toggle and a scrubber.");
  const std::string video = (dir.path() / "output" / "final-video.mp4").string();
  // The file size varies with the encoder, so the answer is checked on both sides of it: the path
  // before, then the unit, length and frame size after. rfind with position 0 matches only at the
  // very start.
  EXPECT_EQ(results.at("c4").rfind("Exported the video to " + video + " (", 0), 0u) << results.at("c4");
  EXPECT_NE(results.at("c4").find("MB, 2.0s, 1080×1080)."), std::string::npos) << results.at("c4");

  platform::SpawnOptions probe;
  probe.program = "ffprobe";
  // csv=p=0 leaves out the section names, so the stream's width and height come first on their own
  // line and the duration follows. The first ten characters are therefore exactly "1080,1080" and
  // a line break.
  probe.args = {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration",
                "-of", "csv=p=0", video};
  auto probed = platform::run(probe);
  ASSERT_TRUE(probed) << probed.error();
  EXPECT_EQ(probed->exit_code, 0) << probed->err;
  EXPECT_EQ(probed->out.substr(0, 10), "1080,1080\n") << probed->out;
  // The link is relative because the page and the video sit side by side in output/.
  EXPECT_NE(dir.read("output/preview.html").find("href=\"final-video.mp4\""), std::string::npos);
}
