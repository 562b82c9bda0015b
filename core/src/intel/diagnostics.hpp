#pragma once
// Runs the project's own checker (cargo check, tsc or ruff, chosen by the
// marker files at the root) and reads its text output as problems.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::intel {

enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1 };

struct Diagnostic {
  std::string file;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  DiagnosticSeverity severity = DiagnosticSeverity::Error;
  std::string message;
};

inline constexpr std::size_t kDiagnosticsLimit = 500;
inline constexpr std::chrono::seconds kCheckerTimeLimit{300};

// The checker that applies to the project, by the first marker found.
struct CheckerChoice {
  std::string label;    // "cargo check", "tsc --noEmit", "ruff check"
  std::string command;  // the shell command line it runs
  std::vector<Diagnostic> (*parse)(std::string_view);
};
std::optional<CheckerChoice> choose_checker(const std::filesystem::path& root);

// The checker's short label, or none when no checker applies.
std::optional<std::string> diagnostics_checker_label(const std::filesystem::path& root);

// What one run of the checker gave. A checker that could not start, or
// ended in failure without a problem we could read, has not checked
// anything: `failure` says so, naming it and the first lines it wrote, so
// that an empty list is never taken for a clean project.
struct CheckerReport {
  std::vector<Diagnostic> problems;
  std::string failure;  // empty: the checker ran and `problems` is what it found
};

// At most this many lines of what a failed checker wrote go into `failure`,
// each cut to kCheckerFailureLineChars characters.
inline constexpr std::size_t kCheckerFailureLines = 3;
inline constexpr std::size_t kCheckerFailureLineChars = 200;

// Runs the checker in `root` (bounded by `limit`, stopped by `cancel`) and
// parses what it printed. No problems and no failure when no checker applies.
CheckerReport run_diagnostics(const std::filesystem::path& root, const std::atomic<bool>* cancel = nullptr,
                              std::chrono::milliseconds limit = kCheckerTimeLimit);

std::vector<Diagnostic> parse_cargo_short(std::string_view text);
std::vector<Diagnostic> parse_tsc(std::string_view text);
std::vector<Diagnostic> parse_ruff_concise(std::string_view text);

}  // namespace orvek::intel
