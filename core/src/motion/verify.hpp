#pragma once
// The verification engine: a fixed set of checks over a video project, each
// finding one issue with a severity, a code and a suggested fix. It only
// reads and never fails.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

enum class Severity : std::uint8_t { Error, Warning, Info };

std::string_view severity_text(Severity s);  // "error", "warning", "info"
std::string_view severity_mark(Severity s);  // ✘ ⚠ ℹ

struct MotionIssue {
  Severity severity = Severity::Error;
  std::string ziru;  // the issue code, e.g. "off-canvas"
  std::optional<std::string> scene;
  std::optional<std::string> element;
  std::string message;
  std::optional<std::string> fix;
  bool operator==(const MotionIssue&) const = default;
};

// `root` serves only the asset check, which is skipped without it.
std::vector<MotionIssue> verify_motion_project(const MotionProject& project,
                                               const std::optional<std::filesystem::path>& root);

// Loads, verifies and writes verification/latest-report.json (a failure to
// write is swallowed); the error is the loader's.
Result<std::vector<MotionIssue>> write_verification_report(const std::filesystem::path& root);
std::string verification_report_text(const std::vector<MotionIssue>& issues);
std::string format_verification_summary(const std::vector<MotionIssue>& issues);

}  // namespace orvek::motion
