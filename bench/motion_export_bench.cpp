// The MP4 export of a fixed 10-second, three-scene 1080p project with three
// caption cues (six stills): frames photographed by headless chromium,
// encoded by ffmpeg. Reports seconds of video per second of export.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "base/fs.hpp"
#include "motion/mp4_export.hpp"
#include "motion/project.hpp"
#include "platform/exclusive_create.hpp"

namespace {

using namespace orvek;
using namespace orvek::motion;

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

void BM_ExportTenSeconds(benchmark::State& state) {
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
  double seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    auto out = export_mp4(root.value(), project, "bench.mp4");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!out.ok()) {
      state.SkipWithError(out.error().c_str());
      break;
    }
  }
  if (seconds > 0) state.counters["video_s_per_export_s"] = 10.0 / seconds;
  std::error_code ec;
  std::filesystem::remove_all(root.value(), ec);
}
BENCHMARK(BM_ExportTenSeconds)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
