#pragma once
// The verification ladder (format check, build and test commands chosen from
// a project's marker files) and the runner that executes such steps one after
// another, stopping at the first failure.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intel/profile.hpp"

namespace orvek::intel {

struct VerifyStep {
  std::string name;     // "format", "build", "test", or a configured step's first word
  std::string command;  // a shell command line, handed over unchanged
};

struct StepResult {
  std::string name;
  std::string command;
  bool passed = false;
  std::optional<std::int32_t> exit_code;  // only when the process ended by itself
  std::uint64_t duration_ms = 0;
  std::string stdout_tail;
  std::string stderr_tail;
};

struct VerificationRun {
  std::vector<StepResult> results;
  std::vector<VerifyStep> skipped;
  bool all_passed = true;
};

inline constexpr std::chrono::seconds kStepTimeLimit{240};
inline constexpr std::size_t kOutputTailLines = 30;

// The name under which Python is started here: "python" when it exists, else
// "python3" (Debian ships only the latter).
std::string python_program();

std::vector<VerifyStep> verification_ladder(const std::vector<ProjectMarker>& markers);

// One step per configured command line: the command unchanged, named after its
// first white-space separated word ("step" when it has none).
std::vector<VerifyStep> configured_verify_steps(const std::vector<std::string>& commands);

// Told as the steps run, for a caller that shows them while they do.
struct StepObserver {
  std::function<void(const VerifyStep&)> started;
  std::function<void(const StepResult&)> finished;
};

// Runs the steps in `root` under the per-step limit and the caller's cancel
// flag. Never fails as a whole; each step's problems are in its result.
VerificationRun run_verification_steps(const std::filesystem::path& root,
                                       const std::vector<VerifyStep>& steps,
                                       const std::atomic<bool>& cancel,
                                       std::chrono::milliseconds time_limit = kStepTimeLimit,
                                       const StepObserver& observer = {});

// The last 30 lines of the bytes, decoded with U+FFFD for bad sequences,
// joined with "\n" (CR LF ends come back as LF).
std::string output_tail(std::string_view bytes);

}  // namespace orvek::intel
