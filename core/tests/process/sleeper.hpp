#pragma once
// A live child of ours that only waits, stopped and reaped when the test
// ends: a process that the registry's checks must tell apart from ours.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "platform/process_tree.hpp"

namespace orvek::test {

struct Sleeper {
  pid_t pid = ::fork();
  std::optional<std::uint64_t> start;  // its start in clock ticks since boot
  Sleeper() {
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
    if (pid > 0) start = platform::process_start_ticks(pid);
  }
  ~Sleeper() {
    if (pid <= 0) return;  // a failed fork has nothing to stop
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  std::uint32_t id() const { return static_cast<std::uint32_t>(pid); }
};

}  // namespace orvek::test
