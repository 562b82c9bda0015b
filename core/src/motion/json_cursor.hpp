#pragma once
// Two ways to walk JSON for the strict record readers of a video project:
// TextCursor pulls tokens from the text itself (so every failure can name its
// line and column, repeated keys are seen, and nesting is bounded), and
// ValueCursor walks a value nlohmann has already parsed (tool arguments),
// whose failures carry no position. The readers are written once against
// either. A failure is thrown as ReadFailure inside this module only; the
// public reading functions turn it into a Result.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvek::motion {

struct ReadFailure {
  std::string message;
};

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Number {
  bool integer = false;   // written without fraction or exponent and fits 64 bits
  bool negative = false;  // integer < 0 (then `i` holds it, else `u`)
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;  // the value as a 64-bit float, always set
};

// "integer `7`", "floating point `30.0`", "string \"x\"", "map" … : what a
// type error says it found.
std::string describe(const JsonValue& v);
std::string describe_number(const Number& n);

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}
  static constexpr bool kFromText = true;

  Kind peek();
  std::string found();  // consumes the value
  std::string string_value();
  Number number_value();
  bool bool_value();
  void null_value();
  JsonValue any_value();
  void skip();
  void begin_object();
  bool next_key(std::string& key);  // false once the closing brace is read
  void begin_array();
  bool next_element();  // false once the closing bracket is read
  [[noreturn]] void fail_too_long();
  void end();  // only white space may follow the top-level value
  [[noreturn]] void fail(std::string message) const;

 private:
  void skip_ws();
  bool at_end() const { return pos_ >= text_.size(); }
  char take();
  void expect(char c, const char* what);
  void enter();
  bool next_member(char close, const char* eof, const char* expected);
  std::string parse_string();
  Number parse_number();
  JsonValue parse_any();
  unsigned hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
  std::size_t depth_ = 0;
  struct Frame {
    bool first = true;
  };
  std::vector<Frame> frames_;
};

class ValueCursor {
 public:
  explicit ValueCursor(const JsonValue& root) : next_(&root) {}
  static constexpr bool kFromText = false;

  Kind peek();
  std::string found() { return describe(*next_); }
  std::string string_value() { return next_->get<std::string>(); }
  Number number_value();
  bool bool_value() { return next_->get<bool>(); }
  void null_value() {}
  JsonValue any_value() { return *next_; }
  void skip() {}
  void begin_object();
  bool next_key(std::string& key);
  void begin_array();
  bool next_element();
  [[noreturn]] void fail_too_long();
  void end() {}
  [[noreturn]] void fail(std::string message) const { throw ReadFailure{std::move(message)}; }

 private:
  struct Frame {
    const JsonValue* container;
    JsonValue::const_iterator it;
    std::size_t index = 0;
  };
  const JsonValue* next_;
  std::vector<Frame> frames_;
  std::size_t last_array_size_ = 0;
};

}  // namespace orvek::motion
