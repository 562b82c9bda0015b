// The voice registry (voices.json), its lookups and the console's changes to
// it; the clip hash against Python's own SipHash-1-3.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/fs.hpp"
#include "platform/process.hpp"
#include "speech/siphash.hpp"
#include "speech/voices.hpp"
#include "support/python.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::speech;
namespace stdfs = std::filesystem;

namespace {

// Fills in a complete piper voice for the registry tests, leaving command and speaker unset so
// that a save writes them as null. The label is derived from the id, so a lookup can show which of
// several similar entries it picked: the ids alba and Alba give "Label alba" and "Label Alba". The
// date in added is fixed, so a test that changes it can tell a replaced entry from the first one.
Voice piper_voice(std::string id, std::string model = "/m.onnx") {
  Voice v;
  v.id = std::move(id);
  v.engine = "piper";
  v.label = "Label " + v.id;
  v.language = "English";
  v.locale = "en-GB";
  v.model = std::move(model);
  v.licence = "CC0";
  v.added = "2026-01-02 03:04:05";
  return v;
}

// The object is left without its closing brace, so a case can append members such as a speaker or
// a second id and then close it. Used without additions it still needs the brace from the case.
constexpr const char* kVoice =
    R"({"id":"alba","engine":"piper","label":"Alba","language":"English","locale":"en-GB","model":"/m","licence":"CC0")";

}  // namespace

