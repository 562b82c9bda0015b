// The voice commands on a pseudo-terminal, end to end: a voice installed from
// a loopback server (a real engine archive holding the stub engine, which
// speaks with espeak-ng), then /say, /read of a real answer, preview, use,
// remove and stop, with a recording player.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <random>
#include <string>

#include "base/fs.hpp"
#include "config/settings.hpp"
#include "platform/process.hpp"
#include "program_pty.hpp"
#include "speech/voices.hpp"
#include "support/eventually.hpp"
#include "support/model_server.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

namespace orvek::console {
namespace {

using test::ProgramPty;
using test::ScriptedTurn;

std::string sha256_of(const std::filesystem::path& file) {
  platform::SpawnOptions o;
  o.program = "sha256sum";
  o.args = {file.string()};
  auto r = platform::run(o);
  return r ? r->out.substr(0, 64) : std::string();
}

struct VoiceSetup : test::ConsoleProject {
  std::filesystem::path site = dir / "site";
  std::filesystem::path voice_home = dir / "voice";
  std::filesystem::path played = dir / "played";

  // `padding` bytes that do not compress go into the engine archive, so that
  // its download from the slow address takes that many times 1/80 seconds.
  explicit VoiceSetup(std::size_t padding = 0) {
    std::filesystem::create_directories(dir / "tmp");
    // The public hosts' layout: the engine archive and alba's two files.
    test::write_executable(dir / "build/piper/piper", test::kStubPiperScript);
    if (padding > 0) {
      std::mt19937 noise(7);
      std::string bytes(padding, '\0');
      for (char& c : bytes) c = static_cast<char>(noise() & 0xff);
      dir.write("build/piper/padding.bin", bytes);
    }
    const auto archive = site / "rhasspy/piper/releases/download/2023.11.14-2/piper_linux_x86_64.tar.gz";
    std::filesystem::create_directories(archive.parent_path());
    platform::SpawnOptions tar;
    tar.program = "tar";
    tar.args = {"-czf", archive.string(), "-C", (dir / "build").string(), "piper"};
    EXPECT_TRUE(platform::run(tar));
    const std::string voices =
        "rhasspy/piper-voices/resolve/375a0fe641dea077c2a47b4e9a056d6da521eed3/en/en_GB/alba/medium/";
    dir.write("site/" + voices + "en_GB-alba-medium.onnx", "model");
    dir.write("site/" + voices + "en_GB-alba-medium.onnx.json", "{}");
    dir.write("sums.txt", sha256_of(archive) + "  piper_linux_x86_64.tar.gz\n" +
                              sha256_of(site / (voices + "en_GB-alba-medium.onnx")) +
                              "  en/en_GB/alba/medium/en_GB-alba-medium.onnx\n" +
                              sha256_of(site / (voices + "en_GB-alba-medium.onnx.json")) +
                              "  en/en_GB/alba/medium/en_GB-alba-medium.onnx.json\n");
    test::write_executable(dir / "player", "#!/bin/sh\necho \"$$ $*\" >> " + played.string() + "\nsleep 60\n");
  }

  std::map<std::string, std::string> env(const std::string& downloads) const {
    auto vars = ConsoleProject::env();
    vars["TMPDIR"] = (dir / "tmp").string();
    vars["ORVEK_VOICE_HOME"] = voice_home.string();
    vars["ORVEK_VOICE_DOWNLOADS"] = downloads;
    vars["ORVEK_VOICE_CHECKSUMS"] = (dir / "sums.txt").string();
    vars["ORVEK_VOICE_PLAYER"] = (dir / "player").string();
    return vars;
  }

  std::size_t plays() const {
    auto text = fs::read_file(played);
    if (!text) return 0;
    return static_cast<std::size_t>(std::count(text.value().begin(), text.value().end(), '\n'));
  }
  pid_t last_player() const {
    const std::string text = fs::read_file(played).value();
    const std::size_t start = text.rfind('\n', text.size() - 2);
    return std::stoi(text.substr(start == std::string::npos ? 0 : start + 1));
  }
  std::string last_spoken() const { return fs::read_file(voice_home / "engine/last-stdin").value_or(""); }
};

TEST(ConsoleVoice, InstallSpeakReadAndManageVoices) {
  VoiceSetup s;
  test::WebServer web(s.site);
  ASSERT_TRUE(web.ok());
  s.server.push(ScriptedTurn::say("## Done\n\nThe **build** passed.\n\n```\nmake all\n```\n"));
  ProgramPty program(s.project, s.env(web.url("")));
  ASSERT_TRUE(program.send_at_prompt("/voice"));
  ASSERT_TRUE(program.expect("no voice on this machine yet — these run offline, free"));
  ASSERT_TRUE(program.expect("dovak      Kiswahili                    63 MB   see the dataset at"));
  ASSERT_TRUE(program.expect("/voice add alba    — the first one also fetches a 50 MB engine"));
  program.type("/say hello\r");
  ASSERT_TRUE(program.expect("/voice add alba   — downloads once, then works offline"));
  program.type("/voice add nobody\r");
  ASSERT_TRUE(program.expect("no voice called nobody"));
  ASSERT_TRUE(program.expect("/voice list shows the names"));

  // Refused before the engine is fetched: Alba's install below still fetches it.
  program.type("/voice add chaowen\r");
  ASSERT_TRUE(program.expect("Chaowen cannot be installed: its files for this engine could not be pinned to a checked version"));

  program.type("/voice add Alba\r");
  ASSERT_TRUE(program.expect("Fetching the speech engine (about 50 MB, once)…"));
  ASSERT_TRUE(program.expect("Unpacking…"));
  ASSERT_TRUE(program.expect("Fetching Alba (about 63 MB)…"));
  ASSERT_TRUE(program.expect("✔ Alba is ready — CC BY 4.0"));
  ASSERT_TRUE(program.expect("▶ Alba   /voice stop"));
  EXPECT_EQ(s.last_spoken(), "Hello. I am Alba, and I can read anything you like, right here on your machine.");
  const auto registry = speech::parse_registry(fs::read_file(s.voice_home / "voices.json").value_or(""));
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry->default_id, "alba");
  ASSERT_TRUE(test::eventually([&] { return s.plays() == 1; }));
  const pid_t greeting = s.last_player();

