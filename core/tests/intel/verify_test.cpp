/*
 * Checks three layers of verification: the mapping from project markers to an ordered command
 * list, the trimming of captured output, and the runner that executes the steps. The first two are
 * compared as plain values. The runner tests launch real shell commands in a fresh temporary
 * folder and inspect the results, the skipped steps and the files left on disk. Steps that start a
 * background process write its pid to bg.pid, which read_pid polls, so a test can tell when the
 * process exists and later whether it is gone.
 */
#include "intel/verify.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "platform/process_tree.hpp"
#include "platform/program_search.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Joining name and command lets one list comparison check both fields and the order; a mismatch
// then prints readable text.
std::vector<std::string> rendered(const std::vector<VerifyStep>& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s.name + ": " + s.command);
  return out;
}

TEST(VerificationLadder, StepsPerMarkerSet) {
  const std::string pytest = "test: " + python_program() + " -m pytest";
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::string> want;
  };
  // Lock files and container files yield no step by themselves; a lock file just picks the package
  // manager, with pnpm ahead of yarn even when yarn is listed first. Repeated markers collapse to
  // one set of steps. Output order does not follow marker order: dotnet_solution before rust_cargo
  // still puts the cargo steps first.
  const std::vector<Case> cases = {
      {{}, {}},
      {{"dotnet_global"}, {}},
      {{"pnpm_lock", "yarn_lock", "npm_lock", "uv_lock", "dockerfile", "docker_compose"}, {}},
      {{"rust_cargo", "node_package", "yarn_lock"},
       {"format: cargo fmt --all -- --check", "test: cargo test", "test: yarn test"}},
      {{"node_package", "yarn_lock", "pnpm_lock"}, {"test: pnpm test"}},
      {{"node_package"}, {"test: npm test"}},
      {{"python_project", "python_requirements"}, {pytest}},
      {{"python_requirements"}, {pytest}},
      {{"go_module", "dotnet_project", "dotnet_solution"},
       {"build: go build ./...", "test: go test ./...", "build: dotnet build", "test: dotnet test"}},
      {{"dotnet_solution", "rust_cargo", "rust_cargo"},
       {"format: cargo fmt --all -- --check", "test: cargo test", "build: dotnet build", "test: dotnet test"}},
  };
  for (const auto& c : cases) {
    std::vector<ProjectMarker> markers;
    // The second field is the same filler throughout, so the expected steps depend on the ids
    // alone.
    for (const auto& id : c.ids) markers.push_back({id, "x"});
    EXPECT_EQ(rendered(verification_ladder(markers)), c.want) << ::testing::PrintToString(c.ids);
  }
}

TEST(VerificationLadder, PythonNameExistsHere) {
  // Debian ships python3 only; the ladder must name something that runs.
  EXPECT_TRUE(platform::program_exists(python_program())) << python_program();
}

TEST(OutputTail, KeepsLastThirtyLines) {
  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + "\r\n";
  std::string want;
  for (int i = 71; i <= 100; ++i) want += (i > 71 ? "\n" : "") + std::string("line ") + std::to_string(i);
  EXPECT_EQ(output_tail(hundred), want);

  EXPECT_EQ(output_tail(""), "");
  EXPECT_EQ(output_tail("a\nb"), "a\nb");
  // Just one final line end is removed: the blank line before it survives as a newline.
  EXPECT_EQ(output_tail("a\n\n"), "a\n");
  // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(output_tail("bad \xff byte\n"), "bad \xEF\xBF\xBD byte");
}

