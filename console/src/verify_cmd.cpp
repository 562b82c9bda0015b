#include "verify_cmd.hpp"

#include "base/utf8.hpp"
#include "display_width.hpp"
#include "intel/verify_plan.hpp"
#include "platform/interrupt.hpp"
#include "platform/terminal_size.hpp"
#include "standard_streams.hpp"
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

namespace {

void print_one_result(const intel::StepResult& r, std::ostream& err) {
  err << "  [" << (r.passed ? "PASS" : "FAIL") << "] " << strip_control_sequences(r.name) << " — `"
      << strip_control_sequences(r.command) << "` (" << r.duration_ms << " ms)\n";
  if (!r.passed) print_indented(!r.stderr_tail.empty() ? r.stderr_tail : r.stdout_tail, err);
}

void print_skipped_and_verdict(const intel::VerificationRun& run, std::ostream& err) {
  for (const auto& s : run.skipped)
    err << "  [SKIP] " << strip_control_sequences(s.name) << " — `" << strip_control_sequences(s.command) << "`\n";
  err << (run.all_passed ? "Verification PASSED" : "Verification FAILED") << "\n";
}

// The step that runs now, on one line that its result replaces: only where
// standard error is a terminal, and never wider than it, so that the erase
// takes all of it.
class RunningLine {
 public:
  static constexpr int kStandardError = 2;

  RunningLine(std::ostream& err, bool on_terminal) : err_(err), on_terminal_(on_terminal) {}

  void show(const intel::VerifyStep& step) {
    if (!on_terminal_) return;
    const std::size_t columns = platform::terminal_columns(kStandardError).value_or(80);
    const std::string line = "  [....] " + strip_control_sequences(step.name) + " — `" +
                             strip_control_sequences(step.command) + "` running…";
    const std::string_view fitted = take_columns(line, columns > 1 ? columns - 1 : 1);
    err_ << fitted << std::flush;
    shown_ = true;
  }

  void clear() {
    if (!shown_) return;
    err_ << "\r\x1b[2K" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool on_terminal_;
  bool shown_ = false;
};

}  // namespace

void print_step_result(const intel::VerificationRun& run, std::ostream& err) {
  for (const auto& r : run.results) print_one_result(r, err);
  print_skipped_and_verdict(run, err);
}

Result<bool> verify_command(const std::filesystem::path& folder, std::ostream& err) {
  auto plan = intel::plan_verification(folder);
  if (!plan.ok()) return std::move(plan).take_error();
  const std::filesystem::path& root = plan->root;
  if (!plan->config_warning.empty()) err << strip_control_sequences(plan->config_warning) << "\n";
  const std::vector<intel::VerifyStep>& steps = plan->steps;
  const std::string& label = plan->source;
  if (steps.empty()) {
    err << "No verification commands detected for this project.\n";
    return true;
  }
  err << "Orvek Ziru verify — " << steps.size() << " step(s) (" << label << ") in "
      << strip_control_sequences(root.string()) << "\n";
  err.flush();
  // Each result is told as its step ends; the running step shows meanwhile.
  RunningLine running(err, is_standard_error(err) && platform::is_terminal(RunningLine::kStandardError));
  intel::StepObserver observer;
  observer.started = [&](const intel::VerifyStep& step) { running.show(step); };
  observer.finished = [&](const intel::StepResult& result) {
    running.clear();
    print_one_result(result, err);
    err.flush();
  };
  // Steps run in their own sessions, out of reach of the terminal's Ctrl-C;
  // the console's interrupt flag is what stops them.
  const intel::VerificationRun run =
      intel::run_verification_steps(root, steps, platform::interrupt_flag(), intel::kStepTimeLimit, observer);
  print_skipped_and_verdict(run, err);
  return run.all_passed;
}

}  // namespace orvek::console
