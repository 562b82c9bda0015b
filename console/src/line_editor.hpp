#pragma once
// The interface of an interactive line editor (history, editing, an initial
// text). The console's prompts take one when the terminal is interactive.
#include <string>
#include <string_view>

namespace orvek::console {

struct LineRead {
  enum class Kind { Line, EndOfInput, Interrupted, Failed };
  Kind kind = Kind::Line;
  std::string text;   // the line, for Kind::Line
  std::string error;  // the reason, for Kind::Failed
};

class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // Shows the prompt with `initial` already typed in and reads one line.
  virtual LineRead read_line(std::string_view prompt, std::string_view initial) = 0;
};

}  // namespace orvek::console
