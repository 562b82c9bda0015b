/*
 * Runs ffmpeg and ffprobe as child processes and turns their exit state and output into values or
 * error texts. The narration track takes two stages: one ffmpeg run per scene writes a numbered
 * WAV cut to that scene's length, then a last run joins them in scene order through a list file.
 * These runs share one helper that folds start failure, timeout, cancel and exit code into a
 * single outcome, and the last line of its error text ends the message. The segments and the list
 * are work files, cleared on the failure paths as well as after the join.
 */
#include "motion/media_tools.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "motion/number_text.hpp"
#include "platform/os_words.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"

namespace orvek::motion {

namespace stdfs = std::filesystem;

namespace {

// ffprobe reads a header; a minute is far beyond that.
constexpr std::chrono::seconds kQuickLimit{60};

// While `started` is false only `start_error` has meaning; `ok` and `err` are filled once the
// process has run.
struct Outcome {
  bool started = false;
  std::string start_error;
  bool ok = false;  // exited with 0
  std::string err;
};

// Puts -nostdin first so ffmpeg does not read the terminal for key commands. `cwd` matters to
// callers that pass bare file names, as the joining run does with its list.
Outcome run_ffmpeg(const std::string& program, std::vector<std::string> args, const stdfs::path& cwd,
                   const MediaRun& run) {
  platform::SpawnOptions spawn;
  spawn.program = program;
  args.insert(args.begin(), "-nostdin");
  spawn.args = std::move(args);
  spawn.cwd = cwd;
  spawn.die_with_parent = true;
  platform::RunOptions options;
  options.timeout = run.limit;
  options.cancel = run.cancel;
  auto out = platform::run(spawn, options);
  Outcome o;
  if (!out.ok()) {
    o.start_error = out.error();
    return o;
  }
  o.started = true;
  o.err = utf8::decode_lossy(out->err);
  if (out->end == platform::RunEnd::TimedOut) {
    // The reason goes on a new line at the end because callers show only last_line(err). With the
    // default limit of 600000 ms it reads "stopped after 600 seconds".
    o.err += "\nstopped after " + std::to_string(run.limit.count() / 1000) + " seconds";
  } else if (out->end == platform::RunEnd::Cancelled) {
    o.err += "\ncancelled";
  }
  o.ok = out->end == platform::RunEnd::Exited && out->exit_code == 0;
  return o;
}

// Gives at least 0.05 s, so a zero or negative duration still makes a segment. NaN needs its own
// test: std::max(NaN, 0.05f) compares false and would return the NaN.
std::string segment_length(float duration) {
  const float d = std::isnan(duration) ? 0.05f : std::max(duration, 0.05f);
  return fixed(d, 3);
}

// Three is the least width, not a limit: 7 gives "007" and 1234 gives "1234", so names stay
// distinct past 999 scenes.
std::string three_digits(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03zu", n);
  return buf;
}

}  // namespace

std::optional<std::string> media_tool_on_path(const std::string& name) {
  // Looked up, not run: ffmpeg and ffprobe load some two hundred libraries,
  // so a trial start costs a noticeable part of a second every time. One
  // that is found but broken fails at its real run, with its own message.
  if (!platform::program_exists(name)) return std::nullopt;
  return name;
}

std::string missing_ffmpeg_message() {
  return std::string("FFmpeg isn't installed or on PATH \u2014 it encodes the frames into an MP4. Install it (e.g. `") +
         platform::os_words().ffmpeg_install + "`) and try again.";
}

std::optional<MediaFacts> probe_media(const stdfs::path& file) {
  // A missing ffprobe fails to start, which gives none as well.
  platform::SpawnOptions spawn;
  spawn.program = "ffprobe";
  // "file:" keeps a name that looks like a protocol or a switch a file name.
  spawn.args = {"-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration", "-of", "json",
                "file:" + file.string()};
  spawn.die_with_parent = true;
  platform::RunOptions run;
  run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kQuickLimit);
  auto out = platform::run(spawn, run);
  if (!out || out->end != platform::RunEnd::Exited || out->exit_code != 0) return std::nullopt;
  auto parsed = json::parse_value(utf8::decode_lossy(out->out));
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  const JsonValue& facts = parsed.value();
  MediaFacts media;
  if (auto streams = facts.find("streams"); streams != facts.end() && streams->is_array()) {
    for (const auto& stream : *streams) {
      if (!stream.is_object()) continue;
      const std::string type = stream.value("codec_type", std::string());
      if (type == "audio") media.audio = true;
      // The first video stream sets the size. Later ones are passed over, but the loop goes on,
      // since an audio stream may still follow.
      if (type != "video" || media.video) continue;
      media.video = true;
      // A missing, negative or non-integer size reads as 0, and one beyond 32 bits is held at
      // UINT32_MAX instead of wrapping to a small number.
      const auto dimension = [&](const char* key) -> std::uint32_t {
        const auto it = stream.find(key);
        if (it == stream.end() || !it->is_number_unsigned()) return 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), UINT32_MAX));
      };
      media.width = dimension("width");
      media.height = dimension("height");
    }
  }
  if (auto format = facts.find("format"); format != facts.end() && format->is_object()) {
    // ffprobe writes the duration as a decimal text.
    const std::string text = format->value("duration", std::string());
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12.5" passes, while "N/A" fails and "12.5s" stops before
    // the end. from_chars also accepts "inf" and "nan", hence the isfinite test.
    if (!text.empty() && r.ec == std::errc{} && r.ptr == text.data() + text.size() && std::isfinite(value))
      media.duration = value;
  }
  return media;
}

