#pragma once
// Judging a rendered page: texts that must occur, and numbers next to a label
// that must lie within bounds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::host {

struct NumericExpectation {
  std::string label;  // the words that precede the number on the page
  std::optional<double> min;
  std::optional<double> max;
};

// The expected texts (as passed) that the page lacks, ignoring ASCII case.
// Blank expectations are never reported.
std::vector<std::string> missing_expected_texts(std::string_view page, const std::vector<std::string>& expected);

// The number that follows the label (ASCII case ignored), after blanks, ":" or "=".
std::optional<double> find_number_near(std::string_view page, std::string_view label);

// One problem line per failed expectation, in order; empty when all pass.
std::vector<std::string> check_numeric_expectations(std::string_view page,
                                                    const std::vector<NumericExpectation>& expectations);

// Shortest decimal form that reads back to the same value, never with an exponent.
std::string format_number(double value);

}  // namespace orvek::host
