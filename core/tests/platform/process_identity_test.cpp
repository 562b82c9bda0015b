/*
 * Process state is read from outside by pid: alive, exiting, start time and starting environment.
 * Forked children are brought into a known state first (ended but not reaped, reaped, or paused)
 * and then queried. The order matters, since a zombie still answers some queries that fail once
 * waitpid has collected it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/time.hpp"
#include "platform/process_tree.hpp"
#include "support/outside_sleep.hpp"

using namespace orvek::platform;
using namespace std::chrono_literals;

TEST(ProcessIdentity, ZombieIsNotAliveButExitingUntilReapedAndGone) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stream buffers copied from the test program.
  if (child == 0) ::_exit(0);
  // Not reaped yet: the child lingers as a zombie.
  for (int i = 0; i < 200; ++i) {
    siginfo_t info{};
    // WNOWAIT reports the exit but leaves the child unreaped, so the zombie is still there for the
    // checks below.
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(is_process_alive(child));
  EXPECT_TRUE(is_process_exiting(child));
  EXPECT_TRUE(process_start_ticks(child).has_value()) << "a zombie still has its /proc entry";
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(is_process_alive(child));
  EXPECT_TRUE(is_process_exiting(child)) << "a process that is gone has ended";
  EXPECT_FALSE(process_start_ticks(child).has_value());
}

TEST(ProcessIdentity, StartTimeIsStableAndOrdered) {
  const auto own = process_start_ticks(::getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(process_start_ticks(::getpid()), own);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // Must be read before the kill and reap, after which the pid has no start time left.
  const auto child_start = process_start_ticks(child);
  EXPECT_FALSE(is_process_exiting(child));
  EXPECT_FALSE(is_process_exiting(::getpid()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(child_start.has_value());
  // Equal is allowed: clock ticks are coarse, and both processes may start within one.
  EXPECT_GE(*child_start, *own);

  const auto secs = process_start_unix_seconds(::getpid());
  ASSERT_TRUE(secs.has_value());
  // One second of slack covers rounding when ticks since boot are turned into wall-clock seconds.
  EXPECT_LE(*secs, orvek::unix_seconds_now() + 1);
  EXPECT_GT(*secs, orvek::unix_seconds_now() - 24 * 3600) << "the test program started today";

  EXPECT_FALSE(process_start_ticks(0).has_value());
  EXPECT_FALSE(process_start_ticks(-5).has_value());
}

// The environment a program was started with, matched entry by entry: a name
// that ends another, a value that begins another and a value that runs on
// into the next entry are not the entry.
TEST(ProcessIdentity, EnvironmentHoldsOnlyTheWholeEntry) {
  const std::string long_value(100000, 'v');  // longer than one read
  const orvek::test::OutsideSleep sleep({"A=12", "XB=1", "C=", "D=x=y", "LONG=" + long_value, "E=last"});
  ASSERT_TRUE(sleep.start().has_value());
  struct Case {
    const char* name;
    std::string value;
    bool holds;
  };
  // The explicit length 7 keeps the zero byte inside "12\0XB=1". Those bytes follow "A=" in the
  // environment block, where entries are separated by zero bytes, so a plain byte comparison would
  // wrongly match across two entries.
  const Case cases[] = {
      {"A", "12", true},   {"A", "1", false},       {"A", "123", false},  {"B", "1", false},
      {"XB", "1", true},   {"C", "", true},         {"D", "x=y", true},   {"D", "x", false},
      {"E", "last", true}, {"E", "las", false},     {"LONG", long_value, true},
      {"LONG", long_value + "v", false},            {"A", std::string("12\0XB=1", 7), false},
      {"PATH", "/usr/bin", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(process_environment_holds(sleep.pid(), c.name, c.value), c.holds) << c.name << "=" << c.value.substr(0, 20);
  EXPECT_FALSE(process_environment_holds(0, "A", "12"));
  EXPECT_FALSE(process_environment_holds(-1, "A", "12"));
}
