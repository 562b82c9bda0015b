/*
 * Reduces raw command or test output to one short line with a pass, fail or neutral tone.
 * `summarize_run_output` splits the text into lines once, then tries a fixed chain of rules, from
 * explicit verdict marks through test counts and compiler errors down to a bare exit code; the
 * first rule that yields a summary ends the search. Rules that quote a line of the output send it
 * through `clip_line`, while the others word their own short text. The lines are views into the
 * caller's text, so that text must stay alive until the summary is built.
 */
#include "agent/run_summary.hpp"

#include <charconv>
#include <limits>
#include <vector>

#include "base/utf8.hpp"

namespace orvek::agent {

namespace {

// The piece after the last newline is kept even when empty: "a\r\nb\n" gives "a", "b" and "", and
// an empty text gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view first_line(std::string_view text) {
  std::size_t end = text.find('\n');
  std::string_view line = end == std::string_view::npos ? text : text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The verdict line that begins with `marker` ("✅ PASS"), as the text after
// the mark and its blank.
std::optional<RunSummary> verdict_line(const std::vector<std::string_view>& lines, std::string_view marker,
                                       std::string_view mark, SummaryTone tone) {
  for (std::string_view line : lines) {
    if (!line.starts_with(marker)) continue;
    // Both callers pass a mark that is the start of their marker, so it is found at 0 and "✅ PASS
    // 3 checks" becomes "PASS 3 checks".
    std::size_t at = line.find(mark);
    return RunSummary{clip_line(line.substr(at + mark.size())), tone};
  }
  return std::nullopt;
}

std::optional<RunSummary> test_result_line(std::string_view text) {
  constexpr std::string_view kMarker = "test result: ";
  std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view line = first_line(text.substr(at + kMarker.size()));
  // A count that cannot be read is taken as 0. "ok. 12 passed; 0 failed" gives 12 and 0, hence "12
  // tests passed".
  std::uint64_t passed = number_before_word(line, "passed").value_or(0);
  std::uint64_t failed = number_before_word(line, "failed").value_or(0);
  // Both conditions must hold, so a line that opens with "FAILED" is a failure even when its
  // failed count is 0.
  if (line.starts_with("ok") && failed == 0) {
    return RunSummary{std::to_string(passed) + " tests passed", SummaryTone::Pass};
  }
  return RunSummary{std::to_string(failed) + " of " + std::to_string(passed + failed) + " tests failed",
                    SummaryTone::Fail};
}

// Trims before and after stripping, as blanks sit on both sides of the bars: " === 2 failed, 3
// passed === " becomes "2 failed, 3 passed".
std::string_view trim_equals(std::string_view text) {
  text = utf8::trim(text);
  while (!text.empty() && text.front() == '=') text.remove_prefix(1);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return utf8::trim(text);
}

// The last line that mentions a count of passed, failed or errors. Only that
// line is looked at: without a count in it, the rule gives nothing.
std::optional<RunSummary> count_line(const std::vector<std::string_view>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = *it;
    if (line.find(" passed") == std::string_view::npos && line.find(" failed") == std::string_view::npos &&
        line.find(" error") == std::string_view::npos) {
      continue;
    }
    std::string_view core = trim_equals(line);
    SummaryTone tone;
    // Failures are looked at first, so "1 failed, 9 passed" is a Fail although it also counts
    // passes.
    if (number_before_word(core, "failed").value_or(0) > 0) tone = SummaryTone::Fail;
    else if (number_before_word(core, "passed").value_or(0) > 0) tone = SummaryTone::Pass;
    else return std::nullopt;
    return RunSummary{clip_line(core), tone};
  }
  return std::nullopt;
}

std::optional<RunSummary> compiler_errors(const std::vector<std::string_view>& lines) {
  std::size_t count = 0;
  for (std::string_view line : lines) {
    std::string_view rest = utf8::trim_start(line);
    // Only lines that open with the word are counted, after indentation: "error[E1]: x" and
    // "error: y" make "2 errors", while "a.c:3: error: z" adds nothing.
    if (rest.starts_with("error[") || rest.starts_with("error:")) ++count;
  }
  if (count == 0) return std::nullopt;
  return RunSummary{std::to_string(count) + " error" + (count == 1 ? "" : "s"), SummaryTone::Fail};
}

// A signed 32-bit decimal with an optional sign and nothing else.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // `from_chars` takes a minus but no plus, so the plus is removed by hand; without this check
    // "+-5" would then be read as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text, which turns down "1 (killed)"; a value outside
  // 32 bits is reported through `ec`.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<RunSummary> exit_code(std::string_view text) {
  constexpr std::string_view kMarker = "exit code: ";
  std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = utf8::trim(first_line(text.substr(at + kMarker.size())));
  std::optional<std::int32_t> code = parse_i32(value);
  if (code && *code == 0) return RunSummary{"completed", SummaryTone::Pass};
  // A code that cannot be parsed counts as a failure and is shown as -1.
  return RunSummary{"exited with code " + std::to_string(code.value_or(-1)), SummaryTone::Fail};
}

}  // namespace

