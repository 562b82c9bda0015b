// Scene narration with a local voice (stub engine, real espeak-ng audio, real
// ffprobe) and with the managed voice service (the loopback server), and the
// captions that follow the narrated timing.
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "motion/captions.hpp"
#include "motion/motion_tools.hpp"
#include "motion/narration.hpp"
#include "motion/project.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "speech/voices.hpp"
#include "support/model_server.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;
namespace stdfs = std::filesystem;

namespace {

// Tests that really speak are skipped without these programs; those that only expect refusals or
// use the loopback server run anywhere.
bool have_audio_tools() { return platform::program_exists("espeak-ng") && platform::program_exists("ffprobe"); }

// The 4 seconds are a starting value that narration is expected to replace with the clip's length,
// and a scene left alone keeps it.
Scene scene(std::string id, std::optional<std::string> narration, std::optional<std::string> audio = std::nullopt) {
  Scene s;
  s.id = std::move(id);
  s.duration = 4;
  s.narration = std::move(narration);
  s.audio = std::move(audio);
  return s;
}

void make_project(const test::TempDir& dir, std::vector<Scene> scenes) {
  ASSERT_EQ(motion_new_tool(dir.path(), {{"title", "T"}, {"type", "social-short"}, {"format", "square"}}).substr(0, 7),
            "Created");
  // The scaffolded project is loaded and only its scenes are swapped, so its other settings stay
  // as motion_new wrote them.
  auto p = load_motion_project(dir.path());
  ASSERT_TRUE(p);
  p->scenes = std::move(scenes);
  ASSERT_TRUE(save_motion_project(dir.path(), *p));
}

// Member order matters: env takes its value from home, so home must be declared first. Destruction
// runs the other way, so env goes before the folder it points to. Keep the object alive for as
// long as the test speaks.
struct LocalVoice {
  test::TempDir home;
  test::ScopedEnv env{"ORVEK_VOICE_HOME", home.path().string()};
  LocalVoice() {
    test::install_stub_engine(home.path());
    home.write("voices/alba.onnx", "model");
    speech::Voice v;
    v.id = "alba";
    v.engine = "piper";
    v.label = "Alba";
    v.model = (home / "voices/alba.onnx").string();
    // Members are set up before the constructor body runs, so the registry is saved with
    // ORVEK_VOICE_HOME already pointing at the temporary folder. The registry's second field stays
    // empty, and narration that names no voice still uses alba, its only entry.
    EXPECT_TRUE(speech::save_voice_registry({{v}, std::nullopt}));
  }
};

std::string wav_bytes() {
  // Only the RIFF mark and the length of 200 bytes matter here; the rest is zeros and not playable
  // sound. A reply as short as "tiny" is refused as no audio.
  std::string wav = "RIFF";
  wav.resize(200, '\0');
  return wav;
}

}  // namespace

