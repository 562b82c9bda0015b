/*
 * Builds indented JSON by appending to one string. A stack with one flag per open bracket carries
 * the state: its depth gives the indent and its top tells whether a comma is due. A key() or
 * element() call must come before each nested value, and value() does this itself as it walks
 * parsed JSON recursively.
 */
#include "motion/pretty_writer.hpp"

#include <cmath>

#include "base/json_escape.hpp"
#include "motion/number_text.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  json::append_quoted(out, text);
  return out;
}

void PrettyWriter::next_line() {
  if (!empty_.empty()) {
    // The comma is written before the next item, not after the last one, so none trails at the
    // end.
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
  }
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

void PrettyWriter::open(char c) {
  out_ += c;
  empty_.push_back(true);
}

// Needs an open level. The level is popped before indenting, so the bracket lines up with the line
// that opened it.
void PrettyWriter::close(char c) {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty) {
    out_ += '\n';
    out_.append(2 * empty_.size(), ' ');
  }
  out_ += c;
}

void PrettyWriter::key(std::string_view k) {
  next_line();
  out_ += json_quote(k);
  out_ += ": ";
}

void PrettyWriter::element() { next_line(); }

void PrettyWriter::string(std::string_view text) { out_ += json_quote(text); }

void PrettyWriter::value(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null: out_ += "null"; break;
    case JsonValue::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
    case JsonValue::value_t::number_integer: out_ += std::to_string(v.get<std::int64_t>()); break;
    case JsonValue::value_t::number_unsigned: out_ += std::to_string(v.get<std::uint64_t>()); break;
    case JsonValue::value_t::number_float: {
      const double d = v.get<double>();
      // A float that is not finite has no JSON text; null keeps the file readable.
      out_ += std::isfinite(d) ? json_f64(d) : "null";
      break;
    }
    case JsonValue::value_t::string: string(v.get_ref<const std::string&>()); break;
    case JsonValue::value_t::array:
      begin_array();
      for (const auto& item : v) {
        element();
        value(item);
      }
      end_array();
      break;
    case JsonValue::value_t::object:
      begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      break;
    default: out_ += "null"; break;
  }
}

}  // namespace orvek::motion
