// Lists generated repositories (900 and 50,000 files, a tenth of them left
// out by the .gitignore) with the project walker and with
// `git ls-files -co --exclude-standard`, in the same run, so the two times
// can be compared side by side; bench/compare/walker.sh prints the ratios
// against the goal (the walker within 1.2x of git at every size).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "files/walker.hpp"
#include "platform/heap.hpp"
#include "platform/process.hpp"

namespace {

namespace stdfs = std::filesystem;

constexpr int kFilesPerFolder = 100;

// The heap as the console program sets it up before any command
// (console/src/main.cpp): grown in large steps and kept when freed. With the
// C library's defaults every repetition would hand the previous one's memory
// back to the system and fault it in again, timing the allocator's trimming
// rather than the walk the program runs.
const bool kProgramHeap = [] {
  orvek::platform::prefer_large_heap_steps();
  return true;
}();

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

// git's listing, read in full as the program would read it. git is started
// with posix_spawn, which shares this process's memory until git is running,
// rather than with fork: a fork marks every page of this process's heap
// copy-on-write, so the walker's next repetition would fault its whole heap
// in again and be timed for git's start.
std::optional<std::size_t> git_ls_files(const stdfs::path& root) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
  char git[] = "git";
  char ls_files[] = "ls-files";
  char co[] = "-co";
  char exclude[] = "--exclude-standard";
  char* argv[] = {git, ls_files, co, exclude, nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "git", &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::size_t bytes = 0;
  char buffer[64 * 1024];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes += static_cast<std::size_t>(n);
  }
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return bytes;
}

void BM_GitLsFiles(benchmark::State& state) {
  const auto& root = tree(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto listed = git_ls_files(root);
    if (!listed) {
      state.SkipWithError("git ls-files failed");
      return;
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_GitLsFiles)->Arg(9)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
