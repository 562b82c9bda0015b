// Indexes a generated 10,000-file project: a full index (every file extracted,
// spread across the cores) and a second index of the unchanged project, where
// every file comes from the cache. Beside it, the floor under any check of an
// unchanged project: a walk of the same folders that looks at each file's
// size and time. Target: the second index within 2x of that walk
// (bench/targets.py).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "intel/index_builder.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// The path is never destroyed: the clean-up at exit runs after static objects
// are gone, and it still needs the path.
const stdfs::path& project() {
  static const stdfs::path* root = [] {
    auto* made = new stdfs::path(stdfs::temp_directory_path() / ("orvek-index-bench-" + std::to_string(::getpid())));
    const stdfs::path& dir = *made;
    stdfs::create_directories(dir / ".git");
    for (int d = 0; d < kFolders; ++d) {
      const stdfs::path sub = dir / "src" / ("mod" + std::to_string(d));
      stdfs::create_directories(sub);
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const std::string name = "item" + std::to_string(f);
        std::ofstream out(sub / (name + ".rs"));
        out << "use crate::mod" << (d + 1) % kFolders << "::item" << f << ";\n\n"
            << "pub struct " << name << "_state { count: u32 }\n\n"
            << "impl " << name << "_state {\n"
            << "    pub fn step(&mut self) -> u32 { self.count += 1; helper_" << f << "(self.count) }\n"
            << "}\n\n"
            << "pub fn helper_" << (f + 1) % kFilesPerFolder << "_" << d << "(x: u32) -> u32 { x * 2 }\n";
      }
    }
    std::ofstream(dir / "src" / "lib.rs") << "pub mod mod0;\n";
    std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(project(), ec);
    });
    return made;
  }();
  return *root;
}

void BM_FullIndex(benchmark::State& state) {
  const auto& root = project();
  std::size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    stdfs::remove_all(root / ".orvek-ziru", ec);
    state.ResumeTiming();
    auto graph = orvek::intel::build_project_index(root);
    if (!graph.ok()) {
      state.SkipWithError(graph.error().c_str());
      return;
    }
    files = graph->files.size();
    benchmark::DoNotOptimize(graph);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_FullIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SecondIndexUnchanged(benchmark::State& state) {
  const auto& root = project();
  if (!orvek::intel::build_project_index(root).ok()) {
    state.SkipWithError("first index failed");
    return;
  }
  std::size_t files = 0;
  for (auto _ : state) {
    auto graph = orvek::intel::build_project_index(root);
    if (!graph.ok()) {
      state.SkipWithError(graph.error().c_str());
      return;
    }
    files = graph->files.size();
    benchmark::DoNotOptimize(graph);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_SecondIndexUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkAndLookFloor(benchmark::State& state) {
  const auto& root = project();
  std::size_t files = 0;
  for (auto _ : state) {
    files = 0;
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (it->is_directory(ec) && (name == ".git" || name == ".orvek-ziru")) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(ec)) continue;
      bytes += it->file_size(ec);
      benchmark::DoNotOptimize(it->last_write_time(ec));
      ++files;
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkAndLookFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
