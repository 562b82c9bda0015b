/*
 * Brings the user's own audio into a video project and sets it on scenes or as the music bed. The
 * three tools that answer a call load the project, change it in memory, save it and return one
 * text, which starts with "error: " on failure. A clip passes `audio_to_import` before it is used:
 * the read rule first, then existence, then ffprobe. Clips from outside are copied to assets/audio
 * by `copy_in`, and the project stores their paths relative to its root.
 */
#include "motion/audio_tools.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "motion/number_text.hpp"
#include "motion/write_folder.hpp"
#include "platform/beneath.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

// Lower case and without the dot, since `list_recordings` lowers an extension before comparing.
// This is a cheap first filter on names; whether a file really holds sound is settled by
// `audio_to_import`.
constexpr const char* kAudioExtensions[] = {"wav", "mp3", "m4a", "aac", "ogg", "opus", "flac", "webm"};
// Both sides of a name comparison go through this, so " Intro" and "intro" count as the same.
std::string key_of(std::string_view text) { return utf8::to_lower(utf8::trim(text)); }

std::string forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// A relative path of the project, with "\" read as a separator; none when it
// would lead outside the project folder.
std::optional<std::string> inside_project(const std::string& relative) {
  // Normalising folds inner ".." parts, so in a relative path they can remain only at the front:
  // "a/../b.wav" becomes "b.wav", "a/../../b.wav" becomes "../b.wav". That is why looking at the
  // first part is enough below. The check works on the text alone and does not resolve links.
  const stdfs::path normal = stdfs::path(forward_slashes(relative)).lexically_normal();
  if (normal.empty() || normal.is_absolute()) return std::nullopt;
  const auto first = normal.begin();
  if (first != normal.end() && *first == "..") return std::nullopt;
  return normal.generic_string();
}

// A text that becomes part of a file name must stay one name.
bool usable_in_file_name(const std::string& text) {
  // "." and ".." name folders, either slash would split the name into parts, and a zero byte would
  // end it early in a system call.
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\\') == std::string::npos && text.find('\0') == std::string::npos;
}

