#include "platform/left_behind.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace orvek::platform {

namespace {

std::mutex g_mutex;
std::vector<pid_t> g_groups;

bool group_has_members(pid_t pgid) { return ::killpg(pgid, 0) == 0 || errno == EPERM; }

// Never our own group, nor init's.
bool may_signal(pid_t pgid) { return pgid > 1 && pgid != ::getpgrp(); }

}  // namespace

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
  if (signalled == 0) return 0;
  // A moment to exit cleanly, then no choice.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    bool any = false;
    for (pid_t g : groups) any = any || (may_signal(g) && ::killpg(g, 0) == 0);
    if (!any || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t g : groups)
    if (may_signal(g)) ::killpg(g, SIGKILL);
  return signalled;
}

}  // namespace orvek::platform