TEST(Narration, LocalVoiceNarratesCachesAndRetimes) {
  if (!have_audio_tools()) GTEST_SKIP() << "espeak-ng and ffprobe are needed";
  LocalVoice voice;
  test::TempDir dir;
  // Only intro and outro should be spoken: quiet has no narration line, and done already has its
  // audio.
  make_project(dir, {scene("intro", "Welcome to the show."), scene("quiet", std::nullopt),
                     scene("done", "Recorded already.", "assets/audio/mine.wav"), scene("outro", " Bye \n now. ")});
  // The recording shares the scene's name but lies one folder above the narrated clips, so
  // narrating intro must leave it as it is.
  dir.write("assets/audio/intro.wav", "the user's own recording");

  const std::string reply = narrate_motion_tool(dir.path(), JsonValue::object());
  ASSERT_EQ(reply.rfind("Narrated 2 scene(s):\n  intro → assets/audio/narration/intro.wav (", 0), 0u) << reply;
  EXPECT_NE(reply.find("\n  outro → assets/audio/narration/outro.wav ("), std::string::npos) << reply;
  EXPECT_NE(reply.find("s of speech, made on this machine — no tokens.\nScene durations now match the clips — run "
                       "caption_motion to realign captions."),
            std::string::npos)
      << reply;
  EXPECT_EQ(dir.read("assets/audio/intro.wav"), "the user's own recording");
  EXPECT_EQ(dir.read("assets/audio/narration/intro.wav").substr(0, 4), "RIFF");
  // The engine received the line with its outer space removed and its inner run of whitespace,
  // line break included, folded to one space. It is the outro's text because that scene is spoken
  // last.
  EXPECT_EQ(fs::read_file(voice.home / "engine/last-stdin").value(), "Bye now.");

  auto p = load_motion_project(dir.path());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scenes[0].audio, "assets/audio/narration/intro.wav");
  // The real length depends on espeak-ng, so the test asks only that the starting 4 seconds were
  // replaced and that the scene lasts at least half a second.
  EXPECT_NE(p->scenes[0].duration, 4.0f);
  EXPECT_GE(p->scenes[0].duration, 0.5f);
  EXPECT_EQ(p->scenes[2].audio, "assets/audio/mine.wav");
  EXPECT_EQ(p->scenes[2].duration, 4.0f);
  // A clip is also kept under a path derived from its text and voice, apart from the copy named
  // after the scene. That is what lets the same line be spoken again without the engine.
  EXPECT_TRUE(stdfs::exists(narration_clip_path(dir.path(), "Welcome to the show.", "alba")));
  // One engine call for each narrated scene. The count must still be 2 after the repeat below,
  // which shows that the cache answered.
  EXPECT_EQ(test::stub_calls(voice.home.path()), 2);

  // Re-speaking comes from the clip cache; lines differing only at their ends share it.
  const std::string again = narrate_motion_tool(dir.path(), {{"scene", " intro "}, {"replace", true}});
  EXPECT_EQ(again.rfind("Narrated 1 scene(s):", 0), 0u) << again;
  EXPECT_EQ(test::stub_calls(voice.home.path()), 2);
  // The string "true" is not taken for the boolean, so scenes that already have audio are left
  // alone.
  EXPECT_EQ(narrate_motion_tool(dir.path(), {{"replace", "true"}}),
            "No scene needed narrating: either none has a `narration` line, or they all have audio already (pass "
            "replace=true to re-speak them).");

  // Captions follow the narrated scene lengths.
  ASSERT_EQ(caption_motion_tool(dir.path(), JsonValue::object()).substr(0, 11), "Generated 3");
  // Three cues were generated because three of the four scenes have a narration line, the already
  // recorded one included. The first scene starts at zero, so its cue ends at the scene's own
  // duration.
  const CaptionTrack track = load_captions(dir.path());
  EXPECT_EQ(track.cues[0].end, p->scenes[0].duration);
  EXPECT_NE(dir.read("captions/captions.srt").find("Welcome to the show."), std::string::npos);
}

// Each call here is turned down before any speech is made, so the test needs neither espeak-ng nor
// ffprobe.
TEST(Narration, RefusalsAndUnknownVoices) {
  LocalVoice voice;
  test::TempDir dir;
  // The arguments are a number instead of an object and the folder holds no project yet, so only
  // the error prefix is checked.
  EXPECT_EQ(narrate_motion_tool(dir.path(), 7).rfind("error: ", 0), 0u);
  make_project(dir, {scene("a", "Hello."), scene("../b", "Escape.")});
  // The name is trimmed before the lookup, as the message shows: 'zed' without its spaces.
  EXPECT_EQ(narrate_motion_tool(dir.path(), {{"scene", "  zed "}}), "error: no scene 'zed' in this project");
  EXPECT_EQ(narrate_motion_tool(dir.path(), {{"voice", "Zed"}}),
            "error: no voice called Zed. On this machine: alba");
  // The clip is named after the scene id, so an id with a path in it is refused instead of being
  // turned into a file name.
  EXPECT_EQ(narrate_motion_tool(dir.path(), {{"scene", "../b"}}),
            "error: scene id '../b' cannot name a file, so it is not narrated");
  EXPECT_FALSE(stdfs::exists(dir / "assets/b.wav"));
  auto empty = synthesize_voice(dir.path(), " \n ", "", "");
  EXPECT_EQ(empty.error(), "there is nothing to say: the narration line is empty");
  // The count goes by characters, not bytes, at 50 tokens each: "héllo" has 5 characters in 6
  // UTF-8 bytes and costs 250, not 300.
  EXPECT_EQ(narration_tokens("héllo"), 250u);
}