  program.type("/voice list\r");
  ASSERT_TRUE(program.expect("● alba       English (Scotland)         CC BY 4.0"));
  ASSERT_TRUE(program.expect("/voice preview alba   ·   /voice use alba   ·   /voice add <name>   ·   /say <text>"));

  program.type("/say Good morning, everyone.\r");
  ASSERT_TRUE(program.expect("▶ Alba   /voice stop"));
  EXPECT_EQ(s.last_spoken(), "Good morning, everyone.");
  ASSERT_TRUE(test::eventually([&] { return s.plays() == 2; }));
  EXPECT_TRUE(test::eventually([&] { return ::kill(greeting, 0) != 0; }));  // the new one stopped the greeting

  program.type("/read\r");
  ASSERT_TRUE(program.expect("nothing to read yet"));
  program.type("how did it go?\r");
  ASSERT_TRUE(program.expect("passed."));
  ASSERT_TRUE(program.send_at_prompt("/read"));
  ASSERT_TRUE(program.expect("▶ Alba   /voice stop"));
  EXPECT_EQ(s.last_spoken(), "Done The build passed.");
  ASSERT_TRUE(test::eventually([&] { return s.plays() == 3; }));  // so the stop below ends this player

  program.type("/voice stop\r");
  ASSERT_TRUE(program.expect("stopped"));
  const pid_t reader = s.last_player();
  EXPECT_TRUE(test::eventually([&] { return ::kill(reader, 0) != 0; }));
  program.type("/voice stop\r");
  ASSERT_TRUE(program.expect("nothing was speaking"));

  program.type("/voice preview alba A few words\r");
  ASSERT_TRUE(program.expect("▶ Alba"));
  EXPECT_EQ(s.last_spoken(), "A few words");
  program.type("/voice use ALBA\r");
  ASSERT_TRUE(program.expect("✔ Alba speaks from now on"));
  program.type("/voice LIST\r");
  ASSERT_TRUE(program.expect("/voice LIST?"));
  ASSERT_TRUE(program.expect("list · add <name> · preview <name> · use <name> · remove <name> · coqui <model> · stop"));
  program.type("/voice remove alba\r");
  ASSERT_TRUE(program.expect("✔ removed Alba"));
  EXPECT_FALSE(std::filesystem::exists(s.voice_home / "voices/en_GB-alba-medium.onnx"));
  program.type("/voice stop\r");
  program.type("/exit\r");
  ASSERT_TRUE(program.expect("bye."));
  EXPECT_EQ(program.wait_exit(), 0);
}

// A download shows how far it got, and Ctrl-C ends it at once, leaving
// nothing of it in the voice folder.
TEST(ConsoleVoice, CtrlCStopsADownloadAndLeavesNothingBehind) {
  // The slow address sends 80 bytes a second: this engine takes half an hour
  // to come, so a stop within a minute (room for a busy machine) is the stop.
  VoiceSetup s(144 * 1024);
  test::WebServer web(s.site);
  ASSERT_TRUE(web.ok());
  auto env = s.env(web.url("/slow"));
  env["NO_COLOR"] = "";  // colour on: the status line counts the bytes
  ProgramPty program(s.project, env);
  ASSERT_TRUE(program.send_at_prompt("/voice add alba"));
  ASSERT_TRUE(program.expect("Fetching the speech engine (about 50 MB, once)…"));
  ASSERT_TRUE(program.expect("Fetching the speech engine (about 50 MB, once) · "));
  ASSERT_TRUE(program.expect(" bytes · ctrl-c stops it"));
  EXPECT_TRUE(std::filesystem::exists(s.voice_home / "staging"));

  const auto pressed = std::chrono::steady_clock::now();
  program.type("\x03");
  ASSERT_TRUE(program.expect("stopped — nothing half-written was kept"));
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(60));
  EXPECT_FALSE(std::filesystem::exists(s.voice_home / "staging"));
  EXPECT_FALSE(std::filesystem::exists(s.voice_home / "engine"));
  EXPECT_FALSE(std::filesystem::exists(s.voice_home / "voices.json"));

  // The session goes on.
  EXPECT_EQ(program.leave(), 0);
}

}  // namespace
}  // namespace orvek::console
