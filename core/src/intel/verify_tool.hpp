#pragma once
// The agent's `verify` tool: runs the project's configured or detected
// verification steps and reports pass/fail with the failing step's output.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "intel/profile.hpp"
#include "intel/verify.hpp"

namespace orvek::intel {

// Runs the steps `plan_verification` chooses and returns the report text for
// the model (capped); a configuration file that cannot be read is named on
// the report's first line.
std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel);
std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                            const ProfileSources& sources,
                            std::chrono::milliseconds step_limit = kStepTimeLimit);

}  // namespace orvek::intel
