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

// One step per configured command line: the command unchanged, named by its
// first run of non-white-space characters ("step" when it has none).
std::vector<VerifyStep> steps_from_config(const std::vector<std::string>& commands);

// The `steps` of the `[verify]` table of the project's configuration file
// ("orvek-ziru.toml", else ".orvek-ziru.toml"), as the configuration area
// reads it. A missing, unreadable or invalid file gives none.
std::vector<std::string> configured_verify_steps(const std::filesystem::path& root);

// Runs the steps and returns the report text for the model (capped). An
// invalid configuration file gives "error: invalid project configuration
// <path>: <what is wrong>" and runs nothing.
std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel);
std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                            const ProfileSources& sources,
                            std::chrono::milliseconds step_limit = kStepTimeLimit);

}  // namespace orvek::intel