// Points into `project.scenes`, so the result holds only while that list is neither resized nor
// moved. With duplicate ids the first scene wins; null when none has the id.
Scene* find_scene(MotionProject& project, const std::string& id) {
  for (auto& s : project.scenes) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// A missing, non-string or blank argument comes back as the same empty text, so callers have one
// case to test.
std::string trimmed_string(const JsonValue& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  return std::string(utf8::trim(it->get<std::string>()));
}

// Only a JSON true or false counts; the text "true" or the number 1 gives the fallback.
bool bool_arg(const JsonValue& args, const char* key, bool fallback) {
  if (!args.is_object()) return fallback;
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

// The name goes into the project's JSON and the replies, so bytes that are not UTF-8 are decoded
// lossily here. A path ending in a separator has an empty file name and takes the fallback.
std::string file_name_text(const stdfs::path& p, const char* fallback) {
  const std::string name = p.filename().string();
  if (name.empty()) return fallback;
  return utf8::decode_lossy(name);
}

// Copies `source` to `relative` below the root through a private copy moved
// in beneath the root, so a link already standing at the destination is
// replaced, never written through.
Status copy_in(const stdfs::path& source, const stdfs::path& root, const stdfs::path& relative) {
  auto staging = platform::make_private_temp_dir("orvek-ziru-import-");
  if (!staging.ok()) return std::move(staging).take_error();
  const stdfs::path staged = staging.value() / "clip";
  std::error_code ec;
  stdfs::copy_file(source, staged, ec);  // into our own private folder
  // Placing is tried only after a complete copy, so a source that fails halfway never reaches the
  // project folder.
  Status placed = ec ? Status(make_error(fs::os_error_text(ec.value()))) : place_project_file(root, relative, staged);
  // Reached after success and failure alike; returning earlier would leave the private folder
  // behind.
  platform::remove_private_dir(staging.value());
  return placed;
}

}  // namespace

Result<stdfs::path> audio_to_import(const ReadRule& may_read, std::string_view path) {
  // The rule comes before the existence test, so a refused path gets the rule's own answer and not
  // word of whether the file exists.
  auto readable = may_read(path);
  if (!readable.ok()) return std::move(readable).take_error();
  const std::string shown = utf8::decode_lossy(path);
  if (!fs::exists_following_links(readable.value())) return make_error("no such audio file: " + shown);
  const auto media = probe_media(readable.value());
  if (!media) {
    // The probe gives nothing both for a missing ffprobe and for a file it cannot read, so the
    // program is looked up here to choose the right message.
    if (!media_tool_on_path("ffprobe")) return make_error(missing_ffmpeg_message());
    return make_error(shown + " is not an audio file ffprobe can read");
  }
  // A readable file can still lack an audio stream, such as a video without sound.
  if (!media->audio) return make_error(shown + " has no sound in it (ffprobe finds no audio stream)");
  // Hands back the path the read rule gave, which is the one that was probed.
  return std::move(readable).value();
}

Result<std::vector<Recording>> list_recordings(const stdfs::path& root, const stdfs::path& folder) {
  platform::DirReader reader;
  if (const int err = platform::open_linked_folder_beneath(root, folder, reader); err != 0) {
    const std::string shown = utf8::decode_lossy(folder.generic_string()) + "/";
    // ENOTDIR means that a part of the path exists but is no folder; for the user that calls for
    // the same step as a missing one.
    if (err == ENOENT || err == ENOTDIR) return make_error("no recordings folder yet — create " + (root / folder).string());
    if (err == EXDEV) return make_error(shown + " " + std::string(kLeadsOut));
    return make_error("could not read " + shown + ": " + fs::os_error_text(err));
  }
  std::vector<Recording> out;
  int err = 0;
  while (const auto entry = reader.next(err)) {
    const std::string name(entry->name);
    const auto dot = name.rfind('.');
    // Skips names without a dot and names whose only dot comes first: "notes" and ".wav" are
    // dropped, while "a.b.wav" has the stem "a.b".
    if (dot == std::string::npos || dot == 0) continue;
    const std::string stem = name.substr(0, dot);
    const std::string ext = name.substr(dot + 1);
    // Stems are compared with scene ids and the path is stored as project text, so names that are
    // not UTF-8 are left out.
    if (!utf8::is_valid(stem) || !utf8::is_valid(ext)) continue;
    const std::string lower = utf8::to_lower(ext);
    if (std::none_of(std::begin(kAudioExtensions), std::end(kAudioExtensions),
                     [&](const char* e) { return lower == e; })) {
      continue;
    }
    out.push_back(Recording{stem, root / folder / name});
  }
  // Byte order puts "10" before "2". "intro.mp3" and "intro.wav" share a stem and keep the order
  // in which the folder listed them. The import takes the first usable match, so this order
  // decides between candidates.
  std::stable_sort(out.begin(), out.end(), [](const Recording& a, const Recording& b) { return a.stem < b.stem; });
  return out;
}

bool recording_matches(const std::string& stem, const std::string& scene_id, std::size_t position) {
  // Tries the scene id first and a number second. "Scene_02" becomes "scene_02", loses "scene" and
  // then "_", and "02" reads as 2, which matches the second scene. "scene 2 take 3" fails because
  // what is left is not all digits.
  const std::string key = key_of(stem);
  if (key == key_of(scene_id)) return true;
  // A view into `key`, which must stay alive and unchanged until the end.
  std::string_view rest = key;
  while (rest.substr(0, 5) == "scene") rest.remove_prefix(5);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '-' || rest.front() == '.' || rest.front() == '_')) {
    rest.remove_prefix(1);
  }
  rest = utf8::trim(rest);
  // The empty test is needed because `all_of` is true for an empty range; a file named just
  // "scene" would otherwise pass as a number.
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t n = 0;
  const auto r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // A number too large for 64 bits sets an error and matches nothing. Positions start at 1, so
  // "00" matches no scene.
  return r.ec == std::errc{} && n == position;
}

