#pragma once
// Which steps verify a project. Every way of verifying (the console's verify
// command and `edit --verify`, the desktop's Verify, the agent's verify tool)
// asks this one function, so that a project verifies the same way whoever
// asks and a broken configuration file is treated alike everywhere: its
// steps cannot be known, so the detected ones run, and the caller says so
// in its own place with `config_warning`.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "intel/profile.hpp"
#include "intel/verify.hpp"

namespace orvek::intel {

struct VerifyPlan {
  std::filesystem::path root;     // the project root the steps run in
  std::vector<VerifyStep> steps;  // empty: nothing to run
  std::string source;             // the configuration file's name, or "detected"
  // "Warning: ignoring invalid <file> (<what is wrong>)." when the project's
  // configuration file exists but cannot be read; empty otherwise.
  std::string config_warning;
};

// Fails only when the folder's profile cannot be built.
Result<VerifyPlan> plan_verification(const std::filesystem::path& folder, const ProfileSources& sources);
Result<VerifyPlan> plan_verification(const std::filesystem::path& folder);

}  // namespace orvek::intel
