// The MP4 export of a fixed 10-second, three-scene 1080p project with three
// caption cues (six stills): stills photographed by headless chromium and
// streamed to ffmpeg. Its floor is ffmpeg alone encoding the same stills from
// PNG files. Reports the medians of both, seconds of video per second of
// export, and the export's time over the floor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/fs.hpp"
#include "host/browser.hpp"
#include "host/page_camera.hpp"
#include "motion/captions.hpp"
#include "motion/mp4_export.hpp"
#include "motion/project.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"

namespace {

using namespace orvek;
using namespace orvek::motion;

// Three fixed scenes of 3, 4 and 3 seconds. Their sum, 10 seconds, is written out again in the
// floor's "-t 10.000" and in the video_s_per_export_s counter, so a changed duration must be
// carried to both places.
MotionProject fixed_project() {
  const char* scenes[] = {
      R"({"id":"hook","duration":3,"background":{"type":"gradient","from":"#fdf6e3","to":"#e8dcc0","angle":135},
          "elements":[{"id":"t","type":"title","content":"Ship faster","position":{"x":120,"y":200},"size":{"width":1200,"height":200}},
                      {"id":"u","type":"underline","position":{"x":120,"y":420},"size":{"width":700,"height":0}}]})",
      R"({"id":"chart","duration":4,"background":{"type":"solid","color":"#101010"},
          "elements":[{"id":"c","type":"chart","position":{"x":200,"y":200},"size":{"width":1200,"height":600},
                       "data":[{"label":"Mon","value":3},{"label":"Tue","value":5},{"label":"Wed","value":8}]},
                      {"id":"a","type":"sketch-arrow","position":{"x":1500,"y":300},"size":{"width":-200,"height":200}}]})",
      R"({"id":"end","duration":3,"background":{"type":"solid","color":"#fafafa"},
          "elements":[{"id":"p","type":"phone","position":{"x":780,"y":100},"size":{"width":360,"height":740}},
                      {"id":"k","type":"checkmark","position":{"x":1300,"y":400}}]})"};
  MotionProject p;
  p.project.title = "Bench";
  p.project.format = VideoFormat::Horizontal;
  p.project.width = 1920;
  p.project.height = 1080;
  p.project.fps = 30;
  for (const char* s : scenes) p.scenes.push_back(read_scene_text(s).value());
  return p;
}

// Takes its argument by value, so sorting leaves the caller's samples in the order they were
// measured. An even count gives the upper of the two middle values: of four samples, index 2, the
// third smallest. No samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The steady clock does not jump when the system time is set, so an interval cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The floor: the same stills, photographed once beforehand and kept as PNG
// files, encoded by ffmpeg alone from the concat list with the export's
// settings.
std::optional<std::string> prepare_floor(const std::filesystem::path& root, const MotionProject& project,
                                         platform::SpawnOptions& encode) {
  // Returns nothing on success and a message on failure. `encode` is filled in only at the end, so
  // it is fit to run only after a success. The captions are loaded from `root`, so the caller has
  // to write them there first.
  const auto browser = host::find_browser();
  if (!browser) return "no browser";
  const auto stills = root / "stills";
  std::filesystem::create_directories(stills);
  const auto segments = cut_segments(project, load_captions(root).cues);
  // The camera takes the project's own width and height, so the PNG files have the size of the
  // video and the floor needs no scaling step.
  host::CameraSetup setup;
  setup.width = project.project.width;
  setup.height = project.project.height;
  setup.profile_parent = stills;
  host::PageCamera camera(*browser, setup);
  for (std::size_t n = 0; n < segments.size(); ++n) {
    // Page and picture share the segment's index and differ only in extension, which keeps the PNG
    // names in step with the order of `segments`.
    const auto page = stills / frame_name(n, "html");
    (void)fs::write_file_atomic(page, frame_page(root / "output", project, std::nullopt, segments[n]));
    auto shot = camera.photograph(file_url(page), std::chrono::seconds(120), {});
    if (shot.end != host::Shot::End::Taken) return "could not photograph a still: " + shot.message;
    (void)fs::write_file_atomic(stills / frame_name(n, "png"), shot.png);
  }
  (void)fs::write_file_atomic(stills / ".mframes.txt", frame_list(segments));
  // The list and floor.mp4 are relative names, so they depend on the working directory being
  // `stills`. -y lets each round overwrite the previous round's floor.mp4, and -nostdin stops
  // ffmpeg from waiting on the terminal. The silent track from anullsrc has no end of its own;
  // -shortest and -t bound the output.
  encode.program = "ffmpeg";
  encode.cwd = stills;
  encode.args = {"-nostdin", "-y", "-f", "concat", "-safe", "0", "-i", ".mframes.txt", "-f", "lavfi", "-i",
                 "anullsrc=channel_layout=stereo:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-vf",
                 "fps=30,format=yuv420p", "-c:v", "libx264", "-preset", "medium", "-c:a", "aac", "-shortest",
                 "-movflags", "+faststart", "-t", "10.000", "floor.mp4"};
  return std::nullopt;
}

