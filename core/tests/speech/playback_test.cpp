// Read-aloud: markdown to speakable text, the cached clip, and the player
// slot with a recording player script and with a real ffplay.
#include <gtest/gtest.h>

#include <signal.h>

#include "base/fs.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "speech/engine.hpp"
#include "speech/playback.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::speech;
namespace stdfs = std::filesystem;

namespace {

std::string read(const stdfs::path& p) {
  auto r = fs::read_file(p);
  return r ? r.value() : std::string();
}

// A player that writes its pid and arguments, then plays for a minute, or
// ends at once with the exit code given as PLAYER_EXIT.
constexpr const char* kRecordingPlayer = R"(#!/bin/sh
echo "$$ $*" >> "$(dirname "$0")/played"
if [ -n "$PLAYER_EXIT" ]; then exit "$PLAYER_EXIT"; fi
sleep 60
)";

struct Player {
  test::TempDir dir;
  stdfs::path script = dir / "player";
  Player() { test::write_executable(script, kRecordingPlayer); }
  std::vector<std::string> played() const {
    std::vector<std::string> lines;
    std::string text = read(dir / "played"), line;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }
  pid_t pid(std::size_t i) const { return std::stoi(played().at(i)); }
};

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace

TEST(ReadAloudText, MarkdownBecomesOneLineOfWords) {
  struct Case {
    const char* markdown;
    const char* speech;
  };
  const Case cases[] = {
      {"## Title here\n\nSome **bold** and `code` words.\r\nNext line", "Title here Some bold and code words. Next line"},
      {"Before\n```python\nprint(1)\n```\nAfter", "Before After"},
      {"Start\n```\nnever closed\nstill code", "Start"},
      {"- * both markers\n* - keeps the dash", "both markers - keeps the dash"},
      {"1. numbered\n> quoted [link](http://x)", "1. numbered > quoted [link](http://x)"},
      {"| a | b |\n|---|---|\n---\n2*3 is *six*", "23 is six"},
      {"", ""},
      {"\n\n   \n", ""},
      {"#### \t spaced   out\t words", "spaced out words"},
  };
  for (const auto& c : cases) EXPECT_EQ(speech_text_from_markdown(c.markdown), c.speech) << c.markdown;
}

TEST(PlayerSlot, CandidatesFromTheEnvironment) {
  {
    test::ScopedEnv env("ORVEK_VOICE_PLAYER", "  mpv   --no-video ");
    const auto c = player_candidates();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].program, "mpv");
    EXPECT_EQ(c[0].args, std::vector<std::string>{"--no-video"});
  }
  for (const char* value : {" \t ", static_cast<const char*>(nullptr)}) {
    test::ScopedEnv env("ORVEK_VOICE_PLAYER", value);
    std::vector<std::string> programs;
    for (const auto& c : player_candidates()) programs.push_back(c.program);
    EXPECT_EQ(programs, (std::vector<std::string>{"paplay", "aplay", "pw-play", "ffplay"}));
    EXPECT_EQ(player_candidates().back().args, (std::vector<std::string>{"-nodisp", "-autoexit"}));
  }
}

TEST(PlayerSlot, StartStopAndTheShortWaitRule) {
  Player p;
  test::TempDir clips;
  const stdfs::path clip = clips.write("it's a clip.wav", "RIFF");
  test::ScopedEnv env("ORVEK_VOICE_PLAYER", p.script.string() + " --flag");

  EXPECT_EQ(start_playback(clips / "missing.wav").error(), "there is no clip at " + (clips / "missing.wav").string());
  EXPECT_FALSE(stop_playback());
  EXPECT_FALSE(playback_running());

  ASSERT_TRUE(start_playback(clip));
  EXPECT_TRUE(playback_running());
  // The start does not wait for the player to have done anything.
  ASSERT_TRUE(test::eventually([&] { return p.played().size() == 1; }));
  EXPECT_EQ(p.played()[0].substr(p.played()[0].find(' ') + 1), "--flag " + clip.string());
  const pid_t first = p.pid(0);

  // A second start stops the first player before the next one plays.
  ASSERT_TRUE(start_playback(clip));
  EXPECT_TRUE(test::eventually([&] { return !alive(first); }));
  ASSERT_TRUE(test::eventually([&] { return p.played().size() == 2; }));
  const pid_t second = p.pid(1);
  EXPECT_TRUE(alive(second));
  EXPECT_TRUE(stop_playback());
  EXPECT_TRUE(test::eventually([&] { return !alive(second); }));
  EXPECT_FALSE(playback_running());
  EXPECT_FALSE(stop_playback());

  // The short wait is a fixed time after the start. On a busy machine a
  // player that ends at once may not have ended by then: it is taken for
  // playing, and these cases are only decided once it has.
  {
    // Ended well: success, and the slot empties.
    test::ScopedEnv code("PLAYER_EXIT", "0");
    ASSERT_TRUE(start_playback(clip));
    EXPECT_TRUE(test::eventually([] { return !playback_running(); }));
    EXPECT_FALSE(stop_playback());
  }
  {
    // Failed within the short wait: passed over. A start that missed the
    // wait is tried again.
    test::ScopedEnv code("PLAYER_EXIT", "1");
    const std::string refused =
        "nothing here could play the audio (tried " + p.script.string() + "). The clip is at " + clip.string();
    std::string last;
    EXPECT_TRUE(test::eventually([&] {
      const Status started = start_playback(clip);
      last = started ? "(started)" : started.error();
      return last == refused;
    })) << last;
  }
  test::ScopedEnv missing("ORVEK_VOICE_PLAYER", "/no/such/player -x");
  EXPECT_EQ(start_playback(clip).error(),
            "nothing here could play the audio (tried /no/such/player). The clip is at " + clip.string());
}