Result<VoiceoverImport> import_voiceovers_tool(MotionProject& project, const stdfs::path& root, bool replace,
                                               const ReadRule& may_read) {
  auto recordings = list_recordings(root, "assets/audio");
  if (!recordings) return std::move(recordings).take_error();
  VoiceoverImport out;
  // Each recording is checked once, however many scenes it could serve.
  std::map<std::string, std::optional<std::string>> refusals;
  // The first call for a recording inserts an empty entry, runs the check and fills in the reason
  // if it is refused; later calls only read the entry. Each refusal thus reaches `out.refused`
  // once. The returned reference stays good because a map does not move its entries on insertion.
  const auto refusal_of = [&](const Recording& rec) -> const std::optional<std::string>& {
    const std::string relative = forward_slashes(rec.path.lexically_relative(root).string());
    auto [it, fresh] = refusals.try_emplace(relative);
    if (fresh) {
      if (auto taken = audio_to_import(may_read, relative); !taken.ok()) {
        it->second = taken.error();
        out.refused.push_back(taken.error());
      }
    }
    return it->second;
  };
  std::size_t position = 0;
  for (Scene& scene : project.scenes) {
    // Counted before anything can skip the scene, so a file named "03" means the third scene of
    // the project even when the first two already have audio.
    ++position;
    VoiceoverResult r;
    r.scene = scene.id;
    // Both flags of the result stay false here, which the reply reads as "already set".
    if (!replace && scene.audio) {
      r.audio = scene.audio;
      out.scenes.push_back(std::move(r));
      continue;
    }
    const Recording* match = nullptr;
    for (const auto& rec : recordings.value()) {
      // The name is tested first, so ffprobe does not run for recordings that fit no scene. After
      // a refusal the search goes on to the next recording that matches.
      if (recording_matches(rec.stem, scene.id, position) && !refusal_of(rec)) {
        match = &rec;
        break;
      }
    }
    // The scene itself is left unchanged when nothing fits.
    if (!match) {
      out.scenes.push_back(std::move(r));
      continue;
    }
    scene.audio = forward_slashes(match->path.lexically_relative(root).string());
    r.audio = scene.audio;
    r.attached_now = true;
    if (const auto length = probe_duration(match->path)) {
      // Leaves 0.35 s after the voice and keeps the scene at least 1 s long: a 4.2 s clip gives
      // 4.55 s, a 0.4 s clip gives 1 s. When the length is unknown the scene keeps its duration
      // and `timed` stays false.
      scene.duration = std::max(*length + 0.35f, 1.0f);
      r.timed = true;
      r.duration = scene.duration;
    }
    out.scenes.push_back(std::move(r));
  }
  return out;
}

std::string import_voiceovers_reply(const stdfs::path& root, const JsonValue& args, const ReadRule& may_read) {
  auto loaded = load_motion_project(root);
  if (!loaded) return "error: " + loaded.error() + " (create one first with motion_new)";
  MotionProject project = std::move(loaded).value();
  const bool replace = bool_arg(args, "replace", false);
  auto results = import_voiceovers_tool(project, root, replace, may_read);
  if (!results) return "error: " + results.error();
  // Saved before the report is built, so the reply describes what is stored.
  if (auto st = save_motion_project(root, project); !st) return "error: could not save the project: " + st.error();

  // Counted from the project rather than from the results, so audio set earlier is included.
  std::size_t voiced = 0;
  for (const auto& s : project.scenes) voiced += s.audio ? 1 : 0;
  std::string out = std::to_string(voiced) + " of " + std::to_string(project.scenes.size()) +
                    " scene(s) have a voice-over.\n";
  // The order of the tests matters: a timed scene also has `attached_now` set, so `timed` must be
  // asked first.
  for (const auto& r : results.value().scenes) {
    if (!r.audio) {
      out += "  " + r.scene + " — no recording found\n";
    } else if (r.timed) {
      out += "  " + r.scene + " — " + *r.audio + " (" + fixed(r.duration, 1) + "s, scene timed to it)\n";
    } else if (r.attached_now) {
      out += "  " + r.scene + " — " + *r.audio + " (length unknown, scene not retimed)\n";
    } else {
      out += "  " + r.scene + " — " + *r.audio + " (already set)\n";
    }
  }
  for (const auto& refused : results.value().refused) out += "  not used: " + refused + "\n";
  if (voiced < project.scenes.size()) {
    out += "\nName a file after a scene id, or number it in order (01, 02, …), and put it in              "
           "assets/audio/.\n";
  }
  return out;
}

