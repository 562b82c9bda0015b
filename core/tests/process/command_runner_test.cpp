/*
 * Runs real commands through run_shell_command and run_cmd_capture and compares the whole text
 * they return. A report of run_shell_command begins with a line on how the command ended, followed
 * by its stdout and stderr sections. The atomic flag passed in lets another thread cancel a run.
 * Sleeps of about 300 seconds stand for work the call must not wait for, with a loose bound of 120
 * seconds for slow machines. The last test covers the size cap on tool output.
 */
#include "process/command_runner.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/process_tree.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "protocol/output_cap.hpp"

using orvek::process::run_cmd_capture;
using orvek::process::run_shell_command;
using orvek::test::eventually;
using namespace std::chrono_literals;

namespace {
// The flag stays false for the whole call, so a run ends by itself or at the limit.
std::string run(const std::string& cmd, std::uint64_t limit = 30) {
  std::atomic<bool> stop{false};
  return run_shell_command(std::filesystem::current_path(), cmd, limit, stop);
}
}  // namespace

TEST(RunShellCommand, OutputFormat) {
  struct Case {
    std::string cmd;
    std::string want;
  };
  // Output of blanks alone counts as none. A section adds its own line break, so "out\n" is
  // followed by an empty line. The last literal is split so that the b is not read as part of the
  // hex escape.
  const Case cases[] = {
      {"true", "exit code: 0\n(no output)\n"},
      {"printf '  \\n\\n '", "exit code: 0\n(no output)\n"},
      {"echo oops >&2; exit 2", "exit code: 2\n--- stderr ---\noops\n\n"},
      {"echo err >&2; echo out", "exit code: 0\n--- stdout ---\nout\n\n--- stderr ---\nerr\n\n"},
      {"printf 'a\\377b'", "exit code: 0\n--- stdout ---\na\xEF\xBF\xBD" "b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cmd), c.want) << c.cmd;
}

TEST(RunShellCommand, TailsKeepTheLast8000BytesOnACharacterBoundary) {
  EXPECT_EQ(run("head -c 8000 /dev/zero | tr '\\0' x"), "exit code: 0\n--- stdout ---\n" + std::string(8000, 'x') + "\n");
  EXPECT_EQ(run("head -c 8001 /dev/zero | tr '\\0' x"),
            "exit code: 0\n--- stdout ---\n\u2026\n" + std::string(8000, 'x') + "\n");
  // "é" is two bytes: 8,001 bytes of them puts the cut inside a character.
  const std::string tail = run("for i in $(seq 4000); do printf '\\303\\251'; done; printf 'y'");
  const std::string body = tail.substr(std::string("exit code: 0\n--- stdout ---\n\u2026\n").size());
  std::string want;
  // The cut falls on byte 1, the second half of the first é, so that character goes entirely and
  // 3,999 of the 4,000 remain.
  for (int i = 0; i < 3999; ++i) want += "\xC3\xA9";
  EXPECT_EQ(body, want + "y\n");  // 7,999 bytes of tail, then the section's line break
}

TEST(RunShellCommand, TimeLimitAndStartFailure) {
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run("echo before; sleep 300", 1), "TIMED OUT after 1s \u2014 process killed\n--- stdout ---\nbefore\n\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 120s) << "the run waited for the sleep";
  std::atomic<bool> stop{false};
  // Only the beginning is compared, as the reason after it comes from the system.
  EXPECT_EQ(run_shell_command("/no/such/dir", "true", 5, stop).rfind("error: could not start command: ", 0), 0u);
}

TEST(RunShellCommand, CancelKillsGrandchildren) {
  orvek::test::TempDir dir;
  std::atomic<bool> stop{false};
  // Stopped once the background sleep runs, which the shell tells by writing its pid.
  std::thread t([&] {
    // The newline shows that the pid is fully written. If the wait gives up, the flag is set all
    // the same, so the run is still cancelled.
    eventually([&] { return dir.read("pid").ends_with("\n"); });
    stop = true;
  });
  const auto text = run_shell_command(dir.path(), "sleep 300 & echo $! > pid; sleep 301", 240, stop);
  t.join();
  EXPECT_EQ(text, "CANCELLED by user \u2014 process killed\n(no output)\n");
  const pid_t bg = std::stoi(dir.read("pid"));
  EXPECT_TRUE(eventually([&] { return !orvek::platform::is_process_alive(bg); }));
}

TEST(RunShellCommand, AlreadySetFlagStillReportsAFinishedCommand) {
  // Set before the call, while the sleep has yet to run, so the answer is the cancelled one.
  std::atomic<bool> stop{true};
  const auto text = run_shell_command(std::filesystem::current_path(), "sleep 5", 30, stop);
  EXPECT_EQ(text, "CANCELLED by user \u2014 process killed\n(no output)\n");
}

TEST(RunShellCommand, ServerLeftRunningDoesNotHangTheCall) {
  orvek::test::TempDir dir;
  const auto t0 = std::chrono::steady_clock::now();
  // The sleep inherits the shell's stdout, so reading until that closes would take 300 seconds;
  // the call has to return when the shell ends.
  const auto text = run("cd " + dir.path().string() + " && (sleep 300 & echo $! > pid) && echo up");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 120s) << "the run waited for the server";
  EXPECT_EQ(text, "exit code: 0\n--- stdout ---\nup\n\n");
  // The run leaves the server alive, so the test ends it.
  orvek::process::kill_process_tree(static_cast<std::uint32_t>(std::stoi(dir.read("pid"))));
}

TEST(RunShellCommand, TwoRunsOnTwoThreadsOverlap) {
  // Each command finishes only once the other has started: runs taken one
  // after the other would have the first one time out.
  orvek::test::TempDir dir;
  const std::string d = dir.path().string();
  const auto waits_for = [&](const std::string& own, const std::string& other) {
    return "touch " + d + "/" + own + "; while [ ! -e " + d + "/" + other + " ]; do sleep 0.05; done; echo " + own;
  };
  std::string a, b;
  // Each thread writes its own string, and both are read only after the joins.
  std::thread ta([&] { a = run(waits_for("a", "b"), 60); });
  std::thread tb([&] { b = run(waits_for("b", "a"), 60); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, "exit code: 0\n--- stdout ---\na\n\n");
  EXPECT_EQ(b, "exit code: 0\n--- stdout ---\nb\n\n");
}

TEST(RunCmdCapture, StdoutThenStderrAndLimit) {
  // Stdout comes first in the result although stderr was written first.
  EXPECT_EQ(run_cmd_capture(std::filesystem::current_path(), "echo b >&2; printf a"), "ab\n");
  EXPECT_EQ(run_cmd_capture("/no/such/dir", "echo x"), "");
  const auto t0 = std::chrono::steady_clock::now();
  // What was printed before the limit is returned without any note of the timeout.
  EXPECT_EQ(run_cmd_capture(std::filesystem::current_path(), "printf x; sleep 300", 1s), "x");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 120s) << "the capture waited for the sleep";
}

TEST(ToolOutputCap, CutsOnBoundaryAndCountsTheRest) {
  using orvek::protocol::truncate_tool_output;
  EXPECT_EQ(truncate_tool_output(std::string(60000, 'a')), std::string(60000, 'a'));
  EXPECT_EQ(truncate_tool_output(std::string(60005, 'a')), std::string(60000, 'a') + "\n\u2026 [truncated 5 bytes]");
  // The cap falls inside the é, so the text ends before it, at 59,999 bytes. The count is measured
  // from the cap: 60,003 less 60,000 is 3.
  const std::string s = std::string(59999, 'a') + "\xC3\xA9" + "bb";  // é straddles byte 60,000
  EXPECT_EQ(truncate_tool_output(s), std::string(59999, 'a') + "\n\u2026 [truncated 3 bytes]");
}
