#include "intel/verify_tool.hpp"

#include "base/utf8.hpp"
#include "config/project_config.hpp"
#include "protocol/output_cap.hpp"

namespace orvek::intel {

namespace {

constexpr std::string_view kNoSteps =
    "no verification commands were detected for this project (no build/test ladder found). Use "
    "run_command to build or test it directly.";

}  // namespace

std::vector<VerifyStep> steps_from_config(const std::vector<std::string>& commands) {
  std::vector<VerifyStep> steps;
  for (const std::string& command : commands) {
    std::string name;
    std::string_view rest = utf8::trim_start(command);
    std::size_t i = 0;
    while (i < rest.size()) {
      std::size_t length = 1;
      char32_t cp = utf8::decode_at(rest, i, &length);
      if (utf8::is_white_space(cp)) break;
      i += length == 0 ? 1 : length;
    }
    name = std::string(rest.substr(0, i));
    steps.push_back({name.empty() ? "step" : name, command});
  }
  return steps;
}

std::vector<std::string> configured_verify_steps(const std::filesystem::path& root) {
  return config::config_or_default(config::load_project_config(root)).verify.steps;
}

std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel) {
  return run_verify_tool(root, cancel, default_profile_sources());
}

std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                            const ProfileSources& sources, std::chrono::milliseconds step_limit) {
  auto profile = build_project_profile(root, sources);
  if (!profile.ok()) return "error: " + profile.error();

  // An invalid configuration file is reported, not passed over: the steps it
  // meant to set cannot be known, and the detected ones may not be what the
  // user asked for.
  const config::ProjectConfigLoad load = config::load_project_config(profile->root);
  if (load.invalid()) return "error: invalid project configuration " + load.error;
  const std::vector<std::string>& configured = load.config.verify.steps;
  std::vector<VerifyStep> steps =
      configured.empty() ? verification_ladder(profile->markers) : steps_from_config(configured);
  if (steps.empty()) return std::string(kNoSteps);

  VerificationRun run = run_verification_steps(profile->root, steps, cancel, step_limit);
  std::string report = "verification ";
  report += run.all_passed ? "PASSED" : "FAILED";
  report += '\n';
  for (const StepResult& r : run.results) {
    report += r.passed ? "[PASS] " : "[FAIL] ";
    report += r.command + " (" + std::to_string(r.duration_ms) + " ms)\n";
    if (!r.passed) {
      report += r.stderr_tail.empty() ? r.stdout_tail : r.stderr_tail;
      report += '\n';
    }
  }
  return protocol::truncate_tool_output(report);
}

}  // namespace orvek::intel
