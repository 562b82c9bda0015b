// Lists a generated 50,000-file repository with the project walker and with
// `git ls-files -co --exclude-standard`, so the two times can be compared
// side by side (the walker should stay within 1.5x of git).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/walker.hpp"
#include "platform/process.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;

const stdfs::path& tree() {
  static const stdfs::path root = [] {
    stdfs::path dir = stdfs::temp_directory_path() / ("orvek-walker-bench-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
    for (int d = 0; d < kFolders; ++d) {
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
    std::atexit([] {
      std::error_code ec;
      stdfs::remove_all(tree(), ec);
    });
    return dir;
  }();
  return root;
}

void BM_ListProjectFiles(benchmark::State& state) {
  const auto& root = tree();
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
BENCHMARK(BM_ListProjectFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitLsFiles(benchmark::State& state) {
  const auto& root = tree();
  orvek::platform::SpawnOptions git;
  git.program = "git";
  git.args = {"ls-files", "-co", "--exclude-standard"};
  git.cwd = root;
  orvek::platform::RunOptions options;
  options.linger = std::chrono::milliseconds(0);
  options.poll_interval = std::chrono::milliseconds(1);
  for (auto _ : state) {
    auto out = orvek::platform::run(git, options);
    if (!out.ok() || out->exit_code != 0) {
      state.SkipWithError("git ls-files failed");
      return;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GitLsFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
