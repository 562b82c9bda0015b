/*
 * Counts the numbered lines of a text, tells whether notes hold anything visible and reads the
 * numeric expectations out of a tool's "measure" argument. The expectations come through a cursor
 * that passes over malformed entries, so one bad entry does not lose the others.
 */
#include "tools/counting_steps.hpp"

#include <utf8proc.h>

#include "base/utf8.hpp"

namespace orvek::tools {

namespace {

bool is_numeric_char(char32_t cp) {
  if (cp >= U'0' && cp <= U'9') return true;
  // Other ASCII characters are never numeric, so the Unicode lookup is spared for them.
  if (cp < 0x80) return false;
  // Decimal digits, letter numbers and other numbers all count, so "Ⅳ" and "½" pass as well as
  // "٣".
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

std::optional<double> number_member(const JsonValue& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

std::size_t count_numbered_lines(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  // start may equal the size, which is the empty line after a final break. Only the first
  // character of a line is looked at: "1. a\n\n2) b" counts 2, while an indented number is not
  // counted.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      std::size_t length = 0;
      if (is_numeric_char(utf8::decode_at(text, start, &length))) ++count;
    }
    start = end + 1;
  }
  return count;
}

bool has_visible_notes(std::string_view notes) { return !utf8::trim(notes).empty(); }

std::optional<NumericExpectation> NumericExpectationCursor::next() {
  if (!items_.is_array()) return std::nullopt;
  while (position_ < items_.size()) {
    // The position moves on before the checks, so a skipped entry is not met again.
    const JsonValue& item = items_[position_++];
    if (!item.is_object()) continue;
    auto label = item.find("label");
    if (label == item.end() || !label->is_string()) continue;
    const auto& text = label->get_ref<const std::string&>();
    if (utf8::trim(text).empty()) continue;
    // A bound that is missing or not a number stays empty; the entry is still returned.
    return NumericExpectation{text, number_member(item, "min"), number_member(item, "max")};
  }
  return std::nullopt;
}

std::optional<NumericExpectation> next_numeric_expectation(NumericExpectationCursor& cursor) {
  return cursor.next();
}

std::vector<NumericExpectation> numeric_expectations_arg(const JsonValue& input) {
  std::vector<NumericExpectation> list;
  // Input of the wrong shape gives an empty list, the same as no expectations at all.
  if (!input.is_object()) return list;
  auto measure = input.find("measure");
  if (measure == input.end() || !measure->is_array()) return list;
  NumericExpectationCursor cursor(*measure);
  while (auto expectation = next_numeric_expectation(cursor)) list.push_back(std::move(*expectation));
  return list;
}

}  // namespace orvek::tools
