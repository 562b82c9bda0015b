/*
 * Builds the project profile, reads the configuration at the root it found, and picks either the
 * configured steps or the detected ladder.
 */
#include "intel/verify_plan.hpp"

#include "base/utf8.hpp"
#include "config/project_config.hpp"

namespace orvek::intel {

Result<VerifyPlan> plan_verification(const std::filesystem::path& folder, const ProfileSources& sources) {
  auto profile = build_project_profile(folder, sources);
  if (!profile.ok()) return std::move(profile).take_error();
  VerifyPlan plan;
  plan.root = profile->root;
  // Read from the profile's root and not from the given folder, so the file and the steps share
  // one directory.
  const config::ProjectConfigLoad load = config::load_project_config(plan.root);
  // Either of the two names may be the file read; the texts name that one.
  const std::string file_name = load.path.empty() ? std::string(config::kProjectConfigName)
                                                  : utf8::decode_lossy(load.path.filename().string());
  // An invalid file adds a warning but does not stop the planning.
  if (load.invalid()) plan.config_warning = "Warning: ignoring invalid " + file_name + " (" + load.error + ").";
  const config::Config cfg = config::config_or_default(load);
  // A single configured step replaces the whole ladder; the two are never mixed.
  if (!cfg.verify.steps.empty()) {
    plan.steps = configured_verify_steps(cfg.verify.steps);
    plan.source = file_name;
  } else {
    plan.steps = verification_ladder(profile->markers);
    plan.source = "detected";
  }
  return plan;
}

Result<VerifyPlan> plan_verification(const std::filesystem::path& folder) {
  return plan_verification(folder, default_profile_sources());
}

}  // namespace orvek::intel
