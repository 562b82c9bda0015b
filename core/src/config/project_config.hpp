#pragma once
// The optional per-project configuration file (orvek-ziru.toml, else .orvek-ziru.toml).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvek::config {

// Defaults for the console's one-shot commands.
struct Defaults {
  std::optional<std::string> model;
  std::optional<std::uint64_t> budget;
  std::optional<std::uint64_t> max_tokens;
  bool operator==(const Defaults&) const = default;
};

// Verification command lines that replace the detected ones when not empty.
struct VerifyConfig {
  std::vector<std::string> steps;
  bool operator==(const VerifyConfig&) const = default;
};

// The project's additions to the command policy.
struct PolicyConfig {
  std::vector<std::string> denied_tools;
  std::vector<std::string> denied_patterns;
  bool operator==(const PolicyConfig&) const = default;
};

struct Config {
  Defaults defaults;
  VerifyConfig verify;
  PolicyConfig policy;
  bool operator==(const Config&) const = default;
};

inline constexpr const char* kProjectConfigName = "orvek-ziru.toml";
inline constexpr const char* kProjectConfigDotName = ".orvek-ziru.toml";

enum class ProjectConfigOutcome { Found, Missing, Invalid };

struct ProjectConfigLoad {
  ProjectConfigOutcome outcome = ProjectConfigOutcome::Missing;
  Config config;                // Found only
  std::string error;            // Invalid only: "<path>: <what is wrong>"
  std::filesystem::path path;   // the file that was read (Found and Invalid)
  // Invalid only: the file's `policy` table when the document parsed and that
  // table is valid by itself (empty when the file has none); absent when the
  // project's policy additions cannot be known.
  std::optional<PolicyConfig> readable_policy;

  bool found() const { return outcome == ProjectConfigOutcome::Found; }
  bool missing() const { return outcome == ProjectConfigOutcome::Missing; }
  bool invalid() const { return outcome == ProjectConfigOutcome::Invalid; }
};

// Reads the first of the two candidate files that exists as a file. One that
// cannot be read, or is not UTF-8 text, is Invalid like a malformed one.
ProjectConfigLoad load_project_config(const std::filesystem::path& project_root);

// The found Config, or the default one for a missing or invalid file.
Config config_or_default(const ProjectConfigLoad& load);

}  // namespace orvek::config
