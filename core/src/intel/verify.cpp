/*
 * Chooses verification steps from project markers or configured command lines, and runs them in
 * order through the platform shell. The runner goes on only while every earlier step has passed
 * and the cancel flag is clear; the steps left over are returned as skipped. Launch errors,
 * cancellation and timeouts become text in the step's error output, so callers read every outcome
 * from the same result fields. Both output streams are cut to their last lines before they are
 * stored.
 */
#include "intel/verify.hpp"

#include <set>

#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "platform/shell.hpp"

namespace orvek::intel {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot distort a duration.
std::uint64_t millis_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A stream that is not valid UTF-8 is recorded as empty text.
std::string stream_text(std::string bytes) { return utf8::is_valid(bytes) ? bytes : std::string(); }

}  // namespace

// Falls back to "python" even when neither program is found, so the ladder still holds a Python
// step.
std::string python_program() {
  if (platform::program_exists("python")) return "python";
  if (platform::program_exists("python3")) return "python3";
  return "python";
}

std::vector<VerifyStep> configured_verify_steps(const std::vector<std::string>& commands) {
  std::vector<VerifyStep> steps;
  steps.reserve(commands.size());
  for (const std::string& command : commands) {
    const std::string_view trimmed = utf8::trim_start(command);
    std::size_t end = 0;
    while (end < trimmed.size()) {
      std::size_t len = 1;
      // Decodes whole code points so that white space outside ASCII ends the word too. For `
      // cargo test --all` the name is `cargo`, while the command keeps its leading blanks.
      const char32_t cp = utf8::decode_at(trimmed, end, &len);
      if (utf8::is_white_space(cp)) break;
      end += len;
    }
    std::string name(trimmed.substr(0, end));
    steps.push_back({name.empty() ? std::string("step") : std::move(name), command});
  }
  return steps;
}

// The ids go into a set, so a marker found twice adds its steps once. Each language adds its steps
// independently, and their order matters because the runner stops at the first failure.
std::vector<VerifyStep> verification_ladder(const std::vector<ProjectMarker>& markers) {
  std::set<std::string, std::less<>> ids;
  for (const auto& m : markers) ids.insert(m.id);
  auto has = [&](std::string_view id) { return ids.count(id) > 0; };
  std::vector<VerifyStep> steps;
  if (has("rust_cargo")) {
    steps.push_back({"format", "cargo fmt --all -- --check"});
    steps.push_back({"test", "cargo test"});
  }
  if (has("node_package")) {
    // With several lock files present pnpm wins over yarn; with neither lock file npm is used.
    std::string pm = has("pnpm_lock") ? "pnpm" : has("yarn_lock") ? "yarn" : "npm";
    steps.push_back({"test", pm + " test"});
  }
  if (has("python_project") || has("python_requirements")) {
    steps.push_back({"test", python_program() + " -m pytest"});
  }
  if (has("go_module")) {
    steps.push_back({"build", "go build ./..."});
    steps.push_back({"test", "go test ./..."});
  }
  if (has("dotnet_solution") || has("dotnet_project")) {
    steps.push_back({"build", "dotnet build"});
    steps.push_back({"test", "dotnet test"});
  }
  return steps;
}

std::string output_tail(std::string_view bytes) {
  if (bytes.empty()) return {};
  // The lines below are views into this string, so it must stay alive and unchanged until they are
  // joined.
  std::string text = utf8::decode_lossy(bytes);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  // A final newline adds no empty line: "a\nb\n" gives two lines. Blank lines in between are kept
  // and count towards the limit.
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  }
  std::size_t first = lines.size() > kOutputTailLines ? lines.size() - kOutputTailLines : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

VerificationRun run_verification_steps(const std::filesystem::path& root,
                                       const std::vector<VerifyStep>& steps,
                                       const std::atomic<bool>& cancel,
                                       std::chrono::milliseconds time_limit,
                                       const StepObserver& observer) {
  VerificationRun run;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const VerifyStep& step = steps[i];
    // Checked before each step, so a failure or a cancel moves this step and all later ones to
    // skipped. When the last step fails, nothing is skipped.
    if (!run.all_passed || cancel.load()) {
      run.skipped.assign(steps.begin() + static_cast<std::ptrdiff_t>(i), steps.end());
      run.all_passed = false;
      break;
    }
    if (observer.started) observer.started(step);
    auto start = Clock::now();
    // Starts as not passed and without an exit code; only a process that exits by itself changes
    // either.
    StepResult result{step.name, step.command, false, std::nullopt, 0, {}, {}};

    platform::SpawnOptions spawn;
    // The first element is the program and the rest are its arguments, so the list must not be
    // empty.
    auto argv = platform::shell_argv(step.command);
    spawn.program = argv.front();
    spawn.args.assign(argv.begin() + 1, argv.end());
    spawn.cwd = root;
    platform::RunOptions options;
    options.timeout = time_limit;
    // The same flag that is read between steps also reaches the running process, so a cancel need
    // not wait for the step to end.
    options.cancel = &cancel;
    options.poll_interval = std::chrono::milliseconds(50);

    auto out = platform::run(spawn, options);
    std::string out_text;
    std::string err_text;
    if (!out.ok()) {
      err_text = "failed to launch command: " + out.error();
      run.all_passed = false;
    } else {
      out_text = stream_text(std::move(out->out));
      err_text = stream_text(std::move(out->err));
      switch (out->end) {
        case platform::RunEnd::Exited:
          result.exit_code = out->exit_code;
          result.passed = out->exit_code == 0;
          // Plain assignment is enough, since the loop gets here only while all earlier steps have
          // passed.
          run.all_passed = result.passed;
          break;
        case platform::RunEnd::Cancelled:
          err_text += "\nCANCELLED by user — process killed";
          run.all_passed = false;
          break;
        case platform::RunEnd::TimedOut:
          // Added after the captured text so that it survives the cut to the last lines. The limit
          // is shown in whole seconds, rounded down: 1500 ms reads as 1s.
          err_text += "\nTIMED OUT after " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()) +
                      "s — process killed";
          run.all_passed = false;
          break;
      }
    }
    result.duration_ms = millis_since(start);
    result.stdout_tail = output_tail(out_text);
    result.stderr_tail = output_tail(err_text);
    // Called once the result is complete and before it is moved into the list. Skipped steps reach
    // neither callback.
    if (observer.finished) observer.finished(result);
    run.results.push_back(std::move(result));
  }
  return run;
}

}  // namespace orvek::intel