TEST(Narration, ManagedVoiceServiceSpeaksWhenNoLocalVoiceIs) {
  test::TempDir home;
  // An empty voice folder hides voices installed on the machine running the test, which would
  // otherwise be used instead of the service.
  test::ScopedEnv voice_home("ORVEK_VOICE_HOME", home.path().string());
  test::ModelServer server;
  // The base address ends in a slash, yet the request must still arrive at /v1/audio/speech.
  test::ScopedEnv base("ORVEK_API_BASE", server.base_url() + "/v1/");
  test::TempDir dir;

  // A token of only spaces counts as no token.
  EXPECT_EQ(synthesize_voice(dir.path(), "Hello there.", "", " ").error(),
            "narration needs an Orvek account — run /login, or record the clips yourself and set each scene's "
            "`audio`.");
  // A line break would end the Authorization header early and turn the rest of the token into a
  // header of its own, so the call stops before sending.
  EXPECT_EQ(synthesize_voice(dir.path(), "Hello there.", "", "tok\r\nx-evil: 1").error(),
            "the stored access token holds a line break, so it is not sent — sign in again with /login");
  // A voice name that is not known is refused locally, even with a usable token, and is not passed
  // on to the service.
  EXPECT_EQ(synthesize_voice(dir.path(), "Hi", "nobody", "tok").error(),
            "no voice called nobody. On this machine: none installed yet — /voice add alba takes about a minute");

  server.push_reply("/v1/audio/speech", 200, wav_bytes());
  auto clip = synthesize_voice(dir.path(), "  Hello there.  ", "", "tok-123");
  ASSERT_TRUE(clip) << clip.error();
  // The text is trimmed first, so "Hello there." has 12 characters, and 12 × 50 is 600.
  EXPECT_EQ(clip->tokens, 600u);
  EXPECT_EQ(clip->path, narration_clip_path(dir.path(), "Hello there.", "orvek-voice-folum"));
  EXPECT_EQ(fs::read_file(clip->path).value(), wav_bytes());
  const auto requests = server.requests();
  // Exactly one request also proves that the three refusals above never reached the server.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok-123");
  // The body is compared as exact text, so the order of its keys matters as well as their values.
  EXPECT_EQ(requests[0].body, R"({"format":"wav","input":"Hello there.","voice":"orvek-voice-folum"})");
  // Cached: no key needed, no request made.
  auto cached = synthesize_voice(dir.path(), "Hello there.", "", "");
  ASSERT_TRUE(cached);
  // A cached clip costs nothing, and the request count below stays at 1.
  EXPECT_EQ(cached->tokens, 0u);
  EXPECT_EQ(server.requests().size(), 1u);

  // A line not spoken before is used so that the cache cannot answer. The service's own message is
  // taken out of the JSON error and shown after the status.
  server.push_reply("/v1/audio/speech", 401, R"({"error":{"message":"token expired"}})");
  EXPECT_EQ(synthesize_voice(dir.path(), "Other.", "", "tok").error(), "the voice service refused (401): token expired");
  server.push_reply("/v1/audio/speech", 200, "tiny");
  EXPECT_EQ(synthesize_voice(dir.path(), "Other.", "", "tok").error(), "the voice service returned no audio");
  // Neither failure may leave a file under the clip's path, since the next call would take it for
  // a cached clip.
  EXPECT_FALSE(stdfs::exists(narration_clip_path(dir.path(), "Other.", "orvek-voice-folum")));
}

// A repository can commit files of the clip cache as links: a clip that is a
// link is not taken for a cached clip (its target would be copied into the
// project), and a partial clip that is a link does not take the audio to
// where it leads.
TEST(Narration, LinksInTheClipCacheAreNeitherUsedNorWrittenThrough) {
  test::TempDir outside;
  const stdfs::path secret = outside.write("secret.txt", "the user's own\n");
  const stdfs::path profile = outside.write("profile", "export PATH\n");
  test::TempDir home;
  test::ScopedEnv voice_home("ORVEK_VOICE_HOME", home.path().string());
  test::ModelServer server;
  test::ScopedEnv base("ORVEK_API_BASE", server.base_url() + "/v1/");
  test::TempDir dir;
  const stdfs::path managed = narration_clip_path(dir.path(), "Hello there.", "orvek-voice-folum");
  stdfs::create_directories(managed.parent_path());
  // The link stands exactly where the managed clip will be looked up, so following it would return
  // the secret's text as audio.
  stdfs::create_symlink(secret, managed);

  server.push_reply("/v1/audio/speech", 200, wav_bytes());
  auto clip = synthesize_voice(dir.path(), "Hello there.", "", "tok");
  ASSERT_TRUE(clip) << clip.error();
  // One request shows that the link did not count as a cached clip.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(stdfs::is_symlink(clip->path));
  EXPECT_EQ(fs::read_file(clip->path).value(), wav_bytes());
  EXPECT_TRUE(fs::read_file(secret).value() == "the user's own\n") << "the clip went through the link";

  // The managed half has already been checked at this point; skipping leaves out only the local
  // half.
  if (!have_audio_tools()) GTEST_SKIP() << "espeak-ng and ffprobe are needed for a local voice";
  LocalVoice voice;
  const stdfs::path local = narration_clip_path(dir.path(), "Good morning.", "alba");
  stdfs::path partial = local;
  // The partial name is the clip's own with .partial added, so a clip ending in .wav is first
  // written as .wav.partial. If that naming changes, the planted link no longer lies in the way
  // and the test proves nothing.
  partial.replace_extension("wav.partial");
  stdfs::create_symlink(profile, partial);
  // The token is empty, so the audio can only come from the local voice.
  auto spoken = synthesize_voice(dir.path(), "Good morning.", "alba", "");
  ASSERT_TRUE(spoken) << spoken.error();
  EXPECT_EQ(fs::read_file(spoken->path).value().substr(0, 4), "RIFF");
  EXPECT_TRUE(fs::read_file(profile).value() == "export PATH\n") << "the audio went through the link";
}

