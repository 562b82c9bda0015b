#include "verify_cmd.hpp"


#include "base/utf8.hpp"
#include "config/project_config.hpp"
#include "intel/profile.hpp"
#include "platform/interrupt.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

// Lines of a tail, split at "\n" with one trailing "\r" dropped; no empty last line.
void print_indented(std::string_view text, std::ostream& err) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    err << "      " << strip_control_sequences(line) << "\n";
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

void print_step_result(const intel::VerificationRun& run, std::ostream& err) {
  for (const auto& r : run.results) {
    err << "  [" << (r.passed ? "PASS" : "FAIL") << "] " << strip_control_sequences(r.name) << " — `"
        << strip_control_sequences(r.command) << "` (" << r.duration_ms << " ms)\n";
    if (!r.passed) print_indented(!r.stderr_tail.empty() ? r.stderr_tail : r.stdout_tail, err);
  }
  for (const auto& s : run.skipped)
    err << "  [SKIP] " << strip_control_sequences(s.name) << " — `" << strip_control_sequences(s.command) << "`\n";
  err << (run.all_passed ? "Verification PASSED" : "Verification FAILED") << "\n";
}

Result<bool> verify_command(const std::filesystem::path& folder, std::ostream& err) {
  auto profile = intel::build_project_profile(folder);
  if (!profile.ok()) return std::move(profile).take_error();
  const std::filesystem::path& root = profile.value().root;

  const config::ProjectConfigLoad load = config::load_project_config(root);
  if (load.invalid())
    err << "Warning: ignoring invalid orvek-ziru.toml (" << strip_control_sequences(load.error) << ").\n";
  const config::Config cfg = config::config_or_default(load);

  std::vector<intel::VerifyStep> steps;
  std::string label;
  if (!cfg.verify.steps.empty()) {
    steps = configured_verify_steps(cfg.verify.steps);
    label = "orvek-ziru.toml";
  } else {
    steps = intel::verification_ladder(profile.value().markers);
    label = "detected";
  }
  if (steps.empty()) {
    err << "No verification commands detected for this project.\n";
    return true;
  }
  err << "Orvek Ziru verify — " << steps.size() << " step(s) (" << label << ") in "
      << strip_control_sequences(root.string()) << "\n";
  err.flush();
  // Steps run in their own sessions, out of reach of the terminal's Ctrl-C;
  // the console's interrupt flag is what stops them.
  const intel::VerificationRun run = intel::run_verification_steps(root, steps, platform::interrupt_flag());
  print_step_result(run, err);
  return run.all_passed;
}

}  // namespace orvek::console
