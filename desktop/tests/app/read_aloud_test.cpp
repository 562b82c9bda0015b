// The desktop's reader owns the thread of its reading: a new reading stops
// the synthesis still under way, and the reader's end stops and joins it,
// so no thread outlives the reader to knock on a window that is gone.
#include "app/read_aloud.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>

#include "base/fs.hpp"
#include "speech/playback.hpp"
#include "speech/voices.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

// An engine that writes its process id, then takes a minute over any text
// that says "slow" and speaks the rest at once.
constexpr const char* kSlowEngine = R"SH(#!/bin/sh
dir=$(dirname "$0")
text=$(cat)
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--output_file" ]; then out="$2"; fi
  shift
done
echo $$ >> "$dir/pids"
case "$text" in *slow*) sleep 60;; esac
exec espeak-ng -w "$out" "$text"
)SH";

struct Reading {
  test::TempDir home, tmp;
  test::ScopedEnv env_home{"ORVEK_VOICE_HOME", home.path().string()};
  test::ScopedEnv env_tmp{"TMPDIR", tmp.path().string()};
  test::ScopedEnv env_player{"ORVEK_VOICE_PLAYER", (home / "player").string()};
  std::atomic<int> wakes{0};

  Reading() {
    test::write_executable(home / "engine/piper", kSlowEngine);
    test::write_executable(home / "player", "#!/bin/sh\necho \"$*\" >> " + (home / "played").string() + "\n");
    home.write("voices/alba.onnx", "model");
    speech::Registry r;
    speech::Voice alba;
    alba.id = "alba";
    alba.engine = "piper";
    alba.label = "Alba";
    alba.model = (home / "voices/alba.onnx").string();
    r.voices.push_back(alba);
    EXPECT_TRUE(speech::save_voice_registry(r));
  }
  // The engine processes started so far, in order.
  std::vector<pid_t> engines() const {
    std::vector<pid_t> out;
    const std::string text = fs::read_file(home / "engine/pids").value_or("");
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t nl = text.find('\n', from);
      out.push_back(std::stoi(text.substr(from, nl - from)));
      from = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }
  static bool gone(pid_t pid) { return ::kill(pid, 0) != 0; }
};

TEST(SpeechReader, EndingTheReaderStopsTheSynthesisAndWaitsForIt) {
  Reading r;
  const auto begun = std::chrono::steady_clock::now();
  {
    SpeechReader reader([&] { ++r.wakes; });
    reader.start("a slow reply");
    ASSERT_TRUE(test::eventually([&] { return r.engines().size() == 1; }));
  }
  // Back well before the engine's minute, with the engine gone and nothing
  // left running that would wake the window.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
  EXPECT_TRUE(test::eventually([&] { return Reading::gone(r.engines().front()); }));
  EXPECT_EQ(r.wakes.load(), 0);
  EXPECT_FALSE(stdfs::exists(r.home / "played"));
}

TEST(SpeechReader, ANewReadingStopsTheOneUnderWay) {
  Reading r;
  SpeechReader reader([&] { ++r.wakes; });
  reader.start("a slow reply");
  ASSERT_TRUE(test::eventually([&] { return r.engines().size() == 1; }));
  reader.start("a quick reply");
  EXPECT_TRUE(Reading::gone(r.engines().front()));
  // The new reading is spoken and played, and tells the window once.
  ASSERT_TRUE(test::eventually([&] { return r.wakes.load() == 1; }));
  EXPECT_EQ(r.engines().size(), 2u);
  EXPECT_TRUE(test::eventually([&] { return stdfs::exists(r.home / "played"); }));
  (void)speech::stop_playback();
}

}  // namespace
}  // namespace orvek::desktop
