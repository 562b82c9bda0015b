// The Motion imports through the executor, under the tools' own read rule:
// the settings file (which holds the keys) is never copied into the
// project, even when attached; an attached recording is.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tools/executor.hpp"

namespace orvek {
namespace {

namespace stdfs = std::filesystem;

// Runs one tool call through the executor rather than calling the tool's function directly, so the
// read rule is applied as part of the call. The cancel flag stays false throughout, and the
// default scope means nothing is attached.
std::string run(const stdfs::path& root, const char* name, const JsonValue& input, const tools::ReadScope& scope = {}) {
  std::atomic<bool> cancel{false};
  return tools::execute_tool(root, protocol::ToolCall{"t1", name, input}, cancel, scope);
}

TEST(MotionImports, TheSettingsFileIsNeverCopiedIn) {
  test::TempDir project;
  test::TempDir config;
  // APPDATA has to point at the temporary folder before the first tool runs, because that is what
  // makes the file written below count as the settings file.
  test::ScopedEnv appdata("APPDATA", config.path().string());
  const stdfs::path keys = config.write("orvek-ziru/settings.toml", "api_key = \"sk-live-secret\"\n");
  ASSERT_EQ(run(project.path(), "motion_new", {{"title", "V"}, {"type", "social-short"}, {"format", "vertical"}}).substr(0, 7),
            "Created");
  ASSERT_EQ(run(project.path(), "write_scene", {{"scene", {{"id", "intro"}, {"duration", 2}, {"elements", JsonValue::array()}}}}).substr(0, 5), "Added");

  // The first scope attaches nothing and the second attaches the settings file itself. Both must
  // give the same refusal, which shows that attaching a file does not lift the ban.
  for (const tools::ReadScope& scope : {tools::ReadScope{}, tools::ReadScope{{keys}}}) {
    const std::string voiced = run(project.path(), "voice_motion", {{"scene", "intro"}, {"file", keys.string()}}, scope);
    EXPECT_EQ(voiced, "error: " + keys.string() + " is in the settings folder, which tools may not read");
    const std::string scored = run(project.path(), "music_motion", {{"file", keys.string()}}, scope);
    EXPECT_EQ(scored, "error: " + keys.string() + " is in the settings folder, which tools may not read");
  }
  // A link inside the project to the settings file leads nowhere either.
  stdfs::create_symlink(keys, project / "assets/audio/intro.wav");
  // The link carries the name of the scene's recording, yet the import has to report the scene as
  // having none.
  EXPECT_NE(run(project.path(), "import_voiceovers", JsonValue::object()).find("intro — no recording found"),
            std::string::npos);
  // Naming the link directly gives the settings folder error, so the path is judged by where it
  // leads, not by where it lies.
  EXPECT_NE(run(project.path(), "music_motion", {{"file", "assets/audio/intro.wav"}}).find("settings folder"),
            std::string::npos);
  // This removes the link and leaves its target alone. Once it is gone, an empty folder proves
  // that none of the calls above left a copy behind.
  stdfs::remove(project / "assets/audio/intro.wav");
  EXPECT_TRUE(stdfs::is_empty(project / "assets/audio"));

  // The skip comes this late so that the settings file checks above still run on a machine without
  // these programs.
  if (!platform::program_exists("sox") || !platform::program_exists("ffprobe")) GTEST_SKIP() << "sox or ffprobe missing";
  // A recording outside the project comes in when it was attached.
  test::TempDir elsewhere;
  const stdfs::path take = elsewhere / "take.wav";
  platform::SpawnOptions sox;
  sox.program = "sox";
  // With no input file, sox writes silence: one channel at 8000 samples a second, cut to 1.5
  // seconds. That length comes back as "1.50s" in the last check.
  sox.args = {"-n", "-r", "8000", "-c", "1", take.string(), "trim", "0.0", "1.5"};
  ASSERT_TRUE(platform::run(sox).ok());
  // The same call without an attachment must fail first; otherwise the success below would not
  // show that the attachment made the difference.
  EXPECT_EQ(run(project.path(), "voice_motion", {{"scene", "intro"}, {"file", take.string()}}),
            "error: " + take.string() +
                " is outside the project and its linked repositories; tools can only read files there (or files "
                "attached to the request)");
  const std::string voiced = run(project.path(), "voice_motion", {{"scene", "intro"}, {"file", take.string()}},
                                 tools::ReadScope{{take}});
  // Searching backwards from position 0 can only match at the very start, so this checks the
  // beginning of the answer and leaves the rest free. The copy's name joins the scene id and the
  // recording's own name: "intro" and "take.wav" give "intro-take.wav".
  EXPECT_EQ(voiced.rfind("Voiced scene 'intro' with assets/audio/intro-take.wav (1.50s)", 0), 0u) << voiced;
}

}  // namespace
}  // namespace orvek
