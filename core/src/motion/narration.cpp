/*
 * Speaks the narration lines of a project's scenes and ties the resulting WAV files to those
 * scenes. A request enters as JSON arguments, which are turned into a choice of scenes, and each
 * chosen line is spoken either by a voice installed on this machine or by the managed voice
 * service. Both routes share one clip cache in the project's state folder, keyed by text and
 * voice, and look there before making anything. The clip is then copied into the project's
 * narration folder, its length becomes the scene's duration, and the project is saved once after
 * the last scene.
 */
#include "motion/narration.hpp"

#include <stdlib.h>

#include <cmath>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/model_catalog.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "motion/audio_tools.hpp"
#include "motion/number_text.hpp"
#include "motion/project.hpp"
#include "motion/write_folder.hpp"
#include "net/client.hpp"
#include "platform/beneath.hpp"
#include "platform/exclusive_create.hpp"
#include "provider/endpoint.hpp"
#include "speech/engine.hpp"
#include "speech/siphash.hpp"
#include "speech/voices.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

// The clip cache's sub-folder of the state folder.
constexpr std::string_view kClipFolder = "voice";

// Only the last extension is swapped, so "ab.wav" becomes "ab.wav.partial" in the same folder. An
// unfinished clip therefore never has the name that cached_clip looks for.
stdfs::path partial_of(const stdfs::path& clip) {
  stdfs::path p = clip;
  p.replace_extension("wav.partial");
  return p;
}

// The cache is in the project's state folder: the finished clip takes its
// name beneath the project root, replacing whatever had it, never through
// a folder swapped for a link.
Status store_clip(const stdfs::path& root, const stdfs::path& partial, const stdfs::path& clip) {
  // Both paths are made relative by text alone, so `partial` and `clip` must be spelled with the
  // same `root` in front, as narration_clip_path builds them.
  const int err =
      platform::rename_beneath(root, partial.lexically_relative(root), clip.lexically_relative(root), true);
  if (err != 0) return make_error("could not store the clip: " + fs::os_error_text(err));
  return {};
}

