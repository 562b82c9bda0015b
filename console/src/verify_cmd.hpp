#pragma once
// `orvek-ziru verify [path]`: the project's verification steps, run once and
// reported on standard error.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "intel/verify.hpp"

namespace orvek::console {

// Shared with the desktop's Verify job.
using intel::configured_verify_steps;

// The PASS/FAIL/SKIP lines and the verdict.
void print_step_result(const intel::VerificationRun& run, std::ostream& err);

// Runs the configured steps, else the detected ladder, in the project root
// above `folder`. True when every step passed (or there was none).
Result<bool> verify_command(const std::filesystem::path& folder, std::ostream& err);

}  // namespace orvek::console
