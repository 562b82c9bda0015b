#include "motion/mp4_export.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "host/browser.hpp"
#include "motion/brand_kit.hpp"
#include "motion/media_tools.hpp"
#include "motion/number_text.hpp"
#include "motion/scene_svg.hpp"
#include "motion/verify.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/file_lock.hpp"
#include "platform/parallel.hpp"
#include "platform/process.hpp"

namespace orvek::motion {

namespace stdfs = std::filesystem;

namespace {

bool exists_at(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::exists(p, ec) && !ec;
}

std::string replace_newlines(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

struct FrameJob {
  stdfs::path html, png;
};

// Renders one frame page to its PNG; an error text on failure.
std::optional<std::string> render_frame(const stdfs::path& browser, const MotionProject& project, const FrameJob& job,
                                        const ExportOptions& options, const std::atomic<bool>& stop) {
  // A stale image from an earlier run must never pass for this frame.
  std::error_code ec;
  stdfs::remove(job.png, ec);
  host::HeadlessJob shot;
  shot.output = host::HeadlessJob::Output::Screenshot;
  shot.url = file_url(job.html);
  shot.file = job.png;
  shot.width = project.project.width;
  shot.height = project.project.height;
  shot.settle = std::chrono::milliseconds(1200);
  // The profile lives in the export's work folder, so an export that was
  // killed leaves it where the next export clears it away.
  shot.profile_parent = job.png.parent_path();
  shot.die_with_parent = true;
  platform::RunOptions run;
  run.timeout = options.frame_limit;
  run.cancel = options.cancel;
  run.stop = &stop;
  auto out = host::run_headless(browser, shot, run);
  if (!out.ok()) return "could not run the browser for a frame: " + out.error();
  if (out->end == platform::RunEnd::Cancelled) return std::string("the export was cancelled");
  if (out->end == platform::RunEnd::TimedOut) {
    return "the browser did not finish a frame within " + std::to_string(options.frame_limit.count() / 1000) +
           " seconds";
  }
  if (!exists_at(job.png)) {
    return "the browser did not produce a frame image: " +
           std::string(utf8::trim(utf8::decode_lossy(out->err)));
  }
  return std::nullopt;
}

// Runs the frames on a few threads; the first failure (by frame order among
// those that ran) stops the rest. Each frame is a whole browser, so by
// default only half the cores, and at most four, take part.
std::optional<std::string> render_frames(const stdfs::path& browser, const MotionProject& project,
                                         const std::vector<FrameJob>& jobs, const ExportOptions& options) {
  const std::size_t workers =
      options.parallel != 0 ? options.parallel : std::clamp<std::size_t>(platform::usable_cores() / 2, 1, 4);
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::optional<std::pair<std::size_t, std::string>> failure;
  auto fail = [&](std::size_t i, std::string error) {
    std::lock_guard<std::mutex> g(lock);
    if (!failure || failure->first > i) failure.emplace(i, std::move(error));
    stop = true;
  };
  platform::for_each_index(
      jobs.size(),
      [&](std::size_t i) {
        if (stop.load()) return;
        if (options.cancel && options.cancel->load()) {
          fail(i, "the export was cancelled");
        } else if (auto error = render_frame(browser, project, jobs[i], options, stop)) {
          fail(i, std::move(*error));
        }
      },
      workers);
  if (failure) return failure->second;
  return std::nullopt;
}

constexpr std::string_view kWorkPrefix = ".export-";

// Removes the work folders of exports that no longer run (killed before
// they could clear up): a running export holds the lock on its folder.
void clear_abandoned_work(const stdfs::path& output) {
  std::error_code ec;
  std::vector<stdfs::path> abandoned;
  for (stdfs::directory_iterator it(output, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (name.starts_with(kWorkPrefix) && it->is_directory(type_ec) && !it->is_symlink(type_ec))
      abandoned.push_back(it->path());
  }
  for (const auto& folder : abandoned) {
    auto lock = platform::FileLock::try_acquire(folder);
    if (!lock.ok() || !lock.value()) continue;
    stdfs::remove_all(folder, ec);
  }
}

double total_seconds(const MotionProject& project) {
  double total = 0;
  for (const auto& s : project.scenes) total += s.duration;
  return total;
}

std::uint32_t export_fps(const MotionProject& project) {
  return project.project.fps == 0 ? 1 : std::min<std::uint32_t>(project.project.fps, 60);
}

}  // namespace

std::optional<std::string> export_refusal(const MotionProject& project) {
  // The findings that would make the video something other than the project.
  for (const auto& issue : verify_motion_project(project, std::nullopt)) {
    if (issue.severity != Severity::Error) continue;
    if (issue.ziru != "invalid-duration" && issue.ziru != "invalid-resolution" && issue.ziru != "no-scenes") continue;
    return "the project cannot be exported: " + issue.message + (issue.fix ? " \u2014 " + *issue.fix : std::string()) +
           ". Fix it and run verify_motion";
  }
  const auto& meta = project.project;
  if (meta.width < kSmallestSide || meta.height < kSmallestSide || meta.width > kLargestSide ||
      meta.height > kLargestSide) {
    return "the frame size " + std::to_string(meta.width) + "\u00D7" + std::to_string(meta.height) +
           " cannot be exported: width and height must be " + std::to_string(kSmallestSide) + " to " +
           std::to_string(kLargestSide) + " pixels";
  }
  const double total = total_seconds(project);
  if (!std::isfinite(total) || total > static_cast<double>(kLongestExport.count())) {
    const std::uint32_t fps = export_fps(project);
    return "the video would run " + fixed(total, 0) + "s (" + fixed(total * fps, 0) + " frames at " +
           std::to_string(fps) + " fps), longer than the " + std::to_string(kLongestExport.count() / 3600) +
           " hours an export makes \u2014 shorten the scenes";
  }
  return std::nullopt;
}

std::string frame_name(std::size_t n, const char* extension) {
  char buf[48];
  std::snprintf(buf, sizeof buf, ".mframe-%03zu.%s", n, extension);
  return buf;
}

std::vector<FrameSegment> cut_segments(const MotionProject& project, const std::vector<Caption>& cues) {
  std::vector<FrameSegment> out;
  float t = 0;
  for (std::size_t s = 0; s < project.scenes.size(); ++s) {
    const float d = project.scenes[s].duration;
    const float e = t + d;
    std::vector<const Caption*> inside;
    for (const auto& cue : cues) {
      if (t - 0.001f <= cue.start && cue.start < e - 0.001f) inside.push_back(&cue);
    }
    if (inside.empty()) {
      out.push_back({std::nullopt, s, std::max(d, 0.1f)});
    } else {
      float from = t;
      if (inside.front()->start > t + 0.001f) {
        out.push_back({std::nullopt, s, inside.front()->start - t});
        from = inside.front()->start;
      }
      for (std::size_t k = 0; k < inside.size(); ++k) {
        const float to = k + 1 < inside.size() ? inside[k + 1]->start : e;
        out.push_back({replace_newlines(inside[k]->text), s, std::max(to - from, 0.1f)});
        from = to;
      }
    }
    t = e;
  }
  return out;
}

std::string frame_list(const std::vector<FrameSegment>& segments) {
  std::string list = "ffconcat version 1.0\n";
  for (std::size_t n = 0; n < segments.size(); ++n) {
    list += "file '" + frame_name(n, "png") + "'\nduration " + fixed(segments[n].duration, 3) + "\n";
  }
  if (!segments.empty()) list += "file '" + frame_name(segments.size() - 1, "png") + "'\n";
  return list;
}

std::optional<MusicBed> resolve_music_bed(const stdfs::path& root, const Music& music) {
  MusicBed bed;
  bed.path = root / music.file;  // an absolute file replaces the folder
  bed.gain = std::isnan(music.gain) ? 0.0f : std::clamp(music.gain, 0.0f, 1.0f);
  bed.duck = music.duck;
  if (!exists_at(bed.path)) return std::nullopt;
  return bed;
}

std::string music_filter_graph(float running_time, bool narration, const MusicBed& bed) {
  const float fi = std::min(std::max(0.4f, running_time / 8), 1.5f);
  const float fo = std::min(std::max(0.6f, running_time / 6), 2.5f);
  const float so = std::max(running_time - fo, 0.0f);
  const std::string graph = "[2:a]volume=" + fixed(bed.gain, 3) + ",afade=t=in:st=0:d=" + fixed(fi, 2) +
                            ",afade=t=out:st=" + fixed(so, 2) + ":d=" + fixed(fo, 2) + "[bed]";
  if (!narration) return graph + ";[bed]anull[aout]";
  if (bed.duck) {
    return "[1:a]asplit=2[nar][key];" + graph +
           ";[bed][key]sidechaincompress=threshold=0.03:ratio=8:attack=25:release=450[duckedbed];"
           "[duckedbed][nar]amix=inputs=2:duration=first:normalize=0[aout]";
  }
  return graph + ";[bed][1:a]amix=inputs=2:duration=first:normalize=0[aout]";
}

bool plain_output_name(std::string_view name) {
  if (name.empty() || name == "." || name.front() == '-' || name.find("..") != std::string_view::npos) return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos && utf8::is_valid(name);
}

std::string file_url(const stdfs::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : absolute.string()) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<ExportOutcome> export_mp4(const stdfs::path& root, const MotionProject& project,
                                 const std::string& output_name, const ExportOptions& options) {
  const std::string name = utf8::is_blank(output_name) ? std::string("final-video.mp4") : output_name;
  if (!plain_output_name(name)) {
    return make_error("the output name must be a plain file name inside output/, such as final-video.mp4");
  }
  if (project.scenes.empty()) return make_error("nothing to export \u2014 the project has no scenes");
  // Refused before anything is made: a video we could not make, or one that
  // would keep the machine busy for days.
  if (auto refusal = export_refusal(project)) return make_error(*refusal);
  const auto browser = host::find_browser();
  if (!browser) return make_error("no Chrome/Edge found to render frames for the export");
  const auto ffmpeg = media_tool_on_path("ffmpeg");
  if (!ffmpeg || !media_tool_on_path("ffprobe")) return make_error(missing_ffmpeg_message());

  const auto kit = load_brand_kit(root);
  const auto segments = cut_segments(project, load_captions(root).cues);

  std::error_code ec;
  const stdfs::path output = stdfs::absolute(root / "output", ec);
  stdfs::create_directories(output, ec);
  if (ec) return make_error("could not create output/: " + fs::os_error_text(ec.value()));
  // A private work folder per export: two exports never share frames, and
  // the finished video is moved into place on the same file system. The
  // export holds the lock on its folder while it runs; the lock on output/
  // keeps another export from taking a new folder for abandoned.
  stdfs::path work;
  std::optional<platform::FileLock> work_lock;
  {
    auto output_lock = platform::FileLock::acquire(output, std::chrono::seconds(10));
    if (!output_lock.ok()) return make_error("could not use output/: " + output_lock.error());
    clear_abandoned_work(output);
    auto made = platform::make_private_dir_in(output, kWorkPrefix);
    if (!made.ok()) return make_error("could not create output/: " + made.error());
    work = made.value();
    auto locked = platform::FileLock::try_acquire(work);
    if (!locked.ok() || !locked.value()) {
      stdfs::remove_all(work, ec);
      return make_error("could not use the export's work folder in output/");
    }
    work_lock = std::move(*locked.value());
  }
  struct Cleanup {
    stdfs::path folder;
    ~Cleanup() {
      std::error_code e;
      stdfs::remove_all(folder, e);
    }
  } cleanup{work};

  // Frame pages resolve the scenes' "../" asset paths from output/.
  const std::string head = "<!doctype html><meta charset=utf-8><base href=\"" + file_url(output) +
                           "/\"><style>html,body{margin:0;padding:0;background:#000}svg{display:block}</style>";
  std::vector<FrameJob> jobs;
  for (std::size_t n = 0; n < segments.size(); ++n) {
    FrameJob job{work / frame_name(n, "html"), work / frame_name(n, "png")};
    const std::string page =
        head + render_scene_svg(project, project.scenes[segments[n].scene], kit, true, segments[n].caption);
    if (auto written = fs::write_file_atomic(job.html, page); !written.ok()) {
      return make_error("frame write failed: " + written.error());
    }
    jobs.push_back(std::move(job));
  }
  if (auto failed = render_frames(*browser, project, jobs, options)) return make_error(*failed);

  if (auto written = fs::write_file_atomic(work / ".mframes.txt", frame_list(segments)); !written.ok()) {
    return make_error("concat list write failed: " + written.error());
  }

  ExportOutcome outcome;
  MediaRun media{options.cancel, options.encode_limit};
  bool narration = false;
  if (std::any_of(project.scenes.begin(), project.scenes.end(), [](const Scene& s) { return s.audio.has_value(); })) {
    const auto built = build_narration_track(project, root, work / ".narration.wav", media);
    if (built.ok()) {
      narration = true;
    } else {
      outcome.notes.push_back("the video has no narration: " + built.error());
    }
  }

  const float running = std::max(static_cast<float>(total_seconds(project)), 0.1f);
  const std::uint32_t fps = export_fps(project);

  std::optional<MusicBed> bed;
  if (project.music) {
    bed = resolve_music_bed(root, *project.music);
    if (!bed) outcome.notes.push_back("the music track is missing, so the video has no music");
  }

  const std::string extension = stdfs::path(name).extension().string();
  const stdfs::path encoded = work / ("encoded" + extension);
  std::vector<std::string> args = {"-nostdin", "-y", "-f", "concat", "-safe", "0", "-i", ".mframes.txt"};
  if (narration) {
    args.insert(args.end(), {"-i", ".narration.wav"});
  } else {
    args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=channel_layout=stereo:sample_rate=44100"});
  }
  if (bed) {
    args.insert(args.end(), {"-stream_loop", "-1", "-i", "file:" + utf8::decode_lossy(bed->path.string()),
                             "-filter_complex", music_filter_graph(running, narration, *bed), "-map", "0:v", "-map",
                             "[aout]"});
  } else {
    args.insert(args.end(), {"-map", "0:v", "-map", "1:a"});
  }
  args.insert(args.end(), {"-vf", "fps=" + std::to_string(fps) + ",format=yuv420p", "-c:v", "libx264", "-preset",
                           "medium", "-c:a", "aac", "-shortest", "-movflags", "+faststart", "-t", fixed(running, 3),
                           "file:" + encoded.string()});

  platform::SpawnOptions spawn;
  spawn.program = *ffmpeg;
  spawn.args = std::move(args);
  spawn.cwd = work;
  spawn.die_with_parent = true;
  platform::RunOptions run;
  run.timeout = options.encode_limit;
  run.cancel = options.cancel;
  auto out = platform::run(spawn, run);
  if (!out.ok()) return make_error("could not run FFmpeg: " + out.error());
  if (out->end == platform::RunEnd::Cancelled) return make_error("the export was cancelled");
  if (out->end == platform::RunEnd::TimedOut) {
    return make_error("FFmpeg failed to encode the video: it did not finish within " +
                      std::to_string(options.encode_limit.count() / 1000) + " seconds");
  }
  if (out->exit_code != 0 || !exists_at(encoded)) {
    std::string line = last_line(utf8::decode_lossy(out->err));
    if (utf8::trim(out->err).empty()) line = "unknown error";
    return make_error("FFmpeg failed to encode the video: " + line);
  }
  // Only a video that reads back as the project replaces the old one.
  const auto made_video = probe_media(encoded);
  if (!made_video || !made_video->video || !made_video->duration) {
    return make_error("FFmpeg wrote a file that ffprobe cannot read as a video; the previous output is unchanged");
  }
  const auto& meta = project.project;
  const double tolerance = std::max(0.5, 3.0 / fps);
  if (made_video->width != meta.width || made_video->height != meta.height ||
      std::abs(*made_video->duration - running) > tolerance) {
    return make_error("FFmpeg made a video of " + fixed(static_cast<float>(*made_video->duration), 1) + "s at " +
                      std::to_string(made_video->width) + "\u00D7" + std::to_string(made_video->height) +
                      " instead of " + fixed(running, 1) + "s at " + std::to_string(meta.width) + "\u00D7" +
                      std::to_string(meta.height) + "; the previous output is unchanged");
  }
  outcome.video = output / name;
  stdfs::rename(encoded, outcome.video, ec);
  if (ec) return make_error("could not move the video into output/: " + fs::os_error_text(ec.value()));
  return outcome;
}

}  // namespace orvek::motion
