#include "platform/left_behind.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "support/eventually.hpp"

namespace p = orvek::platform;
using namespace std::chrono_literals;

namespace {

bool eventually_gone(pid_t pid) {
  return orvek::test::eventually([pid] { return !p::is_process_alive(pid); });
}

pid_t run_and_get_pid(const std::string& script) {
  p::SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", script};
  p::RunOptions ro;
  ro.linger = 50ms;
  auto r = p::run(o, ro);
  if (!r.ok()) return 0;
  return static_cast<pid_t>(std::stol(r->out));
}

// A program with its output on the null device.
p::SpawnOptions quiet(std::string program, std::vector<std::string> args) {
  p::SpawnOptions o;
  o.program = std::move(program);
  o.args = std::move(args);
  o.stdout_mode = p::Output::Null;
  o.stderr_mode = p::Output::Null;
  return o;
}

}  // namespace

TEST(LeftBehind, WhatACommandLeftRunningEndsOnRequestButAppsStay) {
  // A background child of a finished command, with its output elsewhere so
  // the command's pipes close.
  const pid_t sleeper = run_and_get_pid("sleep 1000 >/dev/null 2>&1 & echo $!");
  ASSERT_GT(sleeper, 0);
  // A program started on purpose to outlive us.
  auto detached = p::spawn_detached(quiet("sleep", {"1000"}));
  ASSERT_TRUE(detached.ok()) << detached.error();

  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(p::is_process_alive(sleeper));
  EXPECT_GE(p::end_left_behind(), 1u);
  EXPECT_TRUE(eventually_gone(sleeper));
  EXPECT_TRUE(p::is_process_alive(detached.value()));
  p::kill_process_tree(detached.value());

  // Nothing left: nothing to do.
  (void)run_and_get_pid("echo 1");
  EXPECT_EQ(p::end_left_behind(), 0u);
}

// A command that put a child in a session of its own (`setsid cmd &`) left
// it outside its group; the mark in the child's environment still tells it
// is ours. A program detached on purpose carries no mark and stays.
TEST(LeftBehind, WhatACommandStartedInItsOwnSessionEndsToo) {
  const pid_t escaped = run_and_get_pid("setsid sleep 1000 >/dev/null 2>&1 </dev/null & echo $!");
  ASSERT_GT(escaped, 0);
  auto detached = p::spawn_detached(quiet("sh", {"-c", "setsid sleep 1000 & wait"}));
  ASSERT_TRUE(detached.ok()) << detached.error();
  std::vector<pid_t> kept;
  ASSERT_TRUE(orvek::test::eventually([&] {
    kept = p::descendants_of(detached.value());
    return !kept.empty();
  }));

  ASSERT_TRUE(orvek::test::eventually([&] { return p::is_process_alive(escaped); }));
  EXPECT_GE(p::end_left_behind(), 1u);
  EXPECT_TRUE(eventually_gone(escaped)) << "the command's child in its own session is still running";
  EXPECT_TRUE(p::is_process_alive(detached.value()));
  for (pid_t child : kept) EXPECT_TRUE(p::is_process_alive(child)) << "a detached app's own child was ended";
  p::kill_process_tree(detached.value());
}

// A child of ours that is still running is its caller's to stop, not a
// leftover.
TEST(LeftBehind, AChildStillRunningIsLeftToItsCaller) {
  auto child = p::spawn(quiet("sleep", {"1000"}));
  ASSERT_TRUE(child.ok()) << child.error();
  (void)p::end_left_behind();
  EXPECT_TRUE(p::is_process_alive(child.value().pid()));
  p::kill_process_tree(child.value().pid());
  child.value().wait();
}
