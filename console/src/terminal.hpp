#pragma once
// The console's output object: plain lines, styled fragments, and a status
// line with a spinner that stays at the bottom while an agent run works.
#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "line_editor.hpp"

namespace orvek::console {

using SteadyClock = std::chrono::steady_clock;

// Where the terminal writes and what it asks of the environment; tests
// replace these, the program uses standard output, the steady clock and COLUMNS.
struct TerminalIo {
  std::function<void(std::string_view)> write;
  std::function<void()> flush;
  std::function<SteadyClock::time_point()> now;
  std::function<unsigned()> width;
  std::chrono::milliseconds spinner_period{100};
};

TerminalIo stdout_io();

// COLUMNS when it is an unsigned decimal (optional leading "+") of at least
// 21; else the width of the terminal on standard output (following resizes);
// 100 when there is no terminal.
unsigned terminal_width();
// COLUMNS's value when it is usable as a width, else none.
std::optional<unsigned> columns_from_env(const char* value);
// The same with 100 for an unusable value.
unsigned parse_columns(const char* value);

// The colour decision from the environment: NO_COLOR, FORCE_COLOR,
// CLICOLOR_FORCE (any value, also empty), TERM=dumb, else whether stdout is a terminal.
bool decide_color(const std::function<const char*(const char*)>& getenv, bool stdout_is_terminal);

// "0.4s", "59.9s", "1m 05s": one decimal under a minute, truncated minutes and seconds above.
std::string format_elapsed(double seconds);

// Ten cells: filled "█" for ceil(used*10/limit) (at most 10), the rest "░".
std::string usage_bar(std::uint64_t used, std::uint64_t limit);

// Styling: with colour off each returns the text unchanged.
std::string dim(bool color, std::string_view text);
std::string bold(bool color, std::string_view text);
std::string cyan(bool color, std::string_view text);
std::string accent(bool color, bool truecolor, std::string_view text);
struct Rgb {
  int r, g, b;
};
std::string colorize(bool color, bool truecolor, Rgb rgb, std::string_view code16, std::string_view text);
inline constexpr Rgb kRed{220, 100, 100};
inline constexpr Rgb kGreen{90, 190, 110};
inline constexpr Rgb kYellow{220, 150, 80};
std::string red(bool color, bool truecolor, std::string_view text);
std::string green(bool color, bool truecolor, std::string_view text);
std::string yellow(bool color, bool truecolor, std::string_view text);

class Terminal;

// Keeps the spinner thread running; destroying it stops the spinner.
class Spinner {
 public:
  Spinner() = default;
  Spinner(Spinner&&) noexcept = default;
  Spinner& operator=(Spinner&&) noexcept;
  ~Spinner();
  void stop();

 private:
  friend class Terminal;
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

class Terminal {
 public:
  Terminal(bool color, TerminalIo io);
  // Colour from the environment and standard output, writing to standard output.
  static Terminal detect();

  bool color() const { return color_; }
  bool truecolor() const { return truecolor_; }

  // Erases a drawn status line, writes the text and a newline, redraws.
  void print_line(std::string_view text);
  // A new text restarts the "since" counter; the same text keeps it.
  void set_status(std::string text);
  void pause_status_line();
  void resume_status_line();
  Spinner start_spinner();

  // Advances the frame once and redraws, as the spinner thread does every 100 ms.
  void tick();

 private:
  friend class Spinner;
  bool color_;
  bool truecolor_ = true;
  std::shared_ptr<Spinner::State> state_;
};

// Reads one line for a prompt. With an editor: the initial text is typed in;
// end of input or Ctrl-C give none silently, another failure prints
// "  could not read input: <error>". Without: prompt on stdout, one line from
// `in` (trailing CR/LF removed); an empty answer gives the initial text.
std::optional<std::string> prompt_line(LineEditor* editor, std::string_view prompt, std::string_view initial,
                                       std::istream& in);

// Removes terminal control sequences (CSI, OSC, DCS and other escapes, C0/C1
// controls except tab and line feed) from text that came from outside, so
// nothing printed can move the cursor, retitle the terminal or set the clipboard.
std::string strip_control_sequences(std::string_view text);

}  // namespace orvek::console
