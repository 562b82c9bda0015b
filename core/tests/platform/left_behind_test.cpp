#include "platform/left_behind.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace

TEST(LeftBehind, WhatACommandLeftRunningEndsOnRequestButAppsStay) {
  // A background child of a finished command, with its output elsewhere so
  // the command's pipes close.
  const pid_t sleeper = run_and_get_pid("sleep 1000 >/dev/null 2>&1 & echo $!");
  ASSERT_GT(sleeper, 0);
  // A program started on purpose to outlive us.
  p::SpawnOptions app;
  app.program = "sleep";
  app.args = {"1000"};
  app.stdout_mode = p::Output::Null;
  app.stderr_mode = p::Output::Null;
  auto detached = p::spawn_detached(app);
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