std::string voice_motion_tool(const stdfs::path& root, const JsonValue& args, const ReadRule& may_read) {
  const std::string scene_id = trimmed_string(args, "scene");
  if (scene_id.empty()) return "error: `scene` (the scene id) is required";
  const std::string file = trimmed_string(args, "file");
  if (file.empty()) return "error: `file` (the audio clip path) is required";
  // Without `align` the clip is attached and the scene keeps its duration.
  const bool align = bool_arg(args, "align", true);

  auto loaded = load_motion_project(root);
  if (!loaded) return "error: " + loaded.error() + " (create the project first with motion_new)";
  MotionProject project = std::move(loaded).value();
  // Points into `project`, which must stay in place until the changes are saved.
  Scene* scene = find_scene(project, scene_id);
  if (!scene) return "error: no scene '" + scene_id + "' in this project";

  std::string clip;
  const stdfs::path given(file);
  // An absolute path is copied into the project under a new name; a relative one must already lie
  // inside it and is used where it is.
  if (given.is_absolute()) {
    // Only what the reading tools may read, and only audio, is copied in:
    // a copy would make anything else readable from inside the project.
    auto source = audio_to_import(may_read, file);
    if (!source.ok()) return "error: " + source.error();
    // The scene id becomes part of the copy's name, so it must stay one name.
    if (!usable_in_file_name(scene_id)) {
      return "error: the scene id '" + scene_id + "' cannot be part of a file name";
    }
    // The id in front keeps clips of different scenes apart: "/tmp/take.wav" for scene "intro"
    // becomes assets/audio/intro-take.wav. A second clip giving the same name replaces the first.
    clip = "assets/audio/" + scene_id + "-" + file_name_text(given, "clip");
    if (auto folder = project_write_folder(root, "assets/audio"); !folder) return "error: " + folder.error();
    if (auto copied = copy_in(source.value(), root, clip); !copied.ok())
      return "error: could not copy the clip: " + copied.error();
  } else {
    const auto inside = inside_project(file);
    if (!inside) return "error: the audio file must be inside the project: " + file;
    if (!fs::exists_following_links(root / *inside)) return "error: no such audio file in the project: " + file;
    if (auto source = audio_to_import(may_read, *inside); !source.ok()) return "error: " + source.error();
    clip = forward_slashes(file);
  }

  // Measured at the place the project will refer to, whether the clip was copied or already there.
  const std::optional<float> length = probe_duration(root / clip);
  scene->audio = clip;
  bool retimed = false;
  if (align && length) {
    // At least half a second, rounded to whole milliseconds: 3.2144 s gives 3.214 s and 0.2 s
    // gives 0.5 s. Unlike the import of recordings, no pause is added after the voice.
    const double value = std::max(static_cast<double>(*length), 0.5);
    scene->duration = static_cast<float>(std::round(value * 1000.0) / 1000.0);
    retimed = true;
  }
  const float duration = scene->duration;
  if (auto st = save_motion_project(root, project); !st) return "error: could not save project: " + st.error();
  const std::string length_text = length ? fixed(*length, 2) + "s" : "unknown length (ffprobe unavailable)";
  if (retimed) {
    return "Voiced scene '" + scene_id + "' with " + clip + " (" + length_text + ") and set the scene to " +
           fixed(duration, 2) +
           "s to match. Re-run caption_motion so captions realign; the clip mixes into the MP4 on export.";
  }
  return "Attached " + clip + " (" + length_text + ") to scene '" + scene_id + "'. It mixes into the MP4 on export.";
}