std::optional<float> probe_duration(const stdfs::path& file) {
  const auto media = probe_media(file);
  if (!media || !media->duration) return std::nullopt;
  return static_cast<float>(*media->duration);
}

// Drops one line ending, then keeps what follows the last remaining newline: "a\r\nb\r\n" becomes
// "a\r\nb", then "b". A text without a newline comes back whole, and one that ends in a blank line
// gives an empty string.
std::string last_line(std::string_view output) {
  std::string_view s = output;
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  const auto nl = s.rfind('\n');
  if (nl != std::string_view::npos) s.remove_prefix(nl + 1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return std::string(s);
}

void remove_temp_files(const std::vector<stdfs::path>& paths) {
  for (const auto& p : paths) {
    // The error_code overload does not throw, and a file that is not there is no error, so callers
    // may list files that were perhaps never written.
    std::error_code ec;
    stdfs::remove(p, ec);
  }
}

// Stops at the first scene that fails. `run.limit` applies to each ffmpeg run separately, so three
// scenes may take up to four times the limit.
Status build_narration_track(const MotionProject& project, const stdfs::path& root, const stdfs::path& output,
                             const MediaRun& run) {
  const auto ffmpeg = media_tool_on_path("ffmpeg");
  if (!ffmpeg) return make_error("FFmpeg is required to build the narration track");
  const stdfs::path work = output.has_parent_path() ? output.parent_path() : root;
  std::error_code ec;
  stdfs::create_directories(work, ec);
  if (ec) return make_error("could not create audio work dir: " + fs::os_error_text(ec.value()));

  std::string list = "ffconcat version 1.0\n";
  std::vector<stdfs::path> segments;
  for (std::size_t i = 0; i < project.scenes.size(); ++i) {
    const Scene& scene = project.scenes[i];
    // The name has no quote or space, so it can stand in the list between single quotes without
    // escaping.
    const std::string name = ".aseg-" + three_digits(i) + ".wav";
    const stdfs::path segment = work / name;
    const std::string length = segment_length(scene.duration);
    std::vector<std::string> args;
    // A scene whose clip is named but absent gets silence, like a scene without one, and causes no
    // error.
    if (scene.audio && fs::exists_following_links(root / *scene.audio)) {
      // apad adds endless silence and -t cuts it: for a 5 s scene, a 3 s clip gains 2 s of silence
      // and an 8 s clip loses its last 3 s. The fixed rate and channel count match the silent
      // segments, because the concat demuxer expects alike streams.
      args = {"-y", "-i", "file:" + (root / *scene.audio).string(), "-af", "apad", "-t", length, "-ar", "44100",
              "-ac", "2", "file:" + segment.string()};
    } else {
      args = {"-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", length, "file:" + segment.string()};
    }
    const Outcome o = run_ffmpeg(*ffmpeg, std::move(args), work, run);
    if (!o.started) {
      remove_temp_files(segments);
      return make_error("could not run FFmpeg for audio: " + o.start_error);
    }
    if (!o.ok || !fs::exists_following_links(segment)) {
      // Listed before the clean-up because a failed run may have left a partial file. When ffmpeg
      // did not start, above, there is none to add.
      segments.push_back(segment);
      remove_temp_files(segments);
      return make_error("FFmpeg failed on scene '" + scene.id + "' audio: " + last_line(o.err));
    }
    segments.push_back(segment);
    list += "file '" + name + "'\n";
  }
  const stdfs::path list_path = work / ".asegs.txt";
  if (auto written = fs::write_file_atomic(list_path, list); !written.ok()) {
    remove_temp_files(segments);
    return make_error("audio list write failed: " + written.error());
  }
  // The list is found through the working directory, and its bare segment names resolve beside it.
  const Outcome o = run_ffmpeg(
      *ffmpeg, {"-y", "-f", "concat", "-safe", "0", "-i", ".asegs.txt", "-c", "pcm_s16le", "file:" + output.string()},
      work, run);
  // The list joins the segments so one call removes them all, before the outcome is looked at and
  // thus on success and failure alike.
  segments.push_back(list_path);
  remove_temp_files(segments);
  if (!o.started) return make_error("could not run FFmpeg to assemble audio: " + o.start_error);
  if (o.ok && fs::exists_following_links(output)) return {};
  return make_error("FFmpeg failed to assemble the narration track: " + last_line(o.err));
}

}  // namespace orvek::motion
