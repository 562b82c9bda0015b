#include "support/bounded_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvek::test {

namespace {

// A "Vm…:" line of /proc/self/status, in bytes (0 when absent).
std::uint64_t status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (!line.starts_with(prefix)) continue;
    std::istringstream words(line.substr(prefix.size()));
    std::uint64_t kib = 0;
    words >> kib;
    return kib * 1024;
  }
  return 0;
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

BoundedRun run_bounded(const std::function<std::string()>& step, std::uint64_t headroom,
                       std::chrono::seconds deadline) {
  BoundedRun run;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    run.failure = "no pipe";
    return run;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    run.failure = "no child";
    return run;
  }
  if (child == 0) {
    ::close(report[0]);
    const rlimit limit{status_bytes("VmSize") + headroom, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    // The peak is measured from here: "5" resets what the system recorded.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::uint64_t before = status_bytes("VmRSS");
    const std::string answer = step();
    const std::uint64_t peak = status_bytes("VmHWM");
    const std::uint64_t growth = peak > before ? peak - before : 0;
    write_all(report[1], reinterpret_cast<const char*>(&growth), sizeof growth);
    write_all(report[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string got;
  const auto until = std::chrono::steady_clock::now() + deadline;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd wait{report[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    run.failure = "still running at the deadline";
  } else if (WIFSIGNALED(status)) {
    run.failure = std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                  ::strsignal(WTERMSIG(status)) + ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.size() < sizeof(std::uint64_t)) {
    run.failure = "ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  } else {
    run.finished = true;
    std::memcpy(&run.peak_growth, got.data(), sizeof run.peak_growth);
    run.answer = got.substr(sizeof(std::uint64_t));
  }
  return run;
}

}  // namespace orvek::test