TEST(StepRunner, RunsStepsAndStopsAtFirstFailure) {
  test::TempDir dir;
  dir.write("marker.txt", "here\n");
  std::atomic<bool> cancel{false};
  std::vector<VerifyStep> steps = {
      {"one", "cat marker.txt; echo warn >&2"},
      {"two", "echo out; echo err >&2; exit 3"},
      {"three", "touch ran-three"},
  };
  VerificationRun run = run_verification_steps(dir.path(), steps, cancel);
  EXPECT_FALSE(run.all_passed);
  // This has to be fatal, because the checks below index into the list. The failing step is
  // recorded as a result; what follows it goes to skipped.
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_TRUE(run.results[0].passed);
  EXPECT_EQ(run.results[0].exit_code, 0);
  EXPECT_EQ(run.results[0].stdout_tail, "here");
  EXPECT_EQ(run.results[0].stderr_tail, "warn");
  EXPECT_EQ(run.results[1].name, "two");
  EXPECT_FALSE(run.results[1].passed);
  EXPECT_EQ(run.results[1].exit_code, 3);
  EXPECT_EQ(run.results[1].stdout_tail, "out");
  EXPECT_EQ(run.results[1].stderr_tail, "err");
  ASSERT_EQ(run.skipped.size(), 1u);
  EXPECT_EQ(run.skipped[0].name, "three");
  // The absent file proves that the third step was never launched, not merely reported as skipped.
  EXPECT_FALSE(stdfs::exists(dir / "ran-three"));
}

TEST(StepRunner, EmptyListSilentStepAndPresetCancel) {
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  VerificationRun empty = run_verification_steps(dir.path(), {}, cancel);
  // With no step to fail, an empty run counts as passed.
  EXPECT_TRUE(empty.all_passed);
  EXPECT_TRUE(empty.results.empty());
  EXPECT_TRUE(empty.skipped.empty());

  VerificationRun quiet = run_verification_steps(dir.path(), {{"q", "true"}}, cancel);
  EXPECT_TRUE(quiet.all_passed);
  ASSERT_EQ(quiet.results.size(), 1u);
  EXPECT_EQ(quiet.results[0].stdout_tail, "");
  EXPECT_EQ(quiet.results[0].stderr_tail, "");

  // A flag set before the run starts leaves no results at all: both steps are skipped and the run
  // is not a pass, unlike the empty list above.
  cancel = true;
  VerificationRun none = run_verification_steps(dir.path(), {{"a", "touch a"}, {"b", "touch b"}}, cancel);
  EXPECT_FALSE(none.all_passed);
  EXPECT_TRUE(none.results.empty());
  EXPECT_EQ(none.skipped.size(), 2u);
  EXPECT_FALSE(stdfs::exists(dir / "a"));
}

TEST(StepRunner, MissingFolderIsALaunchFailure) {
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  VerificationRun run = run_verification_steps(dir / "missing", {{"a", "true"}, {"b", "true"}}, cancel);
  EXPECT_FALSE(run.all_passed);
  ASSERT_EQ(run.results.size(), 1u);
  // A step that could not be launched still gets a result, with no exit code to tell it from a
  // command that ran and failed.
  EXPECT_FALSE(run.results[0].exit_code.has_value());
  // rfind with position 0 can match only at the start, so this is a prefix test; the system's
  // reason after the prefix may vary.
  EXPECT_EQ(run.results[0].stderr_tail.rfind("failed to launch command: ", 0), 0u) << run.results[0].stderr_tail;
  EXPECT_EQ(run.skipped.size(), 1u);
}

TEST(StepRunner, ShellSyntaxInStepIsRunAsGiven) {
  // The command text is handed to the shell in one piece, quotes included.
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  // printf repeats its format for each argument, so two arguments give two fields. Lost quotes
  // would split "a b" in two, and a bare semicolon would end the command early.
  VerificationRun run =
      run_verification_steps(dir.path(), {{"q", "printf '%s|' \"a b\" 'c;d'"}}, cancel);
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.results[0].stdout_tail, "a b|c;d|");
}

// The pid a step's shell wrote once it started its background child; 0 when
// it did not within `patience`.
pid_t read_pid(const stdfs::path& file, std::chrono::milliseconds patience = test::kPatience) {
  pid_t pid = 0;
  test::eventually(
      [&] {
        std::ifstream in(file);
        std::string line;
        // Reaching end of file means the newline is not written yet, so the number may be cut
        // short, such as 12 of 1234. Such a read is retried, and pid stays 0 until a whole line
        // has been seen.
        return std::getline(in, line) && !in.eof() && (pid = static_cast<pid_t>(std::atoi(line.c_str()))) > 0;
      },
      patience);
  return pid;
}

