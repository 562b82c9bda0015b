// The local engines, run for real: a stub piper that speaks with espeak-ng,
// and a stub Coqui command.
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "speech/engine.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::speech;
namespace stdfs = std::filesystem;

namespace {

// A file that cannot be read gives an empty string, so the caller's comparison fails rather than
// the read.
std::string read(const stdfs::path& p) {
  auto r = fs::read_file(p);
  return r ? r.value() : std::string();
}

// The order of the members matters: env takes its value from home, so home has to be constructed
// first, and it is also destroyed last.
struct EngineHome {
  test::TempDir home;
  test::ScopedEnv env{"ORVEK_VOICE_HOME", home.path().string()};
  Voice voice() const {
    Voice v;
    v.id = "alba";
    // The padding and the capital are deliberate: the engine's name has to match without regard to
    // either. The speaker below is set to show that piper is never given it.
    v.engine = " Piper ";
    v.label = "Alba";
    v.model = (home / "voices/alba.onnx").string();
    v.speaker = "/ignored.wav";
    return v;
  }
};

}  // namespace

TEST(PiperEngine, SpeaksOneLineIntoAWav) {
  EngineHome h;
  test::install_stub_engine(h.home.path());
  h.home.write("voices/alba.onnx", "model");
  // Neither new nor folder exists yet, so synthesis has to make the missing parents itself.
  const stdfs::path out = h.home / "new/folder/clip.wav";
  auto st = piper_synthesize(h.voice(), "  Hello   there,\n\tfriend.  \n", out);
  ASSERT_TRUE(st) << st.error();
  const std::string wav = read(out);
  ASSERT_GT(wav.size(), 1000u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Each run of spaces, tabs and newlines becomes one space and the ends are trimmed, so piper
  // gets a single line on its standard input.
  EXPECT_EQ(read(h.home / "engine/last-stdin"), "Hello there, friend.");
  const std::string calls = read(h.home / "engine/calls.log");
  EXPECT_NE(calls.find("args:--model " + h.voice().model + " --output_file " + out.string() + "\n"), std::string::npos)
      << calls;
  EXPECT_EQ(calls.find("speaker"), std::string::npos);
  EXPECT_NE(calls.find("libs:" + (h.home / "engine").string()), std::string::npos) << calls;
  EXPECT_EQ(piper_args("m", "/o.wav"), (std::vector<std::string>{"--model", "m", "--output_file", "/o.wav"}));
}

TEST(PiperEngine, EachFailureSaysWhatWentWrong) {
  EngineHome h;
  const Voice voice = h.voice();
  const stdfs::path out = h.home / "out/clip.wav";
  // Blank text is refused before anything else: no engine is installed yet, still the complaint is
  // about the text, and the output folder is not made.
  EXPECT_EQ(piper_synthesize(voice, " \n\t", h.home / "never/x.wav").error(), "there is nothing to say");
  EXPECT_FALSE(stdfs::exists(h.home / "never"));

  // From here each step satisfies one check to reach the next: the engine's name, the installed
  // engine, the model file, and then the run itself.
  Voice other = voice;
  other.engine = "espeak";
  EXPECT_EQ(piper_synthesize(other, "hi", out).error(), "Alba needs an engine this version does not have");
  // The engine is looked for before the model.
  EXPECT_EQ(piper_synthesize(voice, "hi", out).error(), "the speech engine is not installed — try /voice add");
  test::install_stub_engine(h.home.path());
  EXPECT_EQ(piper_synthesize(voice, "hi", out).error(),
            "Alba is registered but its model file is gone — /voice add alba again");
  h.home.write("voices/alba.onnx", "model");

  struct Case {
    const char* mode;
    const char* message;
  };
  // The stub's mode picks how the run goes wrong. Note that fail_blank leaves nothing after the
  // colon, while fail_silent gets the fallback wording.
  const Case cases[] = {
      {"fail", "the speech engine failed: model is broken"},
      {"fail_blank", "the speech engine failed: "},
      {"fail_silent", "the speech engine failed: no reason given"},
      {"no_audio", "the speech engine produced no audio"},
  };
  for (const auto& c : cases) {
    test::ScopedEnv mode("STUB_PIPER_MODE", c.mode);
    EXPECT_EQ(piper_synthesize(voice, "hi", out).error(), c.message) << c.mode;
  }
  // A regular file stands where the parent folder is needed. Only the start of the message is
  // compared; rfind with position 0 returns 0 just when the text begins with it.
  h.home.write("blocked", "a file where a folder should be");
  EXPECT_EQ(piper_synthesize(voice, "hi", h.home / "blocked/clip.wav").error().rfind("could not create ", 0), 0u);
}

TEST(CoquiEngine, TakesTheTextOnItsCommandLine) {
  EngineHome h;
  // The script writes its arguments one per line to a file beside itself, then walks them to
  // --out_path and has espeak-ng write a real WAV there.
  h.home.write("bin/tts", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                          "while [ $# -gt 0 ]; do if [ \"$1\" = --out_path ]; then espeak-ng -w \"$2\" hi; fi; shift; done\n");
  ::chmod((h.home / "bin/tts").c_str(), 0755);
  Voice v;
  v.id = "vits";
  v.engine = "coqui";
  v.label = "vits";
  v.model = "tts_models/en/ljspeech/vits";
  v.command = (h.home / "bin/tts").string();
  v.speaker = "/sample.wav";
  const stdfs::path out = h.home / "c.wav";
  ASSERT_TRUE(piper_synthesize(v, "  two  lines\nhere ", out));
  // Unlike piper's text, this one is only trimmed at the ends: the double space and the newline
  // inside survive, so the single text argument covers two lines of the file.
  EXPECT_EQ(read(h.home / "bin/args"), "--model_name\ntts_models/en/ljspeech/vits\n--out_path\n" + out.string() +
                                           "\n--text\ntwo  lines\nhere\n--speaker_wav\n/sample.wav\n");
  EXPECT_GT(read(out).size(), 1000u);

  v.command = (h.home / "bin/missing-tts").string();
  EXPECT_EQ(piper_synthesize(v, "hi", out).error().rfind("could not run the speech engine (" + *v.command + "): ", 0),
            0u);
  v.command.reset();  // "tts", which this machine does not have
  // PATH names a folder that is never created, so looking up the default command fails even where
  // a tts program is installed.
  test::ScopedEnv path("PATH", (h.home / "empty").string());
  EXPECT_EQ(piper_synthesize(v, "hi", out).error().rfind("could not run the speech engine (tts): ", 0), 0u);
}
