#pragma once
// Small pure steps the executor uses while it writes the answers of
// research_report, write_deck and check_page, and reads check_page's `measure`.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvek::tools {

// The number of lines (split at line feeds, empty ones skipped) whose first
// character is numeric: an ASCII digit or any character of the Unicode
// categories Nd, Nl and No.
std::size_t count_numbered_lines(std::string_view text);

// Whether anything is left of `notes` once Unicode white space is trimmed.
bool has_visible_notes(std::string_view notes);

// The number of slides whose `notes` are not blank. Works on any list of
// records with a `notes` text member (the deck writer's slide records).
template <class Slides>
std::size_t count_slides_with_notes(const Slides& slides) {
  std::size_t count = 0;
  for (const auto& slide : slides) {
    if (has_visible_notes(slide.notes)) ++count;
  }
  return count;
}

// One numeric target of check_page.
struct NumericExpectation {
  std::string label;  // never blank; kept as given, untrimmed
  std::optional<double> min;
  std::optional<double> max;
  bool operator==(const NumericExpectation&) const = default;
};

// Walks the items of a JSON array and hands out the ones that qualify as
// numeric expectations, skipping the rest silently. A value that is not an
// array has no items.
class NumericExpectationCursor {
 public:
  explicit NumericExpectationCursor(const JsonValue& items) : items_(items) {}
  std::optional<NumericExpectation> next();

 private:
  const JsonValue& items_;
  std::size_t position_ = 0;
};

std::optional<NumericExpectation> next_numeric_expectation(NumericExpectationCursor& cursor);

// The `measure` list of a check_page call's input; empty when `measure` is
// missing or not an array.
std::vector<NumericExpectation> numeric_expectations_arg(const JsonValue& input);

}  // namespace orvek::tools