// A scene id names its narration file: it must stay one plain name.
bool plain_file_name(std::string_view id) {
  // The id is placed between the narration folder and ".wav", so an id such as "../x" would climb
  // out of that folder. A NUL is refused because system calls end a path there.
  return !id.empty() && id != "." && id != ".." && id.find_first_of("/\\") == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// A clip of the cache is a file of its own: a link there (a repository can
// commit one) would have what it leads to copied into the project.
bool cached_clip(const stdfs::path& clip) {
  // symlink_status describes the link itself, not its target. A missing file or a failed look-up
  // also gives a type other than regular, so it counts as not cached and the clip is made anew.
  std::error_code ec;
  return stdfs::symlink_status(clip, ec).type() == stdfs::file_type::regular;
}

// A cached clip is returned before the engine is touched. Otherwise the engine writes to the
// partial name and only a successful run is renamed, so a run that fails halfway cannot be taken
// for a finished clip on the next call. Tokens are 0 on both paths.
Result<NarrationClip> speak_locally(const stdfs::path& root, std::string_view text, const speech::Voice& voice) {
  const stdfs::path clip = narration_clip_path(root, text, voice.id);
  if (cached_clip(clip)) return NarrationClip{clip, 0};
  if (auto ready = config::ensure_project_state_subdir(root, kClipFolder); !ready) return make_error(ready.error());
  const stdfs::path partial = partial_of(clip);
  // The engine writes where it is told, through a link left there too.
  (void)platform::remove_beneath(root, partial.lexically_relative(root));
  if (auto st = speech::piper_synthesize(voice, text, partial); !st) return make_error(st.error());
  if (auto st = store_clip(root, partial, clip); !st) return make_error(st.error());
  return NarrationClip{clip, 0};
}

// Prefers the string at error.message of a JSON answer. Any other shape, such as an HTML page or
// an error that is a plain string, falls back to the first 200 characters of the body, which keeps
// the failure message short.
std::string service_reason(std::string_view body) {
  const std::string text = utf8::decode_lossy(body);
  if (auto parsed = json::parse_value(text); parsed && parsed->is_object()) {
    const JsonValue& doc = parsed.value();
    const auto error = doc.find("error");
    if (error != doc.end() && error->is_object()) {
      const auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  return std::string(utf8::take_chars(text, 200));
}

// The cache is asked before the key is looked at, so a line already spoken in this voice works
// without an account and reports 0 tokens. Only audio fetched in this call is counted.
Result<NarrationClip> speak_managed(const stdfs::path& root, std::string_view text, const std::string& name,
                                    std::string_view key) {
  const stdfs::path clip = narration_clip_path(root, text, name);
  if (cached_clip(clip)) return NarrationClip{clip, 0};
  if (utf8::trim(key).empty()) {
    return make_error(
        "narration needs an Orvek account — run /login, or record the clips yourself and set each scene's `audio`.");
  }
  // A line break would end the authorization header early and let the rest of the key be read as
  // further header lines.
  if (key.find_first_of("\r\n") != std::string_view::npos) {
    return make_error("the stored access token holds a line break, so it is not sent — sign in again with /login");
  }
  // Trailing slashes are dropped so that the join below gives exactly one.
  std::string url = provider::resolve_api_base(config::kManagedBaseUrl);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/audio/speech";

  Json body = Json::object();
  body["format"] = "wav";
  body["input"] = std::string(text);
  body["voice"] = name;

  // The answer lands in a private file of our own, gone after the call.
  auto made = platform::make_private_temp_file("orvek-voice-");
  if (!made.ok()) return make_error("could not write the clip: " + made.error());
  const std::string download = made.value().string();

  net::Request request;
  request.url = url;
  request.method = "POST";
  request.headers = {{"authorization", "Bearer " + std::string(key)}, {"content-type", "application/json"}};
  request.body = json::compact(body);
  request.output_file = download;
  request.max_time = std::chrono::seconds(120);
  request.max_body_bytes = kMaxClipBytes;
  auto response = net::fetch(request);
  // The download is read and removed before the outcome is examined, so none of the error returns
  // below leaves it behind.
  auto bytes = fs::read_file(download);
  std::error_code ec;
  stdfs::remove(download, ec);
  if (!response) return make_error(response.error());
  if (response->ending == net::Ending::TooLarge) return make_error("the voice service sent more audio than a clip holds");
  if (!response->transferred()) {
    return make_error(provider::redact_managed_base("could not reach the voice service: " +
                                                    std::string(utf8::trim(utf8::decode_lossy(response->error)))));
  }
  // An unreadable download becomes an empty string: with status 200 it ends at the size check
  // below, with another status it gives a refusal without a reason. The output file receives error
  // answers too, which is why service_reason is given `audio`.
  const std::string audio = bytes ? std::move(bytes).value() : std::string();
  if (response->status != 200) {
    return make_error(provider::redact_managed_base("the voice service refused (" + std::to_string(response->status) +
                                                    "): " + service_reason(audio)));
  }
  if (audio.size() < 64) return make_error("the voice service returned no audio");
  // The cache folder is prepared only once audio has arrived, so a refused or failed request does
  // not create it.
  if (auto ready = config::ensure_project_state_subdir(root, kClipFolder); !ready) return make_error(ready.error());
  if (const int err = platform::write_file_beneath(root, partial_of(clip).lexically_relative(root), audio,
                                                   platform::LinkAtName::Replace);
      err != 0) {
    return make_error("could not write the clip: " + fs::os_error_text(err));
  }
  if (auto st = store_clip(root, partial_of(clip), clip); !st) return make_error(st.error());
  return NarrationClip{clip, narration_tokens(text)};
}

}  // namespace

// The name is a hash of text and voice, so an edited line or another voice leads to a different
// file and old clips need no invalidation. Callers must pass the text exactly as it will be
// spoken.
stdfs::path narration_clip_path(const stdfs::path& project_root, std::string_view text, std::string_view voice) {
  return config::project_state_dir(project_root) / kClipFolder / (speech::clip_hash_hex(text, {voice}) + ".wav");
}

// Charged by character rather than by byte: "hello" gives 5 * 50 = 250.
std::uint64_t narration_tokens(std::string_view text) { return 50 * utf8::char_count(text); }

// Trimming comes first, so " Hi " and "Hi" share one cached clip. A named voice is looked up among
// the installed ones before the managed ones, so an installed voice wins when both have the name.
// With no name given, the installed default is used, and the default managed voice only when there
// is none.
Result<NarrationClip> synthesize_voice(const stdfs::path& project_root, std::string_view text_in,
                                       std::string_view voice_in, std::string_view key) {
  const std::string_view text = utf8::trim(text_in);
  if (text.empty()) return make_error("there is nothing to say: the narration line is empty");
  // Looked at before any clip is made or paid for: one that cannot be kept
  // would be made again on every call.
  if (auto refused = config::state_dir_refusal(project_root, kClipFolder)) return make_error(std::move(*refused));
  const std::string voice(utf8::trim(voice_in));
  const speech::Registry registry = speech::load_voice_registry();
  // Exactly one of these two is set by the branches below: `managed` is filled only when `local`
  // stays empty.
  std::optional<speech::Voice> local;
  std::string managed;
  if (!voice.empty()) {
    local = speech::find_voice(registry, voice);
    if (!local) managed = voice;
  } else {
    local = speech::default_voice(registry);
    if (!local) managed = std::string(kDefaultManagedVoice);
  }
  if (local) return speak_locally(project_root, text, *local);
  // The default managed voice passes without a catalog look-up. Any other name must be in the
  // catalog, so a misspelt voice is answered with the installed ids instead of being sent to the
  // service.
  if (managed != kDefaultManagedVoice && !config::find_managed_voice(managed)) {
    std::string installed;
    for (const auto& v : registry.voices) installed += (installed.empty() ? "" : ", ") + v.id;
    if (installed.empty()) installed = "none installed yet — /voice add alba takes about a minute";
    return make_error("no voice called " + managed + ". On this machine: " + installed);
  }
  return speak_managed(project_root, text, managed, key);
}

// Project changes stay in memory until every chosen scene has succeeded. If the third of five
// fails, the first two WAV files are already placed but the project file is unchanged; the next
// call chooses those scenes again and finds their clips in the cache, at no tokens.
Result<std::vector<NarratedScene>> narrate_scene(const stdfs::path& root, std::string_view voice,
                                                 const std::optional<std::string>& only, bool replace,
                                                 std::string_view key) {
  auto loaded = load_motion_project(root);
  if (!loaded) return make_error(loaded.error());
  MotionProject project = std::move(loaded).value();
  auto find_scene = [&](const std::string& id) -> Scene* {
    for (auto& s : project.scenes) {
      if (s.id == id) return &s;
    }
    return nullptr;
  };
  if (only && !find_scene(*only)) return make_error("no scene '" + *only + "' in this project");
  std::vector<std::string> chosen;
  for (const auto& s : project.scenes) {
    if (only && s.id != *only) continue;
    if (!s.narration || utf8::trim(*s.narration).empty()) continue;
    // `replace` brings scenes with audio back in, but the clip cache still applies: an unchanged
    // line in the same voice is placed again, not made again.
    if (s.audio && !replace) continue;
    chosen.push_back(s.id);
  }
  std::vector<NarratedScene> rows;
  if (chosen.empty()) return rows;
  for (const auto& id : chosen) {
    // Checked before synthesis, so no clip is made or paid for that could not be placed.
    if (!plain_file_name(id)) return make_error("scene id '" + id + "' cannot name a file, so it is not narrated");
    const std::string line = *find_scene(id)->narration;
    auto clip = synthesize_voice(root, line, voice, key);
    if (!clip) return make_error(clip.error());
    const std::string audio = std::string(kNarrationFolder) + "/" + id + ".wav";
    if (auto folder = project_write_folder(root, kNarrationFolder); !folder) return make_error(folder.error());
    const stdfs::path dest = root / audio;
    // Replaced whole, never written through: a link of that name is not followed.
    // The clip is read beneath the root without following a link: a link
    // put in its place would copy whatever it leads to into the project.
    auto bytes = config::read_stored_file_beneath(root, clip->path.lexically_relative(root), config::kLargeRecordLimit);
    if (!bytes) return make_error("could not place the clip for " + id + ": " + bytes.error());
    // Two levels of failure: the outer result reports a read error, the inner optional is empty
    // when no file was there.
    if (!bytes.value()) return make_error("could not place the clip for " + id + ": the clip is gone");
    if (auto placed = place_project_bytes(root, audio, *bytes.value()); !placed) {
      return make_error("could not place the clip for " + id + ": " + placed.error());
    }
    const auto measured = probe_duration(dest);
    Scene* scene = find_scene(id);
    scene->audio = audio;
    // The duration is at least half a second and rounded to milliseconds: 0.2 becomes 0.5, and
    // 3.14159 becomes 3142 / 1000 = 3.142. When the length could not be measured the scene keeps
    // its old duration but still gets the new audio.
    if (measured) scene->duration = std::round(std::max(*measured, 0.5f) * 1000.0f) / 1000.0f;
    rows.push_back({id, audio, measured, clip->tokens});
  }
  if (auto st = save_motion_project(root, project); !st) return make_error("could not save the project: " + st.error());
  return rows;
}

// The key is handed out only when the active provider is the managed service, so a key for another
// provider is never sent to the voice service. An empty result leads speak_managed to ask for a
// login.
std::string managed_voice_key() {
  const config::Settings settings = config::load_settings();
  const config::ProviderSettings* active = config::active_provider_settings(settings);
  if (!active || !config::is_managed_base(active->base_url)) return {};
  return config::resolve_api_key(*active);
}

// Arguments of the wrong type are ignored rather than refused, and a blank scene counts as none
// given, which selects all scenes.
std::string narrate_motion_reply(const stdfs::path& root, const JsonValue& args_in, std::string_view key) {
  static const JsonValue kEmpty = JsonValue::object();
  const JsonValue& args = args_in.is_object() ? args_in : kEmpty;
  std::optional<std::string> scene;
  std::string voice;
  bool replace = false;
  if (const auto it = args.find("scene"); it != args.end() && it->is_string()) {
    const std::string_view trimmed = utf8::trim(it->get_ref<const std::string&>());
    if (!trimmed.empty()) scene = std::string(trimmed);
  }
  if (const auto it = args.find("voice"); it != args.end() && it->is_string()) {
    voice = std::string(utf8::trim(it->get_ref<const std::string&>()));
  }
  if (const auto it = args.find("replace"); it != args.end() && it->is_boolean()) replace = it->get<bool>();

  auto rows = narrate_scene(root, voice, scene, replace, key);
  if (!rows) return "error: " + rows.error();
  if (rows->empty()) {
    return "No scene needed narrating: either none has a `narration` line, or they all have audio already (pass "
           "replace=true to re-speak them).";
  }
  std::string out = "Narrated " + std::to_string(rows->size()) + " scene(s):\n";
  float seconds = 0;
  std::uint64_t tokens = 0;
  for (const auto& r : *rows) {
    out += "  " + r.scene + " → " + r.audio + " (" + (r.duration ? fixed(*r.duration, 1) + "s" : "?") + ")\n";
    // A clip of unknown length is listed as "?" and adds nothing, so the total covers the measured
    // clips only.
    if (r.duration) seconds += *r.duration;
    tokens += r.tokens;
  }
  out += tokens > 0 ? fixed(seconds, 1) + "s of speech, " + std::to_string(tokens) + " tokens.\n"
                    : fixed(seconds, 1) + "s of speech, made on this machine — no tokens.\n";
  out += "Scene durations now match the clips — run caption_motion to realign captions.";
  return out;
}

}  // namespace orvek::motion
