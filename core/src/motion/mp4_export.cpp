#include "motion/mp4_export.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "host/browser.hpp"
#include "motion/brand_kit.hpp"
#include "motion/media_tools.hpp"
#include "motion/mp4_header.hpp"
#include "motion/number_text.hpp"
#include "motion/scene_svg.hpp"
#include "motion/still_shots.hpp"
#include "motion/verify.hpp"
#include "motion/write_folder.hpp"
#include "platform/beneath.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/file_lock.hpp"
#include "platform/parallel.hpp"
#include "platform/process.hpp"
#include "platform/timed_io.hpp"

namespace orvek::motion {

namespace stdfs = std::filesystem;

namespace {

std::string replace_newlines(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

constexpr std::string_view kWorkPrefix = ".export-";

// Removes the work folders of exports that no longer run (killed before
// they could clear up): a running export holds the lock on its folder.
void clear_abandoned_work(const stdfs::path& root, const stdfs::path& output) {
  std::vector<stdfs::path> abandoned;
  platform::DirReader reader;
  if (platform::open_folder_beneath(root, output.lexically_relative(root), reader) != 0) return;
  int err = 0;
  while (const auto entry = reader.next(err)) {
    if (entry->name.starts_with(kWorkPrefix) && entry->kind == platform::EntryKind::Directory)
      abandoned.push_back(output / std::string(entry->name));
  }
  for (const auto& folder : abandoned) {
    auto lock = platform::FileLock::try_acquire(folder);
    if (!lock.ok() || !lock.value()) continue;
    (void)platform::remove_beneath(root, folder.lexically_relative(root));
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

// Passes the encoder's progress report (its standard output) on while it
// runs. Ends with the encoder: one still running when this goes is stopped
// first, so the reading thread always sees the end of its report.
class ProgressRelay {
 public:
  ProgressRelay(platform::Child& encoder, std::uint64_t total, const ExportOptions& options)
      : encoder_(encoder) {
    if (!options.progress) return;
    thread_ = std::thread([fd = encoder.stdout_fd(), total, &report = options.progress] {
      std::string pending;
      // The export's own deadline bounds the encoder; its report ends when
      // the encoder closes it, which `finish` makes sure of.
      const auto far = std::chrono::steady_clock::now() + std::chrono::hours(24);
      while (platform::read_some_within(fd, pending, far, {}) == platform::IoEnd::Done) {
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
          if (auto done = progress_frames(std::string_view(pending).substr(start, nl - start))) {
            report(std::min(*done, total), total);
          }
        }
        pending.erase(0, start);
      }
    });
  }
  ProgressRelay(const ProgressRelay&) = delete;
  ProgressRelay& operator=(const ProgressRelay&) = delete;
  ~ProgressRelay() { finish(); }
  void finish() {
    if (!thread_.joinable()) return;
    platform::stop_child(encoder_);
    thread_.join();
  }

 private:
  platform::Child& encoder_;
  std::thread thread_;
};

}  // namespace

std::optional<std::uint64_t> progress_frames(std::string_view line) {
  if (!line.starts_with("frame=")) return std::nullopt;
  line.remove_prefix(6);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (ec != std::errc() || end == line.data() || utf8::trim(std::string_view(end, line.data() + line.size() - end)) != "") {
    return std::nullopt;
  }
  return value;
}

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

std::string frame_page(const stdfs::path& output, const MotionProject& project, const std::optional<BrandKit>& kit,
                       const FrameSegment& segment) {
  // Frame pages resolve the scenes' "../" asset paths from output/ as
  // spelled, not from where a link named output/ leads.
  return "<!doctype html><meta charset=utf-8><base href=\"" + file_url(output) +
         "/\"><style>html,body{margin:0;padding:0;background:#000}svg{display:block}</style>" +
         render_scene_svg(project, project.scenes[segment.scene], kit, true, segment.caption);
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

namespace {

// Start times as a balanced choice on the picture number, so a video of
// thousands of stills neither nests deeply nor sums a long list per frame.
void start_choice(const std::vector<long long>& starts, std::size_t from, std::size_t to, std::string& out) {
  if (to - from == 1) {
    out += std::to_string(starts[from]);
    return;
  }
  const std::size_t mid = from + (to - from) / 2;
  out += "if(lt(N," + std::to_string(mid) + "),";
  start_choice(starts, from, mid, out);
  out += ',';
  start_choice(starts, mid, to, out);
  out += ')';
}

}  // namespace

std::string still_video_filter(const std::vector<FrameSegment>& segments, std::uint32_t fps) {
  // Held as long as the frame list holds them: durations to the millisecond.
  std::vector<long long> starts{0};
  for (const auto& segment : segments) {
    starts.push_back(starts.back() + std::llround(static_cast<double>(segment.duration) * 1000.0));
  }
  if (segments.empty()) starts.clear();
  std::string filter = "setpts='";
  if (starts.empty()) {
    filter += "0";
  } else {
    start_choice(starts, 0, starts.size(), filter);
  }
  // Converted once per still, then repeated: the same frames as converting
  // every repeat.
  return filter + "',format=yuv420p,fps=" + std::to_string(fps);
}

std::optional<MusicBed> resolve_music_bed(const stdfs::path& root, const Music& music) {
  MusicBed bed;
  bed.path = root / music.file;  // an absolute file replaces the folder
  bed.gain = std::isnan(music.gain) ? 0.0f : std::clamp(music.gain, 0.0f, 1.0f);
  bed.duck = music.duck;
  if (!fs::exists_following_links(bed.path)) return std::nullopt;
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

  const auto kit = load_brand_kit(root);
  const auto segments = cut_segments(project, load_captions(root).cues);

  std::error_code ec;
  const stdfs::path absolute_root = stdfs::absolute(root, ec);
  const stdfs::path& base = ec ? root : absolute_root;
  auto output_folder = project_write_folder(base, "output");
  if (!output_folder) return std::move(output_folder).take_error();
  const stdfs::path output = output_folder.value();
  // A private work folder per export: two exports never share frames, and
  // the finished video is moved into place on the same file system. The
  // export holds the lock on its folder while it runs; the lock on output/
  // keeps another export from taking a new folder for abandoned.
  stdfs::path work;
  std::optional<platform::FileLock> work_lock;
  {
    auto output_lock = platform::FileLock::acquire(output, std::chrono::seconds(10));
    if (!output_lock.ok()) return make_error("could not use output/: " + output_lock.error());
    clear_abandoned_work(base, output);
    auto made = platform::make_private_dir_in(output, kWorkPrefix);
    if (!made.ok()) return make_error("could not create output/: " + made.error());
    work = made.value();
    auto locked = platform::FileLock::try_acquire(work);
    if (!locked.ok() || !locked.value()) {
      (void)platform::remove_beneath(base, work.lexically_relative(base));
      return make_error("could not use the export's work folder in output/");
    }
    work_lock = std::move(*locked.value());
  }
  // The work folder goes beneath the project root: should output/ have
  // been swapped for a link meanwhile, nothing outside is removed.
  struct Cleanup {
    const stdfs::path& base;
    stdfs::path folder;
    ~Cleanup() { (void)platform::remove_beneath(base, folder); }
  } cleanup{base, work.lexically_relative(base)};

  std::vector<StillJob> jobs;
  for (std::size_t n = 0; n < segments.size(); ++n) {
    StillJob job{work / frame_name(n, "html"), work / frame_name(n, "png")};
    if (const int err = platform::write_file_beneath(base, job.page.lexically_relative(base),
                                                     frame_page(base / "output", project, kit, segments[n]));
        err != 0) {
      return make_error("frame write failed: " + fs::os_error_text(err));
    }
    jobs.push_back(std::move(job));
  }
  if (options.cancel && options.cancel->load()) return make_error("the export was cancelled");
  const auto& meta = project.project;
  StillSetup setup;
  setup.browser = *browser;
  setup.width = meta.width;
  setup.height = meta.height;
  setup.work = work;
  setup.frame_limit = options.frame_limit;
  setup.cancel = options.cancel;
  setup.pages = options.parallel != 0 ? options.parallel : pages_for(jobs.size(), platform::usable_cores());
  // The browser starts first: its start-up is the longest wait of the export,
  // and the encoder's checks and the narration are made meanwhile.
  StillShots stills(std::move(setup), std::move(jobs));
  const auto ffmpeg = media_tool_on_path("ffmpeg");
  if (!ffmpeg || !media_tool_on_path("ffprobe")) return make_error(missing_ffmpeg_message());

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

  if (const int err = platform::write_file_beneath(base, (work / ".mframes.filter").lexically_relative(base),
                                                   still_video_filter(segments, fps));
      err != 0) {
    return make_error("frame timing write failed: " + fs::os_error_text(err));
  }
  const std::string extension = stdfs::path(name).extension().string();
  const stdfs::path encoded = work / ("encoded" + extension);
  // The stills come in on standard input, in order, each once (the last once
  // more to end the video); the filter places them in time. Without probing
  // ahead and with one decoding thread, ffmpeg encodes each still as soon as
  // the next one arrives instead of waiting for them all.
  std::vector<std::string> args = {"-nostdin", "-y",         "-threads",   "1",    "-probesize", "32",
                                   "-analyzeduration", "0",  "-fpsprobesize", "0", "-f",         "image2pipe",
                                   "-c:v",     "png",        "-framerate", "1000", "-i",         "pipe:0"};
  // The encoder counts its frames on its standard output for the progress.
  if (options.progress) args.insert(args.begin() + 2, {"-progress", "pipe:1"});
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
  args.insert(args.end(), {"-filter_script:v", ".mframes.filter", "-c:v", "libx264", "-preset", "medium", "-c:a",
                           "aac", "-shortest", "-movflags", "+faststart", "-t", fixed(running, 3),
                           "file:" + encoded.string()});

  platform::SpawnOptions spawn;
  spawn.program = *ffmpeg;
  spawn.args = std::move(args);
  spawn.cwd = work;
  spawn.stdin_mode = platform::Input::Pipe;
  spawn.stdout_mode = options.progress ? platform::Output::Pipe : platform::Output::File;
  spawn.stderr_mode = platform::Output::File;
  spawn.output_file = work / ".ffmpeg.log";
  spawn.die_with_parent = true;
  auto started = platform::spawn(spawn);
  if (!started.ok()) return make_error("could not run FFmpeg: " + started.error());
  platform::Child encoder = std::move(started).value();
  const auto frames = static_cast<std::uint64_t>(std::llround(static_cast<double>(running) * fps));
  ProgressRelay relay(encoder, frames, options);
  const auto encode_deadline = std::chrono::steady_clock::now() + options.encode_limit;
  const platform::StopFlags flags{options.cancel, nullptr};
  const std::string late = "FFmpeg failed to encode the video: it did not finish within " +
                           std::to_string(options.encode_limit.count() / 1000) + " seconds";
  std::string last;
  for (std::size_t n = 0; n <= segments.size(); ++n) {
    if (n < segments.size()) {
      auto picture = stills.take(n);
      if (!picture.ok()) {
        platform::stop_child(encoder);
        return make_error(picture.error());
      }
      last = std::move(picture).value();
    }
    const auto fed = platform::write_all_within(encoder.stdin_fd(), last, encode_deadline, flags);
    if (fed == platform::IoEnd::Closed) break;  // the encoder ended early: its status says why
    if (fed != platform::IoEnd::Done) {
      platform::stop_child(encoder);
      return make_error(fed == platform::IoEnd::TimedOut ? late : std::string("the export was cancelled"));
    }
  }
  stills.stop();
  encoder.close_stdin();
  int status = 0;
  const auto waited = platform::wait_within(encoder, status, encode_deadline, flags);
  if (waited == platform::IoEnd::Stopped) return make_error("the export was cancelled");
  if (waited == platform::IoEnd::TimedOut) return make_error(late);
  relay.finish();
  if (status != 0 || !fs::exists_following_links(encoded)) {
    const std::string log = utf8::decode_lossy(fs::read_file(work / ".ffmpeg.log").value_or(""));
    std::string line = last_line(log);
    if (utf8::trim(log).empty()) line = "unknown error";
    return make_error("FFmpeg failed to encode the video: " + line);
  }
  // Only a video that reads back as the project replaces the old one. An MP4
  // says so in its header; ffprobe reads any other container.
  auto made_video = read_mp4_header(encoded);
  if (!made_video) made_video = probe_media(encoded);
  if (!made_video || !made_video->video || !made_video->duration) {
    return make_error("FFmpeg wrote a file that ffprobe cannot read as a video; the previous output is unchanged");
  }
  const double tolerance = std::max(0.5, 3.0 / fps);
  if (made_video->width != meta.width || made_video->height != meta.height ||
      std::abs(*made_video->duration - running) > tolerance) {
    return make_error("FFmpeg made a video of " + fixed(static_cast<float>(*made_video->duration), 1) + "s at " +
                      std::to_string(made_video->width) + "\u00D7" + std::to_string(made_video->height) +
                      " instead of " + fixed(running, 1) + "s at " + std::to_string(meta.width) + "\u00D7" +
                      std::to_string(meta.height) + "; the previous output is unchanged");
  }
  outcome.video = output / name;
  // Renamed beneath the root: a link standing under the video's name is
  // replaced itself, never followed.
  if (const int err = platform::rename_beneath(base, encoded.lexically_relative(base),
                                               outcome.video.lexically_relative(base), true);
      err != 0) {
    return make_error("could not move the video into output/: " + fs::os_error_text(err));
  }
  if (options.progress) options.progress(frames, frames);
  return outcome;
}

}  // namespace orvek::motion