// The input lengths sit around the eight-byte block of SipHash: 7 bytes leave only a tail, 8 fill
// one block exactly, and 21 make two blocks and a tail of 5. The three-byte input has an explicit
// length because its zero byte would otherwise end the string early.
TEST(ClipHash, MatchesPythonsSipHash13) {
  // Python hashes bytes with SipHash-1-3; PYTHONHASHSEED=0 makes its key zero.
  // (Python answers 0 for empty bytes without hashing them.)
  const std::string inputs[] = {"a", "1234567", "12345678", "hello world, sixteen+", std::string("\xff\x00\x01", 3),
                                "Ünïcode text that runs past a few blocks of eight bytes"};
  // The bytes travel to Python as hex because a command-line argument cannot carry a zero byte.
  // The input ff 00 01 is passed as "ff0001".
  for (const auto& input : inputs) {
    std::string hex;
    // The unsigned type matters for bytes from 0x80 up: as a negative char, 0xff would shift to a
    // negative index into the digits.
    for (unsigned char c : input) {
      const char* digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    platform::SpawnOptions o;
    o.program = test::python3();
    o.args = {"-c", "import sys; print(hash(bytes.fromhex(sys.argv[1])))", hex};
    o.env = {{"PYTHONHASHSEED", "0"}};
    auto ran = platform::run(o);
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_EQ(ran->exit_code, 0) << ran->err;
    // Python prints its hash as a signed 64-bit number, so a result with the top bit set has to be
    // compared as a negative one.
    auto ours = static_cast<std::int64_t>(siphash13(input));
    if (ours == -1) ours = -2;  // Python keeps -1 for errors
    EXPECT_EQ(std::to_string(ours) + "\n", ran->out) << hex;
  }
  // Sixteen hex digits hold the whole 64-bit hash at four bits each.
  EXPECT_EQ(clip_hash_hex("hi", {"alba"}).size(), 16u);
  // The extra parts count as well as the text: the same voice with another model file must not be
  // given the old clip.
  EXPECT_NE(clip_hash_hex("hi", {"alba", "/a.onnx"}), clip_hash_hex("hi", {"alba", "/b.onnx"}));
  EXPECT_NE(clip_hash_hex("hi", {"alba"}), clip_hash_hex("hi ", {"alba"}));
}

// Each text is parsed without touching the disk. One bad member refuses the whole registry, not
// just its voice: a missing licence, a numeric speaker, a null added, a repeated key, text after
// the object or a byte that is not UTF-8. Null is accepted for command, speaker and default, and
// unknown members are ignored.
TEST(VoiceRegistry, ReadingRules) {
  struct Case {
    std::string text;
    int voices;  // -1: the file counts as absent
    std::optional<std::string> default_id;
  };
  // A std::string is needed here, since the raw literals in the cases cannot be joined to a plain
  // character pointer with a plus sign.
  const std::string v = kVoice;
  const std::vector<Case> cases = {
      {R"({"voices":[]})", 0, std::nullopt},
      {R"({})", 0, std::nullopt},
      {R"({"voices":[)" + v + R"(}],"default":"alba","extra":1})", 1, "alba"},
      {R"({"voices":[)" + v + R"(,"added":"x","command":null,"speaker":null,"other":[1]}],"default":null})", 1,
       std::nullopt},
      {R"({"voices":[{"id":"a","engine":"piper","label":"A","language":"E","locale":"","model":"/m"}]})", -1, {}},
      {R"({"voices":[)" + v + R"(,"speaker":5}]})", -1, {}},
      {R"({"voices":[)" + v + R"(,"added":null}]})", -1, {}},
      {R"({"voices":[)" + v + R"(,"id":"again"}]})", -1, {}},
      {R"({"voices":{}})", -1, {}},
      {R"({"voices":[],"default":3})", -1, {}},
      {R"({"voices":[]} trailing)", -1, {}},
      {"{\"voices\":[],\"default\":\"\xff\"}", -1, {}},
      {"", -1, {}},
  };
  for (const auto& c : cases) {
    const auto r = parse_registry(c.text);
    // A refused text has no registry to look into, so the remaining checks are skipped for it.
    if (c.voices < 0) {
      EXPECT_FALSE(r) << c.text;
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(r->voices.size(), static_cast<std::size_t>(c.voices)) << c.text;
    EXPECT_EQ(r->default_id, c.default_id) << c.text;
    if (!r->voices.empty()) {
      // A voice without an added member is still read, with an empty date. This ties the two
      // together: the date is empty exactly when the text does not mention the member.
      EXPECT_EQ(r->voices[0].added.empty(), c.text.find("\"added\"") == std::string::npos);
    }
  }
}

// The name asked for is trimmed and lower-cased, while a stored id is only lower-cased. So "  ALBA
// " becomes "alba" and matches both of the first two entries, and the stored " cori" keeps its
// blank and matches nothing.
TEST(VoiceRegistry, LookupsAndTheDefaultRule) {
  Registry two{{piper_voice("alba"), piper_voice("Alba"), piper_voice(" cori")}, std::nullopt};
  EXPECT_EQ(find_voice(two, "  ALBA ")->label, "Label alba");  // first in file order
  EXPECT_FALSE(find_voice(two, "cori"));                        // a stored leading blank is never found
  EXPECT_FALSE(find_voice(two, "nobody"));
  EXPECT_FALSE(default_voice(two));  // several and no default
  two.default_id = "ALBA ";
  EXPECT_EQ(default_voice(two)->id, "alba");
  // A default that names no installed voice gives no voice at all, rather than falling back to the
  // first entry.
  two.default_id = "gone";
  EXPECT_FALSE(default_voice(two));
  // With exactly one voice installed, that voice serves as the default even though none was
  // chosen.
  EXPECT_EQ(default_voice(Registry{{piper_voice("solo")}, std::nullopt})->id, "solo");
  EXPECT_FALSE(default_voice(Registry{}));
  // Lower-casing only ASCII letters would leave these capitals as they are, and the lookup would
  // miss.
  Registry greek{{piper_voice("ΑΛΦΑ")}, std::nullopt};
  EXPECT_TRUE(find_voice(greek, "αλφα"));  // full Unicode lower-casing
}

TEST(VoiceRegistry, SaveWritesTheFileAndChangesRoundTrip) {
  test::TempDir home;
  // Neither of the two folders exists yet, so the first save has to create both.
  test::ScopedEnv env("ORVEK_VOICE_HOME", (home / "nested/voice").string());
  EXPECT_EQ(voice_home(), home / "nested/voice");
  EXPECT_EQ(piper_exe_path(), home / "nested/voice/engine/piper");
  EXPECT_EQ(load_voice_registry(), Registry{});

  ASSERT_TRUE(save_voice_registry(Registry{}));
  // The exact bytes are fixed here: two-space indent, an explicit null default and no newline at
  // the end.
  EXPECT_EQ(home.read("nested/voice/voices.json"), "{\n  \"voices\": [],\n  \"default\": null\n}");

  Registry r;
  upsert_voice(r, piper_voice("alba"));
  upsert_voice(r, piper_voice("cori"));
  // The list goes from alba, cori to cori, alba: the old entry is dropped and the new one
  // appended, which is why index 1 is checked for the new date.
  Voice again = piper_voice("alba");
  again.added = "2026-02-02 00:00:00";
  upsert_voice(r, again);  // reinstalled: one entry, now last
  ASSERT_EQ(r.voices.size(), 2u);
  EXPECT_EQ(r.voices[1].added, "2026-02-02 00:00:00");
  r.default_id = "alba";
  ASSERT_TRUE(save_voice_registry(r));
  EXPECT_EQ(load_voice_registry(), r);
  const std::string text = home.read("nested/voice/voices.json");
  // The January date can only be cori's, as alba's was replaced. Unset optional members are
  // written as null instead of being left out.
  EXPECT_NE(text.find("\"added\": \"2026-01-02 03:04:05\",\n      \"command\": null,\n      \"speaker\": null\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');

  // use, remove: case-insensitive names; removing the default clears it.
  EXPECT_EQ(use_voice("CORI")->id, "cori");
  EXPECT_EQ(load_voice_registry().default_id, "cori");
  EXPECT_EQ(use_voice("Nobody").error(), "no voice called Nobody is installed — try /voice add Nobody");
  home.write("nested/voice/voices/alba.onnx", "model");
  home.write("nested/voice/voices/alba.onnx.json", "{}");
  home.write("mine.onnx", "the user's own file");
  // The order in the file is now cori, alba. Alba gets a model inside the voice folder and cori
  // one outside it, so the two removals below take different paths.
  Registry files = load_voice_registry();
  files.voices[1].model = (home / "nested/voice/voices/alba.onnx").string();
  files.voices[0].model = (home / "mine.onnx").string();
  ASSERT_TRUE(save_voice_registry(files));
  EXPECT_EQ(remove_voice("ALBA").value(), "Label alba");
  EXPECT_FALSE(stdfs::exists(home / "nested/voice/voices/alba.onnx"));
  EXPECT_FALSE(stdfs::exists(home / "nested/voice/voices/alba.onnx.json"));
  // Removing alba leaves the default alone because use_voice had already moved it to cori.
  EXPECT_EQ(load_voice_registry().default_id, "cori");
  EXPECT_EQ(remove_voice("cori").value(), "Label cori");
  EXPECT_EQ(home.read("mine.onnx"), "the user's own file");  // outside the voice folder: kept
  EXPECT_EQ(load_voice_registry(), Registry{});
  EXPECT_EQ(remove_voice("cori").error(), "no voice called cori is installed");
}

TEST(VoiceRegistry, AnUnreadableFileIsMovedAsideBeforeASave) {
  test::TempDir home;
  test::ScopedEnv env("ORVEK_VOICE_HOME", home.path().string());
  home.write("voices.json", "{ broken");
  (void)fs::take_moved_aside();
  // The save must not overwrite text it could not parse, since that may be the only copy of the
  // user's voices. The list of moved files was emptied just before, so the one entry below comes
  // from this save.
  ASSERT_TRUE(save_voice_registry(Registry{{piper_voice("alba")}, "alba"}));
  const auto moved = fs::take_moved_aside();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(home.read(moved[0].kept_as.filename().string()), "{ broken");
  EXPECT_EQ(load_voice_registry().voices.size(), 1u);
  // A readable file is simply replaced.
  ASSERT_TRUE(save_voice_registry(Registry{}));
  EXPECT_TRUE(fs::take_moved_aside().empty());
  struct stat st {};
  ASSERT_EQ(::stat((home / "voices.json").c_str(), &st), 0);
}

TEST(CoquiVoices, RegistrationAndLicenceNotes) {
  test::TempDir home;
  test::TempDir bin;
  test::ScopedEnv env("ORVEK_VOICE_HOME", home.path().string());
  EXPECT_EQ(register_coqui_voice("  ", std::nullopt).error(), "name the Coqui model, e.g. tts_models/en/ljspeech/vits");
  {
    test::ScopedEnv path("PATH", bin.path().string());
    EXPECT_EQ(register_coqui_voice("tts_models/en/ljspeech/vits", std::nullopt).error(),
              "tts is not on the PATH. Install Coqui TTS (pip install coqui-tts, plus torch and espeak-ng), or pass "
              "the full path to its tts command.");
  }
  bin.write("tts", "#!/bin/sh\nexit 0\n");
  ::chmod((bin / "tts").c_str(), 0755);
  const std::string path = bin.path().string() + ":" + std::getenv("PATH");
  test::ScopedEnv with_tts("PATH", path);
  EXPECT_EQ(register_coqui_voice("m", std::string_view("/no/sample.wav")).error(), "no voice sample at /no/sample.wav");
  // None of the refusals above may leave a registry behind; the checks come before the save.
  EXPECT_FALSE(stdfs::exists(home / "voices.json"));

  // The blanks around the name are dropped and the id is the part after the last slash.
  auto xtts = register_coqui_voice(" tts_models/multilingual/multi-dataset/xtts_v2 ", std::nullopt);
  ASSERT_TRUE(xtts) << xtts.error();
  EXPECT_EQ(xtts->id, "xtts_v2");
  EXPECT_EQ(xtts->language, "Coqui · tts_models/multilingual/multi-dataset/xtts_v2");
  EXPECT_EQ(xtts->licence, coqui_licence_note("XTTS").value());
  EXPECT_EQ(xtts->command, "tts");
  // The first voice registered becomes the default because there was none. The second one, below,
  // does not take it over.
  EXPECT_EQ(load_voice_registry().default_id, "xtts_v2");
  auto other = register_coqui_voice("Some.Model", std::nullopt);
  ASSERT_TRUE(other);
  // The id is lower-cased and the dot becomes a dash, whereas the underscore in xtts_v2 was kept.
  EXPECT_EQ(other->id, "some-model");
  EXPECT_EQ(other->licence, "see the model's own terms");
  EXPECT_EQ(load_voice_registry().default_id, "xtts_v2");
  // The note is found by a part of the name in either letter case, with or without the underscore
  // in your_tts.
  for (const char* m : {"a/YOUR_TTS", "yourtts", "xtts"}) EXPECT_TRUE(coqui_licence_note(m)) << m;
  EXPECT_FALSE(coqui_licence_note("tts_models/en/ljspeech/vits"));
  // Removing a Coqui voice deletes no file of its own.
  EXPECT_EQ(remove_voice("some-model").value(), "some-model");
}
