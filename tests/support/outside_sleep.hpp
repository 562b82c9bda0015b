#pragma once
// A `sleep` the test starts itself, outside the program's own start, with
// exactly the environment the test gives it: a live process of the user's
// that a registry can name by its true pid and start time. Stopped and
// reaped when the object goes.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"

namespace orvek::test {

class OutsideSleep {
 public:
  explicit OutsideSleep(std::vector<std::string> env = {}) : env_(std::move(env)) {
    const auto program = platform::find_program("sleep");
    if (!program) return;
    const std::string path = program->string();
    std::vector<char*> argv{const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    std::vector<char*> envp;
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The write end closes at the exec: once the read sees the end, the
    // process runs `sleep` with its own environment, not a copy of ours.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      ::execve(path.c_str(), argv.data(), envp.data());
      const char failed = 1;
      (void)!::write(ends[1], &failed, 1);
      ::_exit(127);
    }
    ::close(ends[1]);
    char byte = 0;
    ssize_t got = 0;
    while (pid_ > 0 && (got = ::read(ends[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    ::close(ends[0]);
    if (pid_ > 0 && got > 0) {  // the exec failed
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (pid_ > 0) start_ = platform::process_start_ticks(pid_);
  }
  ~OutsideSleep() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  OutsideSleep(const OutsideSleep&) = delete;
  OutsideSleep& operator=(const OutsideSleep&) = delete;

  pid_t pid() const { return pid_; }
  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }
  // Its start in clock ticks since boot; none when it could not be started
  // (as when an entry is longer than the system lets a program be given).
  const std::optional<std::uint64_t>& start() const { return start_; }
  // Whether it still runs; a zombie does not (it is ours to reap, so a
  // process that was killed stays one until the object goes).
  bool alive() const { return pid_ > 0 && platform::is_process_alive(pid_); }

 private:
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  std::optional<std::uint64_t> start_;
};

}  // namespace orvek::test