std::string music_motion_tool(const stdfs::path& root, const JsonValue& args, const ReadRule& may_read) {
  auto loaded = load_motion_project(root);
  if (!loaded) return "error: " + loaded.error() + " (create one first with motion_new)";
  MotionProject project = std::move(loaded).value();
  const std::string file = trimmed_string(args, "file");
  // A missing or blank `file` is the request to remove the music, not a mistake.
  if (file.empty()) {
    project.music.reset();
    if (auto st = save_motion_project(root, project); !st) return "error: could not save the project: " + st.error();
    return "Music removed. The video will carry only its narration.";
  }
  stdfs::path source(file);
  // What the read rule gets to see: the absolute path as typed, or the normalised path relative to
  // the project.
  std::string named = file;
  if (!source.is_absolute()) {
    const auto inside = inside_project(file);
    if (!inside) return "error: the music file must be inside the project: " + file;
    source = root / *inside;
    if (!fs::exists_following_links(source)) return "error: no such file: " + source.string();
    named = *inside;
  }
  auto readable = audio_to_import(may_read, named);
  if (!readable.ok()) return "error: " + readable.error();
  // From here on the path from the read rule is used, so the copy takes its name from that path
  // and not from the typed one.
  source = std::move(readable).value();
  auto folder = project_write_folder(root, "assets/audio");
  if (!folder) return "error: " + folder.error();
  const std::string name = file_name_text(source, "music");
  const stdfs::path destination = folder.value() / name;
  // Copying a file onto itself would empty it; any path to the same file counts.
  std::error_code same_ec;
  // When the destination does not exist yet the comparison is false and the copy goes ahead. A
  // track already in assets/audio is used as it is.
  const bool same = stdfs::equivalent(source, destination, same_ec) && !same_ec;
  if (!same) {
    if (auto copied = copy_in(source, root, stdfs::path("assets/audio") / name); !copied.ok())
      return "error: could not copy the music in: " + copied.error();
  }
  float gain = 0.18f;
  if (args.is_object()) {
    if (auto it = args.find("gain"); it != args.end() && it->is_number()) {
      const double g = it->get<double>();
      // Not-a-number must be replaced before clamping, since comparing with it is always false and
      // `clamp` would pass it through. Otherwise 1.7 becomes 1 and -0.2 becomes 0.
      gain = static_cast<float>(std::clamp(std::isnan(g) ? 0.18 : g, 0.0, 1.0));
    }
  }
  const bool duck = bool_arg(args, "duck", true);
  project.music = Music{"assets/audio/" + name, gain, duck};
  if (auto st = save_motion_project(root, project); !st) return "error: could not save the project: " + st.error();

  std::string out = "Music set: assets/audio/" + name + " at gain " + fixed(gain, 2) + ".\n";
  // Scenes play one after another, so the video is as long as the sum of their durations.
  float runtime = 0;
  for (const auto& s : project.scenes) runtime += s.duration;
  // Half a second of slack: with a 60 s track a 60.4 s video gets no remark, a 61 s one is told
  // that the track loops.
  if (const auto length = probe_duration(destination); length && runtime > *length + 0.5f) {
    out += "  The track is " + fixed(*length, 0) + "s and the video is " + fixed(runtime, 0) + "s, so it loops.\n";
  }
  const bool any_voice =
      std::any_of(project.scenes.begin(), project.scenes.end(), [](const Scene& s) { return s.audio.has_value(); });
  if (!duck) out += "  Ducking is off - the bed stays at one level throughout.\n";
  else if (any_voice) out += "  It will duck under the narration automatically.\n";
  else out += "  Ducking is on, but no scene has a voice-over yet, so there is nothing to duck under.\n";
  return out;
}

}  // namespace orvek::motion
