#include "platform/left_behind.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process_tree.hpp"

namespace orvek::platform {

namespace {

std::mutex g_mutex;
std::vector<pid_t> g_groups;
// Whether the mark was ever handed out; a program that started no command
// skips the walk over every process on its way out.
std::atomic<bool> g_mark_given{false};

bool group_has_members(pid_t pgid) { return ::killpg(pgid, 0) == 0 || errno == EPERM; }

// Never our own group, nor init's.
bool may_signal(pid_t pgid) { return pgid > 1 && pgid != ::getpgrp(); }

// Whether the process's environment holds exactly our mark. Only processes
// of our own user can be read, which are the only ones ours could be.
bool carries_our_mark(pid_t pid) { return process_environment_holds(pid, kOwnerMarkVariable, owner_mark()); }

// Processes with our mark that are not ours to wait for: neither us nor
// anything below a child of ours.
std::vector<pid_t> marked_strays() {
  if (!g_mark_given.load()) return {};
  std::vector<pid_t> ours = descendants_of(::getpid());
  std::sort(ours.begin(), ours.end());
  std::vector<pid_t> found;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return found;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long value = std::strtol(e->d_name, &end, 10);
    if (value <= 1 || *end != '\0') continue;
    const auto pid = static_cast<pid_t>(value);
    if (pid == ::getpid() || std::binary_search(ours.begin(), ours.end(), pid)) continue;
    if (is_process_alive(pid) && carries_our_mark(pid)) found.push_back(pid);
  }
  ::closedir(dir);
  return found;
}

}  // namespace

const std::string& owner_mark() {
  g_mark_given.store(true);
  static const std::string mark = [] {
    const pid_t self = ::getpid();
    const auto start = process_start_ticks(self);
    return std::to_string(self) + "-" + std::to_string(start.value_or(0));
  }();
  return mark;
}

void remember_group_if_alive(pid_t pgid) {
  std::lock_guard lock(g_mutex);
  // Emptied groups are dropped as we go, so the list stays short and an id
  // the system hands out again later is not taken for one of ours.
  std::erase_if(g_groups, [](pid_t g) { return !group_has_members(g); });
  if (!may_signal(pgid) || !group_has_members(pgid)) return;
  for (pid_t g : g_groups)
    if (g == pgid) return;
  g_groups.push_back(pgid);
}

std::size_t end_left_behind() {
  std::vector<pid_t> groups;
  {
    std::lock_guard lock(g_mutex);
    groups.swap(g_groups);
  }
  std::size_t signalled = 0;
  for (pid_t g : groups) {
    if (may_signal(g) && ::killpg(g, SIGTERM) == 0) ++signalled;
  }
  const std::vector<pid_t> strays = marked_strays();
  for (pid_t p : strays) {
    if (::kill(p, SIGTERM) == 0) ++signalled;
  }
  if (signalled == 0) return 0;
  // A moment to exit cleanly, then no choice.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    bool any = false;
    for (pid_t g : groups) any = any || (may_signal(g) && ::killpg(g, 0) == 0);
    for (pid_t p : strays) any = any || is_process_alive(p);
    if (!any || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t g : groups)
    if (may_signal(g)) ::killpg(g, SIGKILL);
  // Looked up afresh: a pid that ended meanwhile may belong to someone else
  // now, and a stray may have started another on its way out.
  for (int sweep = 0; sweep < 2; ++sweep) {
    for (pid_t p : marked_strays()) ::kill(p, SIGKILL);
  }
  // Gone before we return, so that the caller (the program on its way out)
  // leaves nothing half-stopped behind.
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!marked_strays().empty() && std::chrono::steady_clock::now() < gone_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return signalled;
}

}  // namespace orvek::platform
