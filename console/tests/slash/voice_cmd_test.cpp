// The voice commands' own texts: listings, refusals, the speech limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../session/capture_io.hpp"
#include "speech/voices.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"
#include "terminal.hpp"
#include "voice_cmd.hpp"

namespace orvek::console {
namespace {

// The text is declared before the terminal because members are built in that order and the
// terminal captures its output into it. lines() empties it, so each expectation sees only what was
// printed since the last call.
struct Screen {
  std::string text;
  Terminal term;
  explicit Screen(bool color = false) : term(color, testing::capture_io(text)) {}
  std::vector<std::string> lines() {
    std::vector<std::string> out = testing::finished_lines(text);
    text.clear();
    return out;
  }
};

// The label differs from the id ("L-alba" for "alba"), so an expected line shows which of the two
// is printed. The model path stays unset; a test that speaks has to fill it in.
speech::Voice voice(std::string id, std::string language) {
  speech::Voice v;
  v.id = std::move(id);
  v.engine = "piper";
  v.label = "L-" + v.id;
  v.language = std::move(language);
  v.licence = "CC0";
  return v;
}

// Members are built top to bottom and destroyed in reverse, so the folders exist before the
// variables that name them and outlive them. A variable moved above its folder would use a path
// not yet built.
struct VoiceHome {
  test::TempDir home, tmp, bin;
  test::ScopedEnv env{"ORVEK_VOICE_HOME", home.path().string()};
  test::ScopedEnv tmp_env{"TMPDIR", tmp.path().string()};
  test::ScopedEnv player{"ORVEK_VOICE_PLAYER", (bin / "player").string()};
  VoiceHome() { test::write_executable(bin / "player", "#!/bin/sh\nexit 0\n"); }
};

}  // namespace

TEST(VoiceCommand, ListsInstalledVoicesOrTheCatalogue) {
  VoiceHome h;
  Screen s;
  voice_command(s.term, "");
  const auto catalogue = s.lines();
  ASSERT_EQ(catalogue.size(), 16u);
  EXPECT_EQ(catalogue[0], "  no voice on this machine yet — these run offline, free");
  EXPECT_EQ(catalogue[2], "  alba       English (Scotland)           63 MB   CC BY 4.0");
  EXPECT_EQ(catalogue[3], "  cori       English (Britain)           114 MB   public domain");
  // A voice that cannot be installed is still listed, with the reason.
  EXPECT_EQ(catalogue[13], "  chaowen    Chinese (Mandarin)           63 MB   not available: its files for this engine could not be pinned to a checked version");
  EXPECT_EQ(catalogue[15], "  /voice add alba    — the first one also fetches a 50 MB engine");

  // Only the Kiswahili licence is amber.
  Screen colored(true);
  voice_command(colored.term, "list");
  std::vector<std::string> amber;
  // Painting a lone "x" and keeping what precedes it gives the start sequence for this terminal's
  // colour depth without spelling it out. An empty sequence would be found in every line and fail
  // the count of one below.
  const std::string paint = colorize(true, colored.term.truecolor(), kYellow, "33", "x");
  const std::string amber_start = paint.substr(0, paint.find('x'));
  for (const auto& line : colored.lines()) {
    if (line.find(amber_start) != std::string::npos) amber.push_back(line);
  }
  ASSERT_EQ(amber.size(), 1u);
  EXPECT_NE(amber[0].find("dovak"), std::string::npos);

  // These two sit on either side of the language column's width of 26: 26 characters are printed
  // whole, while 27 become the first 25 and "…".
  const std::string exact(26, 'e'), longer = std::string(25, 'x') + "yz";
  ASSERT_TRUE(speech::save_voice_registry({{voice("alba", exact), voice("cori", longer)}, std::nullopt}));
  voice_command(s.term, "status whatever");
  EXPECT_EQ(s.lines(), (std::vector<std::string>{
                           "  ○ alba       " + exact + " CC0",
                           "  ○ cori       " + std::string(25, 'x') + "… CC0",
                           "",
                           "  /voice preview alba   ·   /voice use alba   ·   /voice add <name>   ·   /say <text>"}));
  voice_command(s.term, "preview");
  EXPECT_EQ(s.lines(), std::vector<std::string>{"  no voice chosen — /voice use <name>"});
  voice_command(s.term, "try zed");
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"  zed is not installed", "  /voice add zed"}));
  speak_command(s.term, "hello");
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"  no voice on this machine yet",
                                                 "  /voice add alba   — downloads once, then works offline"}));

  // No choice is saved here either, yet a lone voice gets the filled mark, where each of the two
  // above had the hollow one.
  ASSERT_TRUE(speech::save_voice_registry({{voice("alba", "English")}, std::nullopt}));
  voice_command(s.term, "list");
  EXPECT_EQ(s.lines().at(0), "  ● alba       English                    CC0");
}