// The exit code and the verdicts count only at the very start of the message, and a section
// heading only at the start of a line, so mentioning them mid-sentence does not match.
bool is_run_output_marker(std::string_view text) {
  return text.starts_with("exit code:") || text.starts_with("--- stdout ---") ||
         text.starts_with("✅ PASS") || text.starts_with("❌ FAIL") ||
         text.find("\n--- stdout ---") != std::string_view::npos ||
         text.find("\n--- stderr ---") != std::string_view::npos ||
         text.find("test result:") != std::string_view::npos;
}

std::optional<RunSummary> summarize_run_output(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  if (auto s = verdict_line(lines, "✅ PASS", "✅ ", SummaryTone::Pass)) return s;
  if (auto s = verdict_line(lines, "❌ FAIL", "❌ ", SummaryTone::Fail)) return s;
  if (auto s = test_result_line(text)) return s;
  if (auto s = count_line(lines)) return s;
  if (auto s = compiler_errors(lines)) return s;
  // The exit code comes after the more telling rules: output with two compiler errors and "exit
  // code: 101" is summed up as "2 errors", not by its code.
  if (auto s = exit_code(text)) return s;
  if (utf8::trim(text).empty()) return std::nullopt;
  return RunSummary{"output", SummaryTone::Neutral};
}

std::optional<std::uint32_t> number_before_word(std::string_view text, std::string_view word) {
  // For "failed" in "12 passed; (3 failed", the text before it ends in the token "(3", which is
  // stripped to 3. Only the token's ends are stripped, so "1,234" still holds its comma and gives
  // none.
  std::size_t at = text.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view before = utf8::trim_end(text.substr(0, at));
  if (before.empty()) return std::nullopt;
  // The last white-space separated word of what comes before.
  std::size_t start = before.size();
  while (start > 0) {
    // Steps back by whole UTF-8 characters, since `start - 1` may fall inside one and white space
    // wider than a byte must be decoded to be recognized.
    std::size_t prev = utf8::floor_boundary(before, start - 1);
    std::size_t len = 0;
    char32_t cp = utf8::decode_at(before, prev, &len);
    if (utf8::is_white_space(cp)) break;
    start = prev;
  }
  std::string_view token = before.substr(start);
  while (!token.empty() && !is_ascii_digit(token.front())) token.remove_prefix(1);
  while (!token.empty() && !is_ascii_digit(token.back())) token.remove_suffix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

std::string clip_line(std::string_view text) {
  std::string_view line = utf8::trim(text);
  // Length is counted in characters, not bytes. A line of 90 stays whole; one of 91 becomes its
  // first 87 and the ellipsis.
  if (utf8::char_count(line) <= kSummaryMaxChars) return std::string(line);
  std::string out(utf8::take_chars(line, kSummaryMaxChars - 3));
  out += "…";
  return out;
}

}  // namespace orvek::agent
