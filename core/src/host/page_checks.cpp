/*
 * Searches page text for expected strings and for numbers beside labels, and words the failures as
 * report lines. The page and the search text are both ASCII-lowered before they are compared,
 * while messages quote the caller's own spelling. Numeric checks run label by label through
 * find_number_near, and format_number prints the values. Nothing is kept between calls.
 */
#include "host/page_checks.hpp"

#include <charconv>
#include <cmath>

#include "base/utf8.hpp"

namespace orvek::host {

std::vector<std::string> missing_expected_texts(std::string_view page, const std::vector<std::string>& expected) {
  const std::string haystack = utf8::ascii_lower(page);
  std::vector<std::string> missing;
  for (const auto& text : expected) {
    // Trimming serves this test only; the search below keeps outer blanks, so "ok " needs its
    // blank on the page.
    if (utf8::trim(text).empty()) continue;
    if (haystack.find(utf8::ascii_lower(text)) == std::string::npos) missing.push_back(text);
  }
  return missing;
}

std::optional<double> find_number_near(std::string_view page, std::string_view label) {
  const std::string haystack = utf8::ascii_lower(page);
  const std::string needle = utf8::ascii_lower(utf8::trim(label));
  // An empty needle matches at `from` itself, so the loop would never advance.
  if (needle.empty()) return std::nullopt;
  std::size_t from = 0;
  while (true) {
    const std::size_t found = haystack.find(needle, from);
    if (found == std::string::npos) return std::nullopt;
    std::size_t pos = found + needle.size();
    while (pos < haystack.size()) {
      if (haystack[pos] == ':' || haystack[pos] == '=') {
        ++pos;
        continue;
      }
      std::size_t len = 0;
      const char32_t cp = utf8::decode_at(haystack, pos, &len);
      // A zero length would leave `pos` in place and loop forever.
      if (!utf8::is_white_space(cp) || len == 0) break;
      pos += len;
    }
    std::size_t end = pos;
    while (end < haystack.size() &&
           ((haystack[end] >= '0' && haystack[end] <= '9') || haystack[end] == '-' || haystack[end] == '.')) {
      ++end;
    }
    std::string_view run(haystack.data() + pos, end - pos);
    while (!run.empty() && run.back() == '.') run.remove_suffix(1);
    if (!run.empty()) {
      double value = 0;
      const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
      // The whole run must parse: "Score: 12.5." loses its final dot and gives 12.5, while "1-2"
      // is refused and the search goes on to the label's next occurrence.
      if (ec == std::errc() && ptr == run.data() + run.size()) return value;
    }
    from = found + needle.size();
  }
}

std::string format_number(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
  // Fixed notation needs up to 309 digits for the largest double and somewhat more for the
  // tiniest, so 400 is enough.
  char buf[400];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(value);
  return std::string(buf, ptr);
}

std::vector<std::string> check_numeric_expectations(std::string_view page,
                                                    const std::vector<NumericExpectation>& expectations) {
  std::vector<std::string> problems;
  for (const auto& e : expectations) {
    const auto number = find_number_near(page, e.label);
    if (!number) {
      problems.push_back(e.label + " not found on the page");
    } else if (e.min && *number < *e.min) {
      problems.push_back(e.label + " is " + format_number(*number) + " (needs at least " + format_number(*e.min) + ")");
    } else if (e.max && *number > *e.max) {
      problems.push_back(e.label + " is " + format_number(*number) + " (needs at most " + format_number(*e.max) + ")");
    }
  }
  return problems;
}

}  // namespace orvek::host