TEST(StepRunner, CancelKillsTheWholeTree) {
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  // Cancelling waits for the pid file, so the background child exists when the kill comes. Should
  // the wait run out, the flag is set anyway and the run can still end.
  std::thread stopper([&] {
    read_pid(dir / "bg.pid");
    cancel = true;
  });
  VerificationRun run = run_verification_steps(
      dir.path(), {{"long", "echo started; sleep 60 & echo $! > bg.pid; wait"}, {"after", "true"}}, cancel);
  stopper.join();
  pid_t bg = read_pid(dir / "bg.pid");
  ASSERT_GT(bg, 0);
  ASSERT_EQ(run.results.size(), 1u);
  const StepResult& r = run.results[0];
  EXPECT_FALSE(r.passed);
  EXPECT_FALSE(r.exit_code.has_value());
  EXPECT_EQ(r.stdout_tail, "started");
  // The step wrote nothing to standard error, so the note's own leading newline comes first.
  EXPECT_EQ(r.stderr_tail, "\nCANCELLED by user — process killed");
  EXPECT_EQ(run.skipped.size(), 1u);
  // Polled, because a killed process can stay visible for a moment.
  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(bg); }));
}

TEST(StepRunner, TimeLimitKillsAndNotes) {
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  // The limit must catch the step with its background child running, so a
  // limit that ran out before the shell got that far is doubled and tried again.
  std::chrono::seconds limit{1};
  VerificationRun run;
  pid_t bg = 0;
  for (int attempt = 0; attempt < 6 && bg == 0; ++attempt, limit *= 2) {
    // A leftover file from the previous attempt would otherwise pass for this attempt's child.
    stdfs::remove(dir / "bg.pid");
    run = run_verification_steps(dir.path(), {{"slow", "echo oops >&2; sleep 300 & echo $! > bg.pid; wait"}}, cancel,
                                 limit);
    bg = read_pid(dir / "bg.pid", 0ms);  // the step has ended: the file is as the shell left it
  }
  // The loop doubles the limit after the successful attempt too. If the first attempt worked,
  // limit is now 2 and halving restores the 1 second that was really used.
  limit /= 2;
  ASSERT_GT(bg, 0);
  ASSERT_EQ(run.results.size(), 1u);
  const StepResult& r = run.results[0];
  EXPECT_FALSE(r.passed);
  EXPECT_FALSE(r.exit_code.has_value());
  EXPECT_EQ(r.stderr_tail, "oops\n\nTIMED OUT after " + std::to_string(limit.count()) + "s — process killed");
  EXPECT_GE(r.duration_ms, static_cast<std::uint64_t>(limit.count()) * 1000u);
  EXPECT_FALSE(run.all_passed);
  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(bg); }));
}

TEST(StepRunner, LeftoverChildHoldingPipesDoesNotHoldTheRun) {
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  // The sleep inherits the shell's output pipes and keeps them open after the shell has exited. A
  // runner that read until end of file would be stuck for the full minute.
  VerificationRun run = run_verification_steps(
      dir.path(), {{"bg", "sleep 60 & echo $! > bg.pid; echo done"}, {"next", "echo next"}}, cancel);
  pid_t bg = read_pid(dir / "bg.pid");
  // Cleaned up before the assertions, so a failing one cannot leave the sleep behind. The guard
  // matters because kill with pid 0 signals the test's own process group.
  if (bg > 0) ::kill(bg, SIGKILL);
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_TRUE(run.all_passed);
  EXPECT_EQ(run.results[0].stdout_tail, "done");
  EXPECT_EQ(run.results[1].stdout_tail, "next");
  // Far below the leftover's 60 seconds: the runner did not wait for it.
  EXPECT_LT(run.results[0].duration_ms, 30000u);
}

TEST(StepRunner, InvalidUtf8StreamIsRecordedEmpty) {
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  // The shell's printf turns \377 into the byte 0xFF. One such byte empties the whole recorded
  // stream, "ok" included, whereas output_tail given bad bytes directly replaces them. The exit
  // code is kept.
  VerificationRun run = run_verification_steps(dir.path(), {{"b", "printf 'ok\\377\\n'; exit 1"}}, cancel);
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.results[0].stdout_tail, "");
  EXPECT_EQ(run.results[0].exit_code, 1);
}

}  // namespace
}  // namespace orvek::intel