TEST(VoiceCommand, UsageLinesAndFailures) {
  VoiceHome h;
  Screen s;
  // Each row pairs an argument with its whole output, and no voice is installed for any of them.
  // Everything after "add" is one name, so "alba please" is not cut to "alba". Voice names match
  // in any case ("Chaowen") but are echoed as typed, whereas "LIST" is not taken for "list".
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"use", {"  /voice use <name>"}},
      {"remove", {"  /voice remove <name>"}},
      {"add", {"  /voice add <name> — /voice list shows what there is"}},
      {"add alba please", {"  no voice called alba please", "  /voice list shows the names"}},
      {"add Chaowen", {"  Chaowen cannot be installed: its files for this engine could not be pinned to a checked version"}},
      {"coqui", {"  /voice coqui <model> [voice-sample.wav]",
                 "  e.g. /voice coqui tts_models/en/ljspeech/vits — needs Coqui TTS installed"}},
      {"use zed", {"  no voice called zed is installed — try /voice add zed"}},
      {"delete zed", {"  no voice called zed is installed"}},
      {"quiet", {"  nothing was speaking"}},
      {"LIST", {"  /voice LIST?",
                "  list · add <name> · preview <name> · use <name> · remove <name> · coqui <model> · stop"}},
  };
  for (const auto& [arg, lines] : cases) {
    voice_command(s.term, arg);
    EXPECT_EQ(s.lines(), lines) << arg;
  }
  // Nothing was fetched or prepared for the voice that cannot be installed.
  EXPECT_TRUE(std::filesystem::is_empty(h.home.path()));
}

TEST(VoiceCommand, LongTextsAreCutAndSpokenOnce) {
  VoiceHome h;
  test::install_stub_engine(h.home.path());
  h.home.write("voices/alba.onnx", "model");
  speech::Voice alba = voice("alba", "English");
  alba.label = "Alba";
  alba.model = (h.home / "voices/alba.onnx").string();
  ASSERT_TRUE(speech::save_voice_registry({{alba}, std::nullopt}));
  Screen s;
  std::string three_thousand;
  // "é" takes two bytes in UTF-8, so this is 3000 characters but 6000 bytes: a limit counted in
  // bytes would cut it and print the note.
  for (int i = 0; i < 3000; ++i) three_thousand += "é";
  speak_command(s.term, three_thousand);
  EXPECT_EQ(s.lines(), std::vector<std::string>{"  ▶ Alba   /voice stop"});
  speak_command(s.term, three_thousand + "z");
  EXPECT_EQ(s.lines(), std::vector<std::string>{"  ▶ Alba (the first 3000 characters)   /voice stop"});
  EXPECT_EQ(test::stub_calls(h.home.path()), 1);  // the cut text is the same clip
  {
    test::ScopedEnv mode("STUB_PIPER_MODE", "fail");
    // The words have to be new, because a text spoken before is served from its clip and would
    // never reach the failing engine.
    speak_command(s.term, "new words");
    EXPECT_EQ(s.lines(), std::vector<std::string>{"  the speech engine failed: model is broken"});
  }
  test::ScopedEnv no_player("ORVEK_VOICE_PLAYER", "/no/player");
  // The clip for this text already exists, so the one thing left to fail is the player.
  speak_command(s.term, three_thousand);
  const auto failed = s.lines();
  ASSERT_EQ(failed.size(), 1u);
  // rfind from position 0 tests for a prefix; the rest of the line is a path that changes with the
  // temporary folder.
  EXPECT_EQ(failed[0].rfind("  nothing here could play the audio (tried /no/player). The clip is at ", 0), 0u);
}

}  // namespace orvek::console
