// Lists generated repositories (900 and 50,000 files, a tenth of them left
// out by the .gitignore) with the project walker and with
// `git ls-files -co --exclude-standard`, in the same run, so the two times
// can be compared side by side; bench/compare/walker.sh prints the ratios
// against the goal (the walker within 1.2x of git at every size).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "files/walker.hpp"
#include "program_like.hpp"
#include "platform/process.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFilesPerFolder = 100;

std::map<int, stdfs::path>& trees() {
  static std::map<int, stdfs::path> made;
  return made;
}

// A repository of `folders` folders of 100 files each, made once per run.
const stdfs::path& tree(int folders) {
  auto& made = trees();
  if (auto it = made.find(folders); it != made.end()) return it->second;
  if (made.empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const auto& [n, dir] : trees()) stdfs::remove_all(dir, ec);
    });
  }
  const stdfs::path dir = stdfs::temp_directory_path() /
                          ("orvek-walker-bench-" + std::to_string(::getpid()) + "-" + std::to_string(folders));
  stdfs::create_directories(dir);
  for (int d = 0; d < folders; ++d) {
    const stdfs::path sub = dir / ("pkg" + std::to_string(d / 20)) / ("mod" + std::to_string(d));
    stdfs::create_directories(sub);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      std::ofstream(sub / ("file" + std::to_string(f) + (f % 10 == 0 ? ".log" : ".rs"))) << "x";
    }
  }
  std::ofstream(dir / ".gitignore") << "*.log\n/target/\n";
  orvek::platform::SpawnOptions git;
  git.program = "git";
  git.args = {"init", "--quiet"};
  git.cwd = dir;
  (void)orvek::platform::run(git);
  return made.emplace(folders, dir).first->second;
}

void BM_ListProjectFiles(benchmark::State& state) {
  const auto& root = tree(static_cast<int>(state.range(0)));
  std::size_t count = 0;
  for (auto _ : state) {
    auto listed = orvek::files::list_project_files(root);
    if (!listed.ok()) {
      state.SkipWithError(listed.error().c_str());
      return;
    }
    count = listed->files.size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["files"] = static_cast<double>(count);
}
BENCHMARK(BM_ListProjectFiles)->Arg(9)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same walk handed over as std::filesystem::path values, as the project
// profile takes it.
void BM_WalkFilesAsPaths(benchmark::State& state) {
  const auto& root = tree(static_cast<int>(state.range(0)));
  const auto rules = orvek::files::load_ignore_rules(root);
  for (auto _ : state) {
    auto listed = orvek::files::walk_files(root, rules);
    if (!listed.ok()) {
      state.SkipWithError(listed.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_WalkFilesAsPaths)->Arg(9)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitLsFiles(benchmark::State& state) {
  const auto& root = tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto listed = orvek::bench::spawned_output_bytes({"git", "ls-files", "-co", "--exclude-standard"}, root);
    if (!listed) {
      state.SkipWithError("git ls-files failed");
      return;
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_GitLsFiles)->Arg(9)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