TEST(PlayerSlot, PlaysARealClipWithFfplay) {
  if (!platform::program_exists("ffplay") || !platform::program_exists("espeak-ng")) GTEST_SKIP() << "no ffplay";
  test::TempDir dir;
  const stdfs::path clip = dir / "hello.wav";
  platform::SpawnOptions o;
  o.program = "espeak-ng";
  o.args = {"-w", clip.string(), "hello"};
  ASSERT_TRUE(platform::run(o));
  test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  test::ScopedEnv env("ORVEK_VOICE_PLAYER", "ffplay -nodisp -autoexit -loglevel quiet");
  ASSERT_TRUE(start_playback(clip));
  // The clip is short: the player ends by itself and the slot empties.
  EXPECT_TRUE(test::eventually([] { return !playback_running(); }));
}

TEST(ReadAloud, SpeaksWithTheDefaultVoiceAndReusesTheClip) {
  test::TempDir home, tmp;
  Player p;
  test::ScopedEnv env_home("ORVEK_VOICE_HOME", home.path().string());
  test::ScopedEnv env_tmp("TMPDIR", tmp.path().string());
  test::ScopedEnv env_player("ORVEK_VOICE_PLAYER", p.script.string());
  EXPECT_EQ(speak_text("hello").error(), "no voice is installed yet — /voice add alba takes about twenty seconds");

  test::install_stub_engine(home.path());
  home.write("voices/alba.onnx", "model");
  Registry r;
  Voice alba;
  alba.id = "alba";
  alba.engine = "piper";
  alba.label = "Alba";
  alba.model = (home / "voices/alba.onnx").string();
  r.voices.push_back(alba);
  ASSERT_TRUE(save_voice_registry(r));

  auto first = speak_text(" Read me. ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), speech_temp_path(alba, " Read me. "));
  EXPECT_EQ(first.value().parent_path(), tmp / "orvek-speech");
  EXPECT_EQ(test::stub_calls(home.path()), 1);
  // The player has started before the next read-aloud stops it.
  ASSERT_TRUE(test::eventually([&] { return p.played().size() == 1; }));
  auto again = speak_text(" Read me. ");
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(test::stub_calls(home.path()), 1);  // the clip was played again, no engine ran
  EXPECT_TRUE(test::eventually([&] { return p.played().size() == 2; }));

  Voice other_model = alba;
  other_model.model += "2";
  EXPECT_NE(speech_temp_path(other_model, " Read me. "), first.value());
  {
    test::ScopedEnv mode("STUB_PIPER_MODE", "fail");
    EXPECT_EQ(speak_text("other text").error(), "the speech engine failed: model is broken");
  }
  {
    // A failed run leaves nothing that a later read-aloud would play.
    test::ScopedEnv mode("STUB_PIPER_MODE", "no_audio");
    EXPECT_EQ(speak_text("other text").error(), "the speech engine produced no audio");
  }
  EXPECT_FALSE(stdfs::exists(speech_temp_path(alba, "other text")));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp / "orvek-speech"), stdfs::directory_iterator()), 1);
  EXPECT_TRUE(stop_playback());

  // A clip folder that others may write to is not used.
  stdfs::permissions(tmp / "orvek-speech", stdfs::perms::all);
  EXPECT_EQ(speak_text("third text").error(),
            "could not use " + (tmp / "orvek-speech").string() + ": it is not a private folder of this user");
}