// The spoken clip is placed in the project: never through a linked
// narration folder, and a link under the clip's own name is replaced, not
// written through.
TEST(Narration, ClipsArePlacedOnlyInsideTheProject) {
  if (!have_audio_tools()) GTEST_SKIP() << "espeak-ng and ffprobe are needed";
  LocalVoice voice;
  test::TempDir outside;
  const stdfs::path victim = outside.write("victim.wav", "outside bytes");
  {
    // The linked folder gets a project of its own, so the second half starts without the link.
    test::TempDir dir;
    make_project(dir, {scene("intro", "Welcome to the show.")});
    stdfs::create_directory_symlink(outside.path(), dir / "assets/audio/narration");
    EXPECT_EQ(narrate_motion_tool(dir.path(), JsonValue::object()),
              "error: assets/audio/narration/ leads outside the project through a link, which is not followed: "
              "Motion writes only into folders inside the project; replace the link with a folder");
    // The outside folder still holds only victim.wav; a second entry would be a clip written
    // through the link.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(outside.path()), stdfs::directory_iterator()), 1);
  }
  test::TempDir dir;
  make_project(dir, {scene("intro", "Welcome to the show.")});
  // This time the folder is real and only the file inside it is a link, so the narration must
  // succeed and put a regular file in the link's place.
  stdfs::create_directories(dir / "assets/audio/narration");
  stdfs::create_symlink(victim, dir / "assets/audio/narration/intro.wav");
  const std::string reply = narrate_motion_tool(dir.path(), JsonValue::object());
  EXPECT_EQ(reply.rfind("Narrated 1 scene(s):", 0), 0u) << reply;
  EXPECT_FALSE(stdfs::is_symlink(dir / "assets/audio/narration/intro.wav"));
  EXPECT_EQ(dir.read("assets/audio/narration/intro.wav").substr(0, 4), "RIFF");
  EXPECT_TRUE(fs::read_file(victim).value() == "outside bytes") << "the clip went through the link";
}

TEST(Narration, OnlyTheManagedEntrysOwnTokenIsSentToTheVoiceService) {
  test::TempDir cfg;
  // Settings are read from a temporary folder and the key variable is cleared, so the account of
  // whoever runs the test cannot affect the result.
  test::ScopedEnv xdg("XDG_CONFIG_HOME", cfg.path().string());
  test::ScopedEnv key_env("ORVEK_API_KEY", nullptr);
  const auto settings_file = cfg / "orvek-ziru" / "settings.toml";
  config::Settings settings;
  config::ProviderSettings other;
  other.kind = config::ProviderKind::OpenAi;
  other.base_url = "https://api.example.com/v1";
  other.api_key = "sk-third-party-secret";
  settings.providers["other"] = other;
  settings.active_provider = "other";
  ASSERT_TRUE(config::write_settings_file(settings_file, settings));
  // With only another provider configured and active, the answer is an empty key, not that
  // provider's key.
  EXPECT_EQ(managed_voice_key(), "");

  config::ProviderSettings managed;
  managed.base_url = config::kManagedBaseUrl;
  managed.api_key = std::string(config::kAccessTokenPrefix) + std::string(30, 'A');
  settings.providers["orvek"] = managed;
  // Both providers stay in the file, so the key has to be picked from the managed entry and not
  // from whichever entry happens to have one.
  settings.active_provider = "orvek";
  ASSERT_TRUE(config::write_settings_file(settings_file, settings));
  const std::string key = managed_voice_key();
  EXPECT_NE(key, "sk-third-party-secret");
  EXPECT_EQ(key, managed.api_key);
}
