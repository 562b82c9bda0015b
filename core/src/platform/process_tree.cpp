#include "platform/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace orvek::platform {
namespace {

struct Stat {
  pid_t ppid = 0;
  pid_t pgid = 0;
  char state = '?';
  std::uint64_t start_ticks = 0;
  bool has_start = false;
  bool exiting = false;
};

// The kernel's PF_EXITING: set as the process starts to exit, before it lets
// go of its memory, long before it becomes a zombie.
constexpr unsigned long kKernelFlagExiting = 0x4;

// Fields of /proc/<pid>/stat after the command name, which may itself hold
// blanks and parentheses, so we parse from the last ')'.
bool read_stat(pid_t pid, Stat* out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  long ppid = 0, pgid = 0;
  rest >> out->state >> ppid >> pgid;
  if (!rest) return false;
  out->ppid = static_cast<pid_t>(ppid);
  out->pgid = static_cast<pid_t>(pgid);
  // Fields 6 to 21 (session … itrealvalue) stand between the group and the
  // start time; of them only the kernel's flags (field 9) are kept.
  std::string skipped;
  for (int i = 6; i <= 21 && rest; ++i) {
    if (i != 9) {
      rest >> skipped;
      continue;
    }
    unsigned long flags = 0;
    if (rest >> flags) out->exiting = (flags & kKernelFlagExiting) != 0;
  }
  unsigned long long start = 0;
  if (rest >> start) {
    out->start_ticks = start;
    out->has_start = true;
  }
  return true;
}

std::map<pid_t, Stat> all_processes() {
  std::map<pid_t, Stat> procs;
  DIR* dir = ::opendir("/proc");
  if (!dir) return procs;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    Stat s;
    if (read_stat(static_cast<pid_t>(pid), &s)) procs[static_cast<pid_t>(pid)] = s;
  }
  ::closedir(dir);
  return procs;
}

std::vector<pid_t> descendants_in(const std::map<pid_t, Stat>& procs, pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, s] : procs) children.emplace(s.ppid, pid);
  std::vector<pid_t> out;
  std::vector<pid_t> stack{root};
  while (!stack.empty()) {
    const pid_t p = stack.back();
    stack.pop_back();
    auto [lo, hi] = children.equal_range(p);
    for (auto it = lo; it != hi; ++it) {
      out.push_back(it->second);
      stack.push_back(it->second);
    }
  }
  return out;
}

// More than any environment the kernel hands a program (a quarter of the
// stack limit at most); a file that goes on is not a process's environment.
constexpr std::size_t kEnvironmentReadLimit = std::size_t{64} << 20;

bool refused(pid_t pid) { return pid <= 1 || pid == ::getpid() || pid == ::getpgrp(); }

}  // namespace

std::vector<pid_t> descendants_of(pid_t pid) { return descendants_in(all_processes(), pid); }

bool kill_process_tree(pid_t pid) {
  if (refused(pid)) return false;
  const pid_t own_group = ::getpgrp();
  bool delivered = false;
  // Two sweeps: a process that forked while we were stopping its parent is
  // caught by the second. Stopping first keeps the tree from growing between.
  for (int sweep = 0; sweep < 2; ++sweep) {
    const auto procs = all_processes();
    std::vector<pid_t> targets = descendants_in(procs, pid);
    targets.insert(targets.begin(), pid);
    for (pid_t p : targets)
      if (!refused(p)) ::kill(p, SIGSTOP);
    for (pid_t p : targets) {
      if (refused(p)) continue;
      auto it = procs.find(p);
      if (it != procs.end() && it->second.pgid == p && p != own_group) {
        if (::killpg(p, SIGKILL) == 0) delivered = true;
      }
      if (::kill(p, SIGKILL) == 0) delivered = true;
    }
  }
  return delivered;
}

bool is_process_alive(pid_t pid) {
  if (pid <= 0) return false;
  Stat s;
  if (!read_stat(pid, &s)) return false;
  return s.state != 'Z' && s.state != 'X' && s.state != 'x';
}

bool is_process_exiting(pid_t pid) {
  if (pid <= 0) return false;
  Stat s;
  if (!read_stat(pid, &s)) return true;
  return s.exiting || s.state == 'Z' || s.state == 'X' || s.state == 'x';
}

std::optional<std::uint64_t> process_start_ticks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  Stat s;
  if (!read_stat(pid, &s) || !s.has_start) return std::nullopt;
  return s.start_ticks;
}

std::optional<std::int64_t> process_start_unix_seconds(pid_t pid) {
  const auto ticks = process_start_ticks(pid);
  if (!ticks) return std::nullopt;
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (hz <= 0) return std::nullopt;
  std::ifstream in("/proc/stat");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("btime ", 0) != 0) continue;
    const long long boot = std::strtoll(line.c_str() + 6, nullptr, 10);
    if (boot <= 0) return std::nullopt;
    return static_cast<std::int64_t>(boot) + static_cast<std::int64_t>(*ticks / static_cast<std::uint64_t>(hz));
  }
  return std::nullopt;
}

bool process_environment_holds(pid_t pid, std::string_view name, std::string_view value) {
  if (pid <= 0) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const std::string wanted = std::string(name) + "=" + std::string(value);
  // Entries end with a NUL; each is compared whole as it ends, and one longer
  // than the wanted entry is skipped, so the read holds one entry at most.
  std::string entry;
  bool too_long = false;
  bool found = false;
  bool ended = false;
  std::size_t total = 0;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    ended = got == 0;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
    for (ssize_t i = 0; i < got && !found; ++i) {
      if (buffer[i] == '\0') {
        found = !too_long && entry == wanted;
        entry.clear();
        too_long = false;
      } else if (!too_long) {
        entry += buffer[i];
        too_long = entry.size() > wanted.size();
      }
    }
    if (found || total > kEnvironmentReadLimit) break;
  }
  ::close(fd);
  // The last entry needs no closing NUL (a program may have cut its own),
  // but only a read that came to the end has seen all of it.
  return found || (ended && !too_long && entry == wanted);
}

}  // namespace orvek::platform
