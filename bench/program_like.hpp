#pragma once
// What the side-by-side benchmarks share so that both sides are timed as
// they run for a user: our code under the heap settings the console program
// makes before any command, and the standard tool started without copying
// this process's memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/heap.hpp"

namespace orvek::bench {

// The heap as console/src/main.cpp sets it up: grown in large steps and kept
// when freed. With the C library's defaults every repetition would hand the
// previous one's memory back to the system and fault it in again, timing the
// allocator's trimming rather than our work.
inline const bool kProgramHeap = [] {
  orvek::platform::prefer_large_heap_steps();
  return true;
}();

// Runs `argv` in `cwd` and reads its output in full, as the program would;
// the number of bytes, or nothing when it could not start or failed. It is
// started with posix_spawn rather than fork: a fork marks every page of this
// process's heap copy-on-write, so our side's next repetition would fault
// its whole heap in again and be timed for the other tool's start.
inline std::optional<std::size_t> spawned_output_bytes(const std::vector<std::string>& argv,
                                                       const std::filesystem::path& cwd = {}) {
  if (argv.empty()) return std::nullopt;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> owned = argv;
  std::vector<char*> args;
  for (auto& a : owned) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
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

}  // namespace orvek::bench