// Rounds alternate the export and the floor, so both meet the same load.
void BM_ExportAgainstEncode(benchmark::State& state) {
  auto root = platform::make_private_temp_dir("orvek-bench-export-");
  if (!root.ok()) {
    state.SkipWithError(root.error().c_str());
    return;
  }
  (void)fs::write_file_atomic(root.value() / "captions/captions.json",
                              R"({"cues":[{"start":0.5,"end":2.5,"text":"Meet the plan"},)"
                              R"({"start":4,"end":6,"text":"Numbers that move"},)"
                              R"({"start":8,"end":9.5,"text":"Done"}]})");
  const MotionProject project = fixed_project();
  platform::SpawnOptions encode;
  // Photographing the stills happens before the timing loop, so the floor's samples hold ffmpeg's
  // work alone.
  if (auto failed = prepare_floor(root.value(), project, encode)) {
    state.SkipWithError(failed->c_str());
    return;
  }
  std::vector<double> ours, floor;
  // The benchmark is registered for a single iteration, and the rounds are counted in here: an
  // argument of 3 gives three export samples and three floor samples for the medians.
  for (auto _ : state) {
    for (int round = 0; round < state.range(0); ++round) {
      auto begin = std::chrono::steady_clock::now();
      auto out = export_mp4(root.value(), project, "bench.mp4");
      ours.push_back(seconds_since(begin));
      if (!out.ok()) {
        state.SkipWithError(out.error().c_str());
        // This leaves only the loop over rounds; the outer loop then ends as well, because it has
        // one iteration.
        break;
      }
      begin = std::chrono::steady_clock::now();
      auto encoded = platform::run(encode);
      floor.push_back(seconds_since(begin));
      // An ffmpeg that could not be run and one that ran but exited with an error both count as
      // failure.
      if (!encoded.ok() || encoded->exit_code != 0) {
        state.SkipWithError("ffmpeg could not encode the stills");
        break;
      }
    }
  }
  // If the first export fails, `ours` holds one sample and `floor` none; the check then keeps the
  // ratio below from dividing by a median of 0.
  if (!ours.empty() && !floor.empty()) {
    state.counters["export_s"] = median(ours);
    state.counters["floor_s"] = median(floor);
    // With medians of 4 s for the export and 2.5 s for the floor, this gives 10 / 4 = 2.5 seconds
    // of video per second, and the ratio below 4 / 2.5 = 1.6.
    state.counters["video_s_per_export_s"] = 10.0 / median(ours);
    state.counters["export_over_floor"] = median(ours) / median(floor);
  }
  // The overload taking an error code does not throw on a file system error, so a failed clean-up
  // cannot end the benchmark program.
  std::error_code ec;
  std::filesystem::remove_all(root.value(), ec);
}
// Wall time is what counts here: the encoding runs in a child process, whose processor time is not
// part of this process's own.
BENCHMARK(BM_ExportAgainstEncode)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
