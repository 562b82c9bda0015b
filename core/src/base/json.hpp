#pragma once
// JSON for stored records and wire messages. Objects keep their key order, so
// records are written field by field in declaration order.
//
// Readers of stored records are strict and say what they expected in the
// shape users of the files already know: "invalid type: string \"x\", expected
// struct Repo", "missing field `name`", "invalid length 1, expected struct Repo
// with 2 elements". Records may be given as an object or as an array of their
// field values in declaration order.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orvek::inline base {

// Records: members stay in the order they were written (declaration order).
using Json = nlohmann::ordered_json;
// Free-form values (a tool call's arguments): members sorted by key, byte order.
using JsonValue = nlohmann::json;

namespace json {

inline constexpr std::size_t kMaxDepth = 128;

// Parses one JSON text. Rejects a byte-order mark, a repeated key in any
// object, nesting deeper than `max_depth`, ill-formed UTF-8 and trailing text.
Result<Json> parse_strict(std::string_view text, std::size_t max_depth = kMaxDepth);

// A parse error's message without the library's "[json.exception...] " tag,
// for parsers of our own built on the library's event interface.
std::string parse_error_text(const nlohmann::detail::exception& ex);

// Conversions between the two kinds of value.
JsonValue to_value(const Json& ordered);
Json to_ordered(const JsonValue& value);

// Like parse_strict, but every repeated key of an object is kept, in
// document order, so that record readers can refuse them while free-form
// values let the last one win.
Result<Json> parse_keeping_duplicates(std::string_view text, std::size_t max_depth = kMaxDepth);

// Like parse_strict, but a repeated key is allowed and the last one wins.
Result<JsonValue> parse_value(std::string_view text, std::size_t max_depth = kMaxDepth);

// The value of the four hex digits of a `\u` escape starting at `at`, or
// nothing when there are not four hex digits there.
std::optional<unsigned> hex4(std::string_view text, std::size_t at);

// Pretty form (two spaces per level, `[]`/`{}` for empty containers) and compact form.
// Non-ASCII text is written as UTF-8; ill-formed bytes become U+FFFD.
std::string pretty(const Json& value);
std::string compact(const Json& value);
std::string compact(const JsonValue& value);

// How a value is named in "invalid type" errors: `string "x"`, "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Json& value);

// "invalid type: <describe(value)>, expected <expected>"
Error invalid_type(const Json& value, std::string_view expected);

Result<std::string> as_string(const Json& value);
Result<bool> as_bool(const Json& value);
Result<std::int64_t> as_i64(const Json& value);
Result<std::uint64_t> as_u64(const Json& value);
Result<std::uint32_t> as_u32(const Json& value);
Result<double> as_f64(const Json& value);
// A list whose every element is read by `as_string`.
Result<std::vector<std::string>> as_string_list(const Json& value);

// One stored record being read: object form or positional array form.
class Record {
 public:
  // `expected` is the name used in errors: "struct Repo" or "struct variant AgentMessage::Assistant".
  static Result<Record> open(const Json& value, std::string expected,
                             std::initializer_list<std::string_view> fields);
  static Result<Record> open_struct(const Json& value, std::string_view name,
                                    std::initializer_list<std::string_view> fields) {
    return open(value, "struct " + std::string(name), fields);
  }

  // The field's value, or nullptr when it is absent (object form: key missing;
  // array form: the array ended before it). Unknown object keys are skipped.
  const Json* find(std::string_view field) const;
  // The field's value, or the "missing field" / "invalid length" error.
  Result<const Json*> require(std::string_view field) const;

  Result<std::string> string(std::string_view field) const;
  Result<std::string> string_or(std::string_view field, std::string fallback) const;
  Result<bool> boolean(std::string_view field) const;
  Result<bool> boolean_or(std::string_view field, bool fallback) const;
  Result<std::int64_t> i64(std::string_view field) const;
  Result<std::uint64_t> u64(std::string_view field) const;
  Result<std::uint64_t> u64_or(std::string_view field, std::uint64_t fallback) const;
  Result<double> f64(std::string_view field) const;
  Result<std::vector<std::string>> string_list_or(std::string_view field) const;

  bool positional() const { return positional_; }
  const std::string& expected() const { return expected_; }

 private:
  Record(const Json* value, std::string expected, std::vector<std::string_view> fields, bool positional)
      : value_(value), expected_(std::move(expected)), fields_(std::move(fields)), positional_(positional) {}
  std::ptrdiff_t index_of(std::string_view field) const;

  const Json* value_;
  std::string expected_;
  std::vector<std::string_view> fields_;
  bool positional_;
};

}  // namespace json
}  // namespace orvek::base
