/*
 * Writes a proposed edit to disk and, when the plan asks for it, loops through running the
 * project's verification steps, sending the first failure to the model and writing back its
 * corrected file. The loop ends on a passing run, when the repair attempts are used up, or on a
 * reply that is declined, unchanged or incomplete. The edit, each repair and the final revert all
 * go through one write function that keeps the target beneath the project root. Progress notes go
 * to the error stream, while the output stream gets only the repair diffs.
 */
#include "edit_apply.hpp"

#include <cerrno>
#include <system_error>

#include "ask_cmd.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "edit_cmd.hpp"
#include "intel/verify_plan.hpp"
#include "one_shot_send.hpp"
#include "platform/beneath.hpp"
#include "platform/interrupt.hpp"
#include "terminal.hpp"
#include "unified_diff.hpp"
#include "verify_cmd.hpp"

namespace orvek::console {

namespace stdfs = std::filesystem;

// Each repair request stands alone: the model sees the instruction, the file as it is now and one
// failing step, but no earlier reply or attempt. Whatever it needs must therefore be in this text.
std::string repair_user_prompt(std::string_view instruction, std::string_view path, std::string_view tag,
                               std::string_view contents, std::string_view step, std::string_view command,
                               std::string_view failure) {
  std::string prompt = "A file was edited with this instruction: ";
  prompt += instruction;
  prompt +=
      "\n\nAfter the edit, verification FAILED. Fix the file so it passes while still satisfying the "
      "instruction. Return the COMPLETE corrected contents of ";
  prompt += path;
  prompt += " in a single fenced code block, and nothing else.\n\n";
  prompt += target_file_block(path, tag, contents);
  prompt += "\n\nVERIFICATION FAILURE (";
  prompt += step;
  prompt += " — `";
  prompt += command;
  prompt += "`):\n";
  prompt += failure;
  prompt += "\n";
  return prompt;
}

// Both stop reasons mean the output limit was reached. `max_tokens` only supplies the number
// shown, so it must be the limit the request was sent with.
std::string incomplete_reply_note(const provider::ModelReply& reply, std::uint64_t max_tokens) {
  if (reply.stop_reason == "max_tokens" || reply.stop_reason == "length")
    return "The reply was cut off at the output limit (" + std::to_string(max_tokens) +
           " tokens) before its code block was closed, so nothing was written. Raise --max-tokens and try again.";
  return "The reply holds no complete fenced code block (it may have been cut off, or the model answered in "
         "prose), so nothing was written.";
}

Status write_edited_file(const stdfs::path& root, const stdfs::path& file, std::string_view text) {
  std::error_code ec;
  const stdfs::path absolute = stdfs::absolute(file, ec);
  auto relative = platform::relative_beneath(root, ec ? file : absolute);
  if (!relative) {
    // The root as the index found it may be spelled through other links
    // than the name given: the file's folder is compared as resolved.
    const stdfs::path folder = stdfs::weakly_canonical(absolute.parent_path(), ec);
    // Only the folder is resolved, and the file name is put back as typed, so a file that is
    // itself a link still reaches write_file_beneath as a link. For example, with root /data/app
    // and /home/me/app linking to it, /home/me/app/src/a.cpp becomes src/a.cpp.
    if (!ec) relative = platform::relative_beneath(stdfs::weakly_canonical(root, ec), folder / file.filename());
  }
  if (!relative) return make_error(file.string() + " is not inside the project at " + root.string());
  const int err = platform::write_file_beneath(root, *relative, text);
  if (err == EXDEV) {
    return make_error(file.string() +
                      " leads outside the project through a symbolic link, so nothing was written to it");
  }
  if (err != 0) return make_error(file.string() + ": " + fs::os_error_text(err));
  return {};
}

namespace {

// The defaults stand when no result is marked as failed, so the repair prompt still names a step.
struct FailureReport {
  std::string step = "verification";
  std::string command;
  std::string failure;
};

FailureReport first_failure(const intel::VerificationRun& run) {
  FailureReport report;
  for (const intel::StepResult& r : run.results) {
    if (r.passed) continue;
    report.step = r.name;
    report.command = r.command;
    // Standard output is used only when the step left nothing on standard error: an empty
    // stderr_tail with a stdout_tail of "1 failed" reports "1 failed".
    report.failure = !r.stderr_tail.empty() ? r.stderr_tail : r.stdout_tail;
    break;
  }
  return report;
}

}  // namespace

Result<int> apply_edit(const EditApplyPlan& plan, std::ostream& out, std::ostream& err) {
  const std::string shown_path = strip_control_sequences(plan.display_path);
  // The write comes first because the steps check the project as it is on disk. The proposal's
  // completeness is not checked here; the caller must have done that.
  if (auto written = write_edited_file(plan.project_root, plan.file, plan.proposed_text); !written.ok())
    return std::move(written).take_error();
  err << "\nApplied changes to " << shown_path << ".\n";
  if (!plan.verify) return 0;

  auto verification = intel::plan_verification(plan.project_root);
  if (!verification.ok()) return std::move(verification).take_error();
  // This refers into `verification`, which has to outlive the loop. The steps are planned once, so
  // every round runs the same ones.
  const stdfs::path& root = verification->root;
  if (!verification->config_warning.empty()) err << strip_control_sequences(verification->config_warning) << "\n";
  const std::vector<intel::VerifyStep>& steps = verification->steps;
  if (steps.empty()) {
    err << "No verification commands detected — skipping verification.\n";
    return 0;
  }

  std::uint64_t attempts = 0;
  for (;;) {
    err << "\nVerifying...\n";
    err.flush();
    // Steps run in their own sessions, out of reach of the terminal's Ctrl-C;
    // the console's interrupt flag is what stops them.
    const intel::VerificationRun run = intel::run_verification_steps(root, steps, platform::interrupt_flag());
    print_step_result(run, err);
    if (run.all_passed) {
      err << "Change applied and verified.\n";
      return 0;
    }
    // The check follows a failed run, so a repair is always verified before giving up. With
    // `repair` at 2 there are up to three runs: after the edit, after repair 1 and after repair 2.
    if (attempts >= plan.repair) break;
    ++attempts;
    err << "\nRepair attempt " << attempts << "/" << plan.repair << "…\n";
    err.flush();

    // The file is read again for each attempt, so the prompt, the comparison and the diff all
    // start from what is on disk now.
    auto current = fs::read_file(plan.file);
    if (!current.ok()) return std::move(current).take_error();
    if (!utf8::is_valid(current.value())) return make_error("stream did not contain valid UTF-8");
    const FailureReport failed = first_failure(run);

    const provider::ChatRequest request =
        one_shot_request(plan.model, plan.system_prompt,
                         repair_user_prompt(plan.instruction, plan.display_path, plan.tag, current.value(),
                                            failed.step, failed.command, failed.failure),
                         plan.max_tokens);
    auto sent = send_one_shot(plan.choice, request, err);
    if (!sent.ok()) return std::move(sent).take_error();
    if (!sent.value()) {
      err << "The model declined the repair.\n";
      // Leaving the loop instead of returning lets the revert below still take place.
      break;
    }
    const provider::ModelReply& reply = *sent.value();
    print_token_line(reply, err);
    const std::string repaired = extract_ziru_block(reply.text);
    if (repaired == current.value()) {
      err << "The model returned no change; stopping repair.\n";
      break;
    }
    // This must come before the write, because extract_ziru_block gives text even for prose or a
    // block that was cut off.
    if (!has_complete_ziru_block(reply.text)) {
      err << incomplete_reply_note(reply, plan.max_tokens) << "\n";
      break;
    }
    if (auto diff = render_unified_diff(current.value(), repaired, plan.display_path)) {
      out << terminal_safe(*diff);
      out.flush();
    }
    if (auto written = write_edited_file(plan.project_root, plan.file, repaired); !written.ok())
      return std::move(written).take_error();
    err << "Applied repair attempt " << attempts << ".\n";
  }

  if (plan.revert_on_fail) {
    // `old_text` predates the first edit, so this undoes the edit and all repairs together. The
    // exit code is still 1, since the requested change did not hold.
    if (auto written = write_edited_file(plan.project_root, plan.file, plan.old_text); !written.ok())
      return std::move(written).take_error();
    err << "Verification still failing — reverted " << shown_path << " to its previous contents.\n";
    return 1;
  }
  err << "Verification still failing after " << attempts
      << " repair attempt(s). The change is left in place; revert it with your VCS, or use --revert-on-fail.\n";
  return 1;
}

}  // namespace orvek::console
