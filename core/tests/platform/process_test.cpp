/*
 * Real child processes, mostly small sh scripts, show how programs are started, fed, stopped and
 * found. SpawnOptions describes the child, while RunOptions adds input, a time limit and a cancel
 * flag for the call that waits on it. A run that was stopped still returns an ok result, with the
 * reason in its end field; failure to start is an error instead. Tests that leave something
 * running write its pid to a file or keep the returned pid, so it can be checked or ended
 * afterwards. The 120-second bounds are loose on purpose: they only tell a prompt return from
 * waiting out a 300-second sleep.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/left_behind.hpp"
#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "platform/thread_cancel.hpp"
#include "support/eventually.hpp"
#include "support/scoped_cwd.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace p = orvek::platform;
using namespace std::chrono_literals;

namespace {
p::SpawnOptions sh(const std::string& script) {
  p::SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", script};
  return o;
}
}  // namespace

TEST(Spawn, ArgumentsReachTheProgramUnchanged) {
  p::SpawnOptions o;
  o.program = "printf";
  // printf reuses its format for each leftover argument, so every argument comes back in its own
  // brackets and the empty one shows as []. Any shell in between would have expanded $HOME or
  // split the words.
  o.args = {"[%s]", "a b", "", "\"q\" $HOME `x` ;|&"};
  auto r = p::run(o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "[a b][][\"q\" $HOME `x` ;|&]");
}

TEST(Spawn, MissingProgramAndMissingFolderAreErrors) {
  p::SpawnOptions o;
  o.program = "no-such-program-orvek";
  auto r = p::spawn(o);
  ASSERT_FALSE(r.ok());
  // Error 2 is ENOENT; it has to reach the caller although it arises while the child is being
  // started.
  EXPECT_NE(r.error().find("os error 2"), std::string::npos);
  auto o2 = sh("true");
  o2.cwd = "/no/such/folder";
  EXPECT_FALSE(p::run(o2).ok());
}

TEST(Spawn, StdinIsNullUnlessGiven) {
  auto r = p::run(sh("cat; echo done"));
  ASSERT_TRUE(r.ok());
  // cat ends at once only because its input is already at the end; an inherited terminal would
  // keep it waiting.
  EXPECT_EQ(r->out, "done\n");
  p::RunOptions ro;
  ro.stdin_data = std::string(200000, 'x');  // larger than a pipe buffer
  auto r2 = p::run(sh("wc -c"), ro);
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(std::stoul(r2->out), 200000u);
}

TEST(Spawn, ChildGetsItsOwnSessionAndEnvironment) {
  auto o = sh("ps -o sid= -p $$; echo \"$ORVEK_TEST_VAR\"");
  o.env = {{"ORVEK_TEST_VAR", "value"}};
  auto r = p::run(o);
  ASSERT_TRUE(r.ok());
  // stol stops at the first line's end, so only the session id is compared and the variable's line
  // is left for the next check.
  EXPECT_NE(std::stol(r->out), static_cast<long>(::getsid(0)));
  EXPECT_NE(r->out.find("value"), std::string::npos);
}

// A child that may die with us is forked; any other is started without
// copying our memory. Both must wire the child the same way.
TEST(Spawn, EitherWayOfStartingWiresTheChildAlike) {
  orvek::test::TempDir dir;
  for (const bool die_with_parent : {false, true}) {
    SCOPED_TRACE(die_with_parent ? "forked" : "shared");
    // Folder, environment, SIGPIPE back to its default (we ignore it), and
    // data on descriptor 3.
    auto o = sh("pwd; echo \"$ORVEK_TEST_VAR\"; grep SigIgn /proc/self/status; cat <&3");
    o.die_with_parent = die_with_parent;
    o.cwd = dir.path();
    o.env = {{"ORVEK_TEST_VAR", "value"}};
    o.fd3_data = "from three";
    auto r = p::run(o);
    ASSERT_TRUE(r.ok()) << r.error();
    const auto ignored_at = r->out.find("SigIgn:");
    ASSERT_NE(ignored_at, std::string::npos) << r->out;
    // Skips the 7 characters of "SigIgn:"; stoull then passes over the tab and reads the mask as
    // hexadecimal.
    const unsigned long long ignored = std::stoull(r->out.substr(ignored_at + 7), nullptr, 16);
    // Signal n has bit n-1 in this mask. SIGPIPE is 13 on Linux, so bit 12 (0x1000) must be clear.
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << r->out;
    EXPECT_EQ(r->out.substr(0, r->out.find('\n')), dir.path().string());
    EXPECT_NE(r->out.find("\nvalue\n"), std::string::npos) << r->out;
    EXPECT_TRUE(r->out.ends_with("\nfrom three")) << r->out;

    // Extra descriptors arrive as 3, 4 in the order given; both output
    // streams go to one file.
    int first[2], second[2];
    ASSERT_EQ(::pipe(first), 0);
    ASSERT_EQ(::pipe(second), 0);
    auto e = sh("echo one >&3; echo two >&4; echo out; echo err >&2");
    e.die_with_parent = die_with_parent;
    // Given in the opposite order to their creation, so the position in the list decides:
    // second[1] becomes 3 and receives "one", first[1] becomes 4 and receives "two".
    e.extra_fds = {second[1], first[1]};
    e.stdout_mode = p::Output::File;
    e.stderr_mode = p::Output::File;
    e.output_file = dir / (die_with_parent ? "forked.log" : "shared.log");
    auto ran = p::run(e);
    ::close(first[1]);
    ::close(second[1]);
    ASSERT_TRUE(ran.ok()) << ran.error();
    char buffer[16] = {};
    // Our own write ends are closed by now, so if the child wrote nothing this read returns 0
    // rather than blocking.
    EXPECT_EQ(::read(second[0], buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "one\n");
    EXPECT_EQ(::read(first[0], buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "two\n");
    ::close(first[0]);
    ::close(second[0]);
    // Both lines survive only if the two streams share a file position or append; separate
    // positions would let "err" overwrite "out".
    EXPECT_EQ(dir.read(die_with_parent ? "forked.log" : "shared.log"), "out\nerr\n");

    // A program that cannot start is an error naming why, not a child.
    auto missing = sh("true");
    missing.die_with_parent = die_with_parent;
    missing.cwd = dir / "no-such-folder";
    auto failed = p::spawn(missing);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("os error 2"), std::string::npos) << failed.error();
  }
}

TEST(Spawn, OnlyAProgramThatMayStartOthersCarriesOurMark) {
  const std::string variable = p::kOwnerMarkVariable;
  // The shell's ${NAME-none} prints "none" only when the variable is unset, so a mark that is set
  // but empty would still show as a difference.
  auto o = sh("echo \"${" + variable + "-none}\"");
  auto marked = p::run(o);
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ(marked->out, p::owner_mark() + "\n");
  // Without our mark it keeps whatever mark we were started with.
  const char* inherited = std::getenv(p::kOwnerMarkVariable);
  o.starts_no_others = true;
  auto unmarked = p::run(o);
  ASSERT_TRUE(unmarked.ok());
  EXPECT_EQ(unmarked->out, std::string(inherited ? inherited : "none") + "\n");
}

TEST(Run, AStartedChildRunsLikeOneRunStarts) {
  // Started first with its input waiting, then given the input and run.
  auto o = sh("cat; echo \" done $?\" >&2");
  // The pipe has to be asked for at spawn, since the data only turns up later, in run_started.
  o.stdin_mode = p::Input::Pipe;
  auto child = p::spawn(o);
  ASSERT_TRUE(child.ok()) << child.error();
  p::RunOptions ro;
  ro.stdin_data = std::string(200000, 'y');  // larger than a pipe buffer
  // The child is moved in and belongs to the run from here on. cat sends back what it reads, so
  // input must be fed while output is drained: 200000 bytes are more than two default 64 KiB pipes
  // hold, and writing everything first would block both sides.
  auto r = p::run_started(std::move(child).value(), o.new_session, ro);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->end, p::RunEnd::Exited);
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, *ro.stdin_data);
  EXPECT_EQ(r->err, " done 0\n");
}

TEST(Run, TimeoutAndCancelStopTheWholeTree) {
  orvek::test::TempDir dir;
  // The shell has started its background sleep once it wrote the sleep's pid.
  const auto pid_written = [&](const std::string& name) { return dir.read(name).ends_with("\n"); };

  // By the time limit. The stop must find the background sleep running, so a
  // limit that ran out before the shell got that far is doubled and tried again.
  auto limit = std::chrono::milliseconds(300);
  std::optional<p::RunOutput> timed;
  std::chrono::steady_clock::duration took{};
  // The limit goes 300 ms, 600 ms and so on, up to 38.4 s on the eighth attempt. The loop ends
  // early once a run has finished and its pid file ends in a newline, meaning the pid was written
  // in full.
  for (int attempt = 0; attempt < 8 && !(timed && pid_written("pids0")); ++attempt, limit *= 2) {
    // A pid left by an earlier attempt must not count for this one.
    std::filesystem::remove(dir / "pids0");
    p::RunOptions ro;
    ro.timeout = limit;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = p::run(sh("sleep 300 & echo $! > " + (dir / "pids0").string() + "; sleep 301"), ro);
    took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.ok()) << r.error();
    timed = std::move(r).value();
  }
  ASSERT_TRUE(pid_written("pids0")) << "the shell never got to start its background sleep";
  EXPECT_EQ(timed->end, p::RunEnd::TimedOut);
  EXPECT_LT(took, 120s) << "the run waited for the sleep";

  // By the cancel flag, raised once the background sleep runs.
  std::atomic<bool> cancel{false};
  p::RunOptions ro;
  ro.cancel = &cancel;
  std::thread setter([&] {
    orvek::test::eventually([&] { return pid_written("pids1"); });
    // Set even if the wait gave up, so the run below is cancelled anyway and the join can finish.
    cancel = true;
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto r = p::run(sh("sleep 300 & echo $! > " + (dir / "pids1").string() + "; sleep 301"), ro);
  setter.join();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->end, p::RunEnd::Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 120s) << "the run waited for the sleep";

  for (const char* name : {"pids0", "pids1"}) {
    // The background sleep is the shell's child, not ours; ending the shell alone would leave it
    // running.
    const pid_t grandchild = std::stoi(dir.read(name));
    EXPECT_TRUE(orvek::test::eventually([&] { return !p::is_process_alive(grandchild); }))
        << "the background sleep outlived the stop";
  }

  // Raised before the run: nothing starts, however quick the program.
  std::atomic<bool> already{true};
  p::RunOptions early;
  early.cancel = &already;
  auto skipped = p::run(sh("touch " + (dir / "ran").string()), early);
  ASSERT_TRUE(skipped.ok());
  // Being cancelled before the start is an outcome, not an error, so the result is ok and the
  // missing file proves the script never ran.
  EXPECT_EQ(skipped->end, p::RunEnd::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// The flag the thread's owner set up stops a run the caller gave no flag,
// before it starts or while it runs, on that thread only; the scope ends and
// the one before it comes back.
TEST(Run, TheThreadOwnersCancelFlagStopsEveryRunOnTheThread) {
  orvek::test::TempDir dir;
  std::atomic<bool> owner{false};
  {
    const p::ThreadCancel scope(&owner);
    EXPECT_EQ(p::thread_cancel(), &owner);
    // A new thread starts without a flag, even while the scope on this thread is active.
    std::thread other([] { EXPECT_EQ(p::thread_cancel(), nullptr); });
    other.join();
    std::thread setter([&] {
      orvek::test::eventually([&] { return std::filesystem::exists(dir / "started"); });
      owner = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    // exec turns the shell into the sleep, so a single process is left to stop. No RunOptions are
    // passed, so only the thread's flag can end it.
    auto r = p::run(sh("touch " + (dir / "started").string() + "; exec sleep 300"));
    setter.join();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->end, p::RunEnd::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 120s);
    // The owner flag is still raised, so this run is refused before it starts.
    auto skipped = p::run(sh("touch " + (dir / "ran").string()));
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped->end, p::RunEnd::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
  }
  EXPECT_EQ(p::thread_cancel(), nullptr);
  auto after = p::run(sh("true"));
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->end, p::RunEnd::Exited);
}

TEST(Run, BackgroundChildHoldingPipesDoesNotHangTheCall) {
  orvek::test::TempDir dir;
  const auto pidfile = dir / "pid";
  const auto t0 = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe and keeps it open, so end of file would not come
  // for 300 seconds. The call has to return on the shell's own exit and still deliver "started".
  auto r = p::run(sh("sleep 300 & echo $! > " + pidfile.string() + "; echo started"));
  ASSERT_TRUE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 120s) << "the run waited for the background sleep";
  EXPECT_EQ(r->end, p::RunEnd::Exited);
  EXPECT_EQ(r->out, "started\n");
  // The sleep may still be running, so the test ends it by the pid in the file.
  p::kill_process_tree(std::stoi(dir.read("pid")));
}

TEST(Run, ExitCodesAndSignals) {
  auto r = p::run(sh("exit 3"));
  EXPECT_EQ(r->exit_code, 3);
  auto k = p::run(sh("kill -TERM $$"));
  EXPECT_EQ(k->term_signal, 15);
  // A death by signal is also given the shell's form of exit code, 128 plus the signal number: 128
  // + 15 = 143.
  EXPECT_EQ(k->exit_code, 143);
}

TEST(Detached, OutlivesTheStarterAndWritesItsLog) {
  orvek::test::TempDir dir;
  p::SpawnOptions o = sh("echo hello; sleep 30");
  o.stdout_mode = p::Output::File;
  o.stderr_mode = p::Output::File;
  o.output_file = dir / "app.log";
  auto pid = p::spawn_detached(o);
  ASSERT_TRUE(pid.ok()) << pid.error();
  EXPECT_TRUE(p::is_process_alive(pid.value()));
  // A session id equal to the pid means the program leads its own session, apart from ours.
  EXPECT_EQ(::getsid(pid.value()), pid.value());
  orvek::test::eventually([&] { return !dir.read("app.log").empty(); });
  EXPECT_EQ(dir.read("app.log"), "hello\n");
  EXPECT_TRUE(p::kill_process_tree(pid.value()));
  EXPECT_TRUE(orvek::test::eventually([&] { return !p::is_process_alive(pid.value()); }));

  p::SpawnOptions missing;
  missing.program = "/no/such/program";
  // Even a detached start reports that the program could not be executed, instead of returning a
  // pid.
  EXPECT_FALSE(p::spawn_detached(missing).ok());
}

TEST(KillTree, RefusesOurselvesAndSystemProcesses) {
  // To kill(), pid 0 means the caller's own process group, and 1 is the system's init process;
  // passing either through would hit far more than one tree.
  EXPECT_FALSE(p::kill_process_tree(0));
  EXPECT_FALSE(p::kill_process_tree(1));
  EXPECT_FALSE(p::kill_process_tree(::getpid()));
  EXPECT_FALSE(p::kill_process_tree(::getpgrp()));
  EXPECT_TRUE(p::is_process_alive(::getpid()));
}

TEST(ProgramSearch, SkipsRelativeAndEmptyPathEntries) {
  orvek::test::TempDir dir;
  const auto tool = dir.write("bin/orvek-fake-tool", "#!/bin/sh\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string saved = std::getenv("PATH");
  {
    orvek::test::ScopedCwd in_dir(dir.path());
    {
      // "::bin:" begins with two empty entries, which shells take as the current folder, followed
      // by the relative "bin". From this working folder "bin" would lead to the tool, so finding
      // nothing shows that such entries are skipped.
      orvek::test::ScopedEnv path("PATH", "::bin:" + saved);
      EXPECT_FALSE(p::find_program("orvek-fake-tool").has_value());
    }
    // The working folder is unchanged; only the absolute entry makes the tool findable now.
    orvek::test::ScopedEnv path("PATH", saved + ":" + (dir / "bin").string());
    EXPECT_EQ(p::find_program("orvek-fake-tool"), tool);
  }
  EXPECT_TRUE(p::program_exists("sh"));
  EXPECT_FALSE(p::program_exists(""));
}

TEST(Run, ChildThatIgnoresItsInputDoesNotKillUs) {
  p::RunOptions ro;
  // Writing to a pipe whose reader has gone raises SIGPIPE, which ends a process by default. The 1
  // MiB cannot fit in the pipe, so the write does run into the closed end, and the run must still
  // report the child's exit code.
  ro.stdin_data = std::string(1 << 20, 'x');  // far more than a pipe holds
  auto r = p::run(sh("exit 0"), ro);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->exit_code, 0);
}
