/*
 * Turns the console output of a project's checker into Diagnostic records. run_diagnostics gets a
 * command and its matching parser from choose_checker, runs the command through the platform's
 * shell, and feeds both output streams to that parser. The three parsers judge one line at a time
 * and share parse_lines for splitting and capping. Only when nothing could be parsed does
 * checker_failure look at how the run ended, to tell a clean result from a broken one. Nothing is
 * kept between calls.
 */
#include "intel/diagnostics.hpp"

#include <system_error>

#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"

namespace orvek::intel {

namespace {

// Unsigned decimal with an optional leading '+'; anything else is unreadable.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // One sign is dropped at most: "+7" gives 7, while "+" and "++7" are unreadable.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With v = 1844674407370955161, a next digit of 5
    // still fits (the maximum itself), but 6 lowers the quotient to 1844674407370955160 and is
    // refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string trimmed(std::string_view s) { return std::string(utf8::trim(s)); }

// Lines for which parse_line returns nothing are skipped, so summaries and source excerpts in the
// output do no harm. Reading stops once kDiagnosticsLimit records are held.
template <class LineParser>
std::vector<Diagnostic> parse_lines(std::string_view text, LineParser parse_line) {
  std::vector<Diagnostic> out;
  for (std::string_view line : split_lines(text)) {
    if (auto d = parse_line(line)) {
      out.push_back(std::move(*d));
      if (out.size() >= kDiagnosticsLimit) break;
    }
  }
  return out;
}

bool has_entry(const std::filesystem::path& p) {
  std::error_code ec;
  // symlink_status does not follow the last link, so a marker that is a dangling link still counts
  // as present. A path that cannot be examined counts as absent instead of throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
}

// The first few non-blank lines of a checker's complaint: standard error,
// or standard output for one that complains there.
std::string first_lines(const platform::RunOutput& out) {
  std::string said;
  std::size_t taken = 0;
  for (const std::string* stream : {&out.err, &out.out}) {
    // The decoded text needs a name of its own because the lines below are views that must not
    // outlive it.
    const std::string text = utf8::decode_lossy(*stream);
    for (std::string_view line : split_lines(text)) {
      line = utf8::trim(line);
      if (line.empty()) continue;
      if (taken == kCheckerFailureLines) break;
      // Cut by characters, not bytes, so a multi-byte character is not split; the ellipsis appears
      // only when something was dropped.
      const std::string_view cut = utf8::take_chars(line, kCheckerFailureLineChars);
      said += (taken++ ? "\n" : "") + std::string(cut) + (cut.size() < line.size() ? "…" : "");
    }
    // Standard output is consulted only if standard error had no non-blank line; the two are never
    // mixed.
    if (taken > 0) break;
  }
  return said;
}

// Why an empty list from this run is no finding, or empty when it is one.
std::string checker_failure(const std::string& label, const platform::RunOutput& out,
                            std::chrono::milliseconds limit) {
  const std::string said = first_lines(out);
  const std::string tail = said.empty() ? std::string(".") : ": " + said;
  // How the run ended is settled before the exit code is read, as a run that was stopped has no
  // meaningful one. The limit is shown in whole seconds, rounded down: 1500 ms reads "1 s".
  switch (out.end) {
    case platform::RunEnd::TimedOut:
      return label + " did not finish within " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s" + tail;
    case platform::RunEnd::Cancelled:
      return label + " was stopped before it finished" + tail;
    case platform::RunEnd::Exited:
      break;
  }
  // The caller asks only when no problem was parsed, so exit code 0 here means the checker found
  // nothing.
  if (out.exit_code == 0) return {};
  // The shell's own codes for a command it could not find or start.
  if (out.term_signal == 0 && (out.exit_code == 126 || out.exit_code == 127)) {
    return label + " could not run" + (said.empty() ? std::string(" (exit " + std::to_string(out.exit_code) + ").") : tail);
  }
  if (out.term_signal != 0) {
    return label + " was ended by signal " + std::to_string(out.term_signal) +
           " and reported no problems we could read" + tail;
  }
  return label + " exited with " + std::to_string(out.exit_code) + " and reported no problems we could read" + tail;
}

}  // namespace

std::vector<Diagnostic> parse_cargo_short(std::string_view text) {
  return parse_lines(text, [](std::string_view line) -> std::optional<Diagnostic> {
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    std::size_t at = line.find(": error");
    if (at == std::string_view::npos) {
      at = line.find(": warning");
      severity = DiagnosticSeverity::Warning;
    }
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view head = line.substr(0, at);
    std::size_t c2 = head.rfind(':');
    if (c2 == std::string_view::npos) return std::nullopt;
    // The numbers are looked for from the right, so a colon inside the path, as in "C:\a.rs:12:5",
    // stays with the path. The test for 0 keeps c2 - 1 from wrapping around.
    std::size_t c1 = head.rfind(':', c2 == 0 ? std::string_view::npos : c2 - 1);
    if (c2 == 0 || c1 == std::string_view::npos) return std::nullopt;
    auto column = parse_number(utf8::trim(head.substr(c2 + 1)));
    auto row = parse_number(utf8::trim(head.substr(c1 + 1, c2 - c1 - 1)));
    if (!column || !row) return std::nullopt;
    std::string_view rest = line.substr(at + 2);
    std::size_t sep = rest.find(": ");
    std::string_view message = sep == std::string_view::npos ? rest : rest.substr(sep + 2);
    return Diagnostic{trimmed(head.substr(0, c1)), *row, *column, severity, trimmed(message)};
  });
}

std::vector<Diagnostic> parse_tsc(std::string_view text) {
  return parse_lines(text, [](std::string_view line) -> std::optional<Diagnostic> {
    std::size_t open = line.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = line.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = line.substr(open + 1, close - open - 1);
    std::size_t comma = inside.find(',');
    auto row = parse_number(utf8::trim(inside.substr(0, comma)));
    if (!row) return std::nullopt;
    std::uint64_t column = 1;
    if (comma != std::string_view::npos) {
      std::string_view second = inside.substr(comma + 1);
      // Anything after a second comma is ignored, and an unreadable column falls back to 1 rather
      // than losing the problem.
      second = second.substr(0, second.find(','));
      column = parse_number(utf8::trim(second)).value_or(1);
    }
    std::string_view rest = line.substr(close + 1);
    while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    rest = utf8::trim(rest);
    DiagnosticSeverity severity;
    if (rest.substr(0, 5) == "error") {
      severity = DiagnosticSeverity::Error;
    } else if (rest.substr(0, 7) == "warning") {
      severity = DiagnosticSeverity::Warning;
    } else {
      return std::nullopt;
    }
    std::size_t sep = rest.find(": ");
    std::string_view message = sep == std::string_view::npos ? rest : rest.substr(sep + 2);
    return Diagnostic{trimmed(line.substr(0, open)), *row, column, severity, trimmed(message)};
  });
}

// Reads "pkg/a.py:4:1: F401 unused import" by cutting at the first three colons. The rest is kept
// whole, so the rule code stays in the message. No severity word is read, hence the fixed Warning.
std::vector<Diagnostic> parse_ruff_concise(std::string_view text) {
  return parse_lines(text, [](std::string_view line) -> std::optional<Diagnostic> {
    std::string_view pieces[3];
    std::string_view rest = line;
    for (auto& piece : pieces) {
      std::size_t colon = rest.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      piece = rest.substr(0, colon);
      rest = rest.substr(colon + 1);
    }
    auto row = parse_number(utf8::trim(pieces[1]));
    auto column = parse_number(utf8::trim(pieces[2]));
    if (!row || !column) return std::nullopt;
    return Diagnostic{trimmed(pieces[0]), *row, *column, DiagnosticSeverity::Warning, trimmed(rest)};
  });
}

// The order of the tests is the priority: a root with both Cargo.toml and tsconfig.json gets cargo
// check only. Each command must print the format its paired parser expects.
std::optional<CheckerChoice> choose_checker(const std::filesystem::path& root) {
  if (has_entry(root / "Cargo.toml")) {
    return CheckerChoice{"cargo check", "cargo check --message-format=short --quiet", parse_cargo_short};
  }
  if (has_entry(root / "tsconfig.json")) {
    // --no-install: a project without a local compiler gets no diagnostics
    // instead of a download of whatever package answers to the name.
    return CheckerChoice{"tsc --noEmit", "npx --no-install tsc --noEmit --pretty false", parse_tsc};
  }
  for (const char* marker : {"pyproject.toml", "requirements.txt", "setup.py"}) {
    if (has_entry(root / marker)) {
      return CheckerChoice{"ruff check", "ruff check --output-format concise .", parse_ruff_concise};
    }
  }
  return std::nullopt;
}

std::optional<std::string> diagnostics_checker_label(const std::filesystem::path& root) {
  if (auto c = choose_checker(root)) return c->label;
  return std::nullopt;
}

CheckerReport run_diagnostics(const std::filesystem::path& root, const std::atomic<bool>* cancel,
                              std::chrono::milliseconds limit) {
  auto checker = choose_checker(root);
  if (!checker) return {};
  platform::SpawnOptions spawn;
  auto argv = platform::shell_argv(checker->command);
  // Relies on shell_argv giving at least one element: the program, followed by its arguments.
  spawn.program = argv.front();
  spawn.args.assign(argv.begin() + 1, argv.end());
  spawn.cwd = root;
  platform::RunOptions options;
  options.timeout = limit;
  options.cancel = cancel;
  auto out = platform::run(spawn, options);
  if (!out.ok()) return CheckerReport{{}, checker->label + " could not run: " + out.error()};
  CheckerReport report;
  // Both streams are parsed because cargo reports on standard error, while tsc and ruff report on
  // standard output.
  report.problems = checker->parse(utf8::decode_lossy(out->out + out->err));
  // A non-zero exit alone is no failure, since checkers also exit that way when they find
  // problems. It is weighed only when the list is empty.
  if (report.problems.empty()) report.failure = checker_failure(checker->label, *out, limit);
  return report;
}

}  // namespace orvek::intel
