#pragma once
// One-line summaries of command, test and verification output, shown above
// the output so the user sees at a glance whether it passed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvek::agent {

enum class SummaryTone : std::uint8_t { Pass = 0, Fail = 1, Neutral = 2 };

struct RunSummary {
  std::string text;  // at most 90 characters
  SummaryTone tone = SummaryTone::Neutral;
  bool operator==(const RunSummary&) const = default;
};

inline constexpr std::size_t kSummaryMaxChars = 90;

// Whether a whole message looks like run output (a command result, stdout /
// stderr sections, a PASS / FAIL verdict or a test-result line).
bool is_run_output_marker(std::string_view text);

// The summary line of a text; none when it is empty or white space only.
std::optional<RunSummary> summarize_run_output(std::string_view text);

// The number written just before the first occurrence of `word`
// ("12 passed" gives 12 for "passed"), ignoring punctuation around it.
std::optional<std::uint32_t> number_before_word(std::string_view text, std::string_view word);

// Trimmed and cut to 90 characters (87 and "…" when longer).
std::string clip_line(std::string_view text);

}  // namespace orvek::agent
