/*
 * Plans the verification, runs the steps without an observer and turns the results into one text.
 * Planning errors and an empty plan also come back as text, so the caller has a single kind of
 * answer to handle.
 */
#include "intel/verify_tool.hpp"

#include "intel/verify_plan.hpp"
#include "protocol/output_cap.hpp"

namespace orvek::intel {

namespace {

constexpr std::string_view kNoSteps =
    "no verification commands were detected for this project (no build/test ladder found). Use "
    "run_command to build or test it directly.";

}  // namespace

std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel) {
  return run_verify_tool(root, cancel, default_profile_sources());
}

std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                            const ProfileSources& sources, std::chrono::milliseconds step_limit) {
  auto plan = plan_verification(root, sources);
  if (!plan.ok()) return "error: " + plan.error();
  // A configuration file that cannot be read is named first, so the model
  // knows the steps that ran are the detected ones and can mend the file.
  const std::string warning = plan->config_warning.empty() ? std::string() : plan->config_warning + "\n";
  // Returns before the runner, since a run with no steps would count as passed.
  if (plan->steps.empty()) return warning + std::string(kNoSteps);

  VerificationRun run = run_verification_steps(plan->root, plan->steps, cancel, step_limit);
  std::string report = warning + "verification ";
  report += run.all_passed ? "PASSED" : "FAILED";
  report += '\n';
  for (const StepResult& r : run.results) {
    report += r.passed ? "[PASS] " : "[FAIL] ";
    report += r.command + " (" + std::to_string(r.duration_ms) + " ms)\n";
    if (!r.passed) {
      // Only a failed step shows output: its error stream, or standard output when that is empty,
      // as with test tools that print failures there.
      report += r.stderr_tail.empty() ? r.stdout_tail : r.stderr_tail;
      report += '\n';
    }
  }
  // The cap covers the whole report, warning included.
  return protocol::truncate_tool_output(report);
}

}  // namespace orvek::intel
