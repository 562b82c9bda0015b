#pragma once
// Builds the pretty-printed JSON of the project's files: one member or
// element per line, two spaces per level, "[]"/"{}" when empty, no newline
// after the last closing bracket.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvek::motion {

class PrettyWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Inside an object: the member's key; the value follows.
  void key(std::string_view k);
  // Inside an array: starts the next element.
  void element();
  void raw(std::string_view text) { out_ += text; }
  void string(std::string_view text);
  // Any parsed JSON value, objects in key order, floats with ".0" when whole.
  void value(const JsonValue& v);
  std::string take() { return std::move(out_); }

 private:
  void open(char c);
  void close(char c);
  void next_line();
  std::string out_;
  std::vector<bool> empty_;
};

}  // namespace orvek::motion
