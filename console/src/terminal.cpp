/*
 * Draws the console's output: styled text, plain lines and a live status line kept below them.
 * Terminal, Spinner and the spinner's thread share one Spinner::State, and its mutex keeps a
 * printed line and a redraw from mixing. To print, the status line is erased, the text written and
 * the status drawn again underneath. The rest reads a line of input, works out width and colour
 * support from the environment, and removes control sequences from text that is about to be shown.
 */
#include "terminal.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.hpp"
#include "display_width.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_size.hpp"

namespace orvek::console {

namespace {

// Returns to the first column and clears the whole line, so the next write starts on an empty one.
constexpr const char* kErase = "\r\x1b[2K";
constexpr const char* kFrames[10] = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                     "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};

std::string styled(bool color, const char* code, std::string_view text) {
  if (!color) return std::string(text);
  return std::string("\x1b[") + code + "m" + std::string(text) + "\x1b[0m";
}

}  // namespace

// Held through shared_ptr, so the thread can go on using it whatever happens to the Terminal.
// `enabled` is fixed at construction; `active` says whether the line may be drawn now, `drawn`
// whether it is on screen, and `spinning` keeps the thread alive.
struct Spinner::State {
  std::mutex mu;
  std::condition_variable wake;
  TerminalIo io;
  std::string text;
  // `started` feeds the elapsed time; `since` restarts when the text changes or the line resumes,
  // and measures how long nothing new has happened.
  SteadyClock::time_point started, since;
  std::uint64_t tick = 0;
  bool enabled = false;
  bool truecolor = true;
  bool drawn = false;
  bool active = false;
  bool spinning = false;

  // Lock held by the caller.
  void erase() {
    // Without this check, output that had no status line would still receive the escape sequence.
    if (drawn) {
      io.write(kErase);
      drawn = false;
    }
  }

  // Lock held by the caller.
  void draw() {
    if (!enabled || !active) return;
    const auto now = io.now();
    const std::string elapsed =
        format_elapsed(static_cast<float>(std::chrono::duration<double>(now - started).count()));
    std::string body = text.empty() ? "working\u2026" : text;
    const double quiet = std::chrono::duration<double>(now - since).count();
    // After 5 quiet seconds the body shows how long the text has stood, and after 45 also how to
    // stop.
    if (quiet >= 5.0) body += " \u00B7 " + format_elapsed(static_cast<float>(quiet));
    if (quiet >= 45.0) body += " \u00B7 ctrl-c to stop";
    // Columns, not characters: a wide character or an emoji takes two, and a
    // line one column too long wraps, leaving a copy behind at every redraw.
    for (char& c : body)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    const std::size_t width = io.width();
    // The 5 is the frame, the space after it, the two spaces before the body and one column left
    // free. With "12.3s" in 80 columns, fixed is 10 and room 70; a body of 75 columns is cut to 69
    // plus "…".
    const std::size_t fixed = display_width(elapsed) + 5;
    const std::size_t room = width > fixed ? width - fixed : 0;
    if (display_width(body) > room) {
      body = room == 0 ? std::string("\u2026") : std::string(take_columns(body, room - 1)) + "\u2026";
    }
    std::string line = kErase;
    line += accent(true, truecolor, kFrames[tick % 10]);
    // A terminal too narrow for even the time shows the frame alone.
    if (width > fixed) line += " \x1b[2m" + elapsed + "\x1b[0m  \x1b[2m" + body + "\x1b[0m";
    io.write(line);
    io.flush();
    drawn = true;
  }
};

TerminalIo stdout_io() {
  TerminalIo io;
  io.write = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); };
  io.flush = [] { std::fflush(stdout); };
  io.now = [] { return SteadyClock::now(); };
  io.width = [] { return terminal_width(); };
  return io;
}

// Accepts an optional "+" and then digits only. Nine digits at most keep the sum within a 32-bit
// unsigned. "+80" gives 80, while "80x", "20" and an empty value give nothing, so the caller falls
// back.
std::optional<unsigned> columns_from_env(const char* value) {
  if (!value) return std::nullopt;
  std::string_view v(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.size() > 9) return std::nullopt;
  unsigned n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 21) return std::nullopt;
  return n;
}

unsigned parse_columns(const char* value) { return columns_from_env(value).value_or(100); }

unsigned terminal_width() {
  if (auto columns = columns_from_env(std::getenv("COLUMNS"))) return *columns;
  // Shells keep COLUMNS to themselves: the terminal knows its own width.
  if (auto columns = platform::output_columns()) return *columns;
  return 100;
}

// The first match decides, so NO_COLOR beats the two forcing variables, and those beat a dumb
// terminal or redirected output. The first three count as set even when their value is empty.
bool decide_color(const std::function<const char*(const char*)>& getenv, bool stdout_is_terminal) {
  if (getenv("NO_COLOR")) return false;
  if (getenv("FORCE_COLOR")) return true;
  if (getenv("CLICOLOR_FORCE")) return true;
  if (const char* term = getenv("TERM"); term && std::string_view(term) == "dumb") return false;
  return stdout_is_terminal;
}

std::string format_elapsed(double seconds) {
  const float s = static_cast<float>(seconds);
  char buf[32];
  if (s < 60.0f) {
    std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(s));
  } else {
    // Fractions are cut off from a minute on: 125.9 seconds becomes "2m 05s".
    const auto whole = static_cast<unsigned long long>(s);
    std::snprintf(buf, sizeof buf, "%llum %02llus", whole / 60, whole % 60);
  }
  return buf;
}

// Rounds up, so any use shows at least one block: 1 of 1000 fills one, 250 of 1000 fills three.
// Use above the limit stays at ten blocks, and a limit of zero draws an empty bar.
std::string usage_bar(std::uint64_t used, std::uint64_t limit) {
  std::uint64_t filled = 0;
  if (limit != 0) {
    // ceil(used * 10 / limit) without overflowing on huge counters.
    const long double exact = static_cast<long double>(used) * 10.0L / static_cast<long double>(limit);
    filled = static_cast<std::uint64_t>(std::ceil(exact));
    if (filled > 10) filled = 10;
  }
  std::string out;
  for (std::uint64_t i = 0; i < 10; ++i) out += i < filled ? "\u2588" : "\u2591";
  return out;
}

std::string dim(bool color, std::string_view text) { return styled(color, "2", text); }
std::string bold(bool color, std::string_view text) { return styled(color, "1", text); }
std::string cyan(bool color, std::string_view text) { return styled(color, "36", text); }
std::string accent(bool color, bool truecolor, std::string_view text) {
  // Without truecolor this falls back to the 256-colour palette, unlike colorize, which takes a
  // 16-colour code.
  return styled(color, truecolor ? "38;2;220;141;31" : "38;5;172", text);
}
std::string colorize(bool color, bool truecolor, Rgb rgb, std::string_view code16, std::string_view text) {
  if (!color) return std::string(text);
  const std::string code = truecolor ? "38;2;" + std::to_string(rgb.r) + ";" + std::to_string(rgb.g) + ";" +
                                           std::to_string(rgb.b)
                                     : std::string(code16);
  return styled(true, code.c_str(), text);
}
std::string red(bool c, bool t, std::string_view s) { return colorize(c, t, kRed, "31", s); }
std::string green(bool c, bool t, std::string_view s) { return colorize(c, t, kGreen, "32", s); }
std::string yellow(bool c, bool t, std::string_view s) { return colorize(c, t, kYellow, "33", s); }

Terminal::Terminal(bool color, TerminalIo io) : color_(color), state_(std::make_shared<Spinner::State>()) {
  state_->io = std::move(io);
  state_->started = state_->since = state_->io.now();
  // The status line depends on colour: without it draw() returns at once and start_spinner starts
  // no thread.
  state_->enabled = color;
  state_->truecolor = truecolor_;
}

Terminal Terminal::detect() {
  const bool color =
      decide_color([](const char* name) { return std::getenv(name); },
                   platform::is_terminal(platform::kStandardOutput));
  return Terminal(color, stdout_io());
}

void Terminal::print_line(std::string_view text) {
  std::lock_guard lock(state_->mu);
  state_->erase();
  state_->io.write(text);
  state_->io.write("\n");
  state_->io.flush();
  state_->draw();
}

void Terminal::set_status(std::string text) {
  std::lock_guard lock(state_->mu);
  // Setting the same text again must not restart the quiet time, or the "ctrl-c to stop" hint
  // might not appear.
  if (text != state_->text) {
    state_->text = std::move(text);
    state_->since = state_->io.now();
  }
  state_->draw();
}

void Terminal::pause_status_line() {
  std::lock_guard lock(state_->mu);
  // The thread keeps ticking during a pause; draw() does nothing while `active` is false.
  state_->active = false;
  state_->erase();
  state_->io.flush();
}

void Terminal::resume_status_line() {
  std::lock_guard lock(state_->mu);
  state_->active = true;
  // Time spent paused doesn't count as quiet, but it stays in the elapsed time because `started`
  // is left alone.
  state_->since = state_->io.now();
  state_->draw();
}

void Terminal::tick() {
  std::lock_guard lock(state_->mu);
  ++state_->tick;
  state_->draw();
}

Spinner Terminal::start_spinner() {
  Spinner spinner;
  spinner.state_ = state_;
  {
    std::lock_guard lock(state_->mu);
    state_->started = state_->since = state_->io.now();
    state_->active = true;
    state_->spinning = true;
    state_->draw();
  }
  if (state_->enabled) {
    try {
      // Captures the shared state rather than `this`, so the thread doesn't depend on the
      // Terminal's lifetime.
      spinner.thread_ = std::thread([state = state_] {
        std::unique_lock lock(state->mu);
        for (;;) {
          // The wait releases the lock, which lets other calls print meanwhile. It returns true
          // once `spinning` is cleared, ending the thread, and false when the period has passed,
          // which advances one frame.
          if (state->wake.wait_for(lock, state->io.spinner_period, [&] { return !state->spinning; })) return;
          ++state->tick;
          state->draw();
        }
      });
    } catch (const std::system_error&) {
      // Without a thread the status line simply stays as first drawn.
    }
  }
  return spinner;
}

Spinner& Spinner::operator=(Spinner&& other) noexcept {
  if (this != &other) {
    // The running thread must be joined first: assigning over a joinable std::thread ends the
    // program.
    stop();
    state_ = std::move(other.state_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

Spinner::~Spinner() { stop(); }

// May be called again, or on a spinner that was moved from: state_ is null then and nothing
// happens.
void Spinner::stop() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->active = false;
    state_->spinning = false;
    state_->erase();
    state_->io.flush();
  }
  state_->wake.notify_all();
  // Joined after the lock is released, because the thread has to take the mutex again before it
  // can leave its wait.
  if (thread_.joinable()) thread_.join();
  state_.reset();
}

std::optional<std::string> prompt_line(LineEditor* editor, std::string_view prompt, std::string_view initial,
                                       std::istream& in) {
  // With an editor, end of input, an interruption and a failure all give nullopt, and a failure is
  // also reported on stderr.
  if (editor) {
    LineRead r = editor->read_line(prompt, initial);
    switch (r.kind) {
      case LineRead::Kind::Line: return std::move(r.text);
      case LineRead::Kind::EndOfInput:
      case LineRead::Kind::Interrupted: return std::nullopt;
      case LineRead::Kind::Failed:
        std::fprintf(stderr, "  could not read input: %s\n", r.error.c_str());
        return std::nullopt;
    }
    return std::nullopt;
  }
  std::fwrite(prompt.data(), 1, prompt.size(), stdout);
  std::fflush(stdout);
  std::string line;
  // Without an editor, end of input counts as an empty line and gives `initial`; a broken stream
  // gives nullopt.
  if (!std::getline(in, line)) {
    if (in.bad()) return std::nullopt;
    line.clear();
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.empty()) return std::string(initial);
  return line;
}

// Copies the text without escape sequences and control characters. Tab and newline are kept, and
// other bytes pass unchanged, so UTF-8 text survives.
std::string strip_control_sequences(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Skips a string command (OSC, DCS, …) up to BEL or ST; returns the index after it.
  auto skip_string = [&](std::size_t i) {
    // Without a terminator this runs to the end, and the rest of the text is dropped with the
    // command.
    while (i < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 0x07) return i + 1;
      if (c == 0x1B && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
      if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9C) return i + 2;
      ++i;
    }
    return i;
  };
  // Skips parameters up to and including the final byte, 0x40 to 0x7E. In "\x1b[31mred" the "3"
  // and "1" are passed over, "m" ends the sequence and "red" remains.
  auto skip_csi = [&](std::size_t i) {
    while (i < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      ++i;
      if (c >= 0x40 && c <= 0x7E) break;
      if (c < 0x20 && c != 0x1B) continue;  // stray controls inside are dropped with it
    }
    return i;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1B) {
      if (i + 1 >= s.size()) break;
      const char k = s[i + 1];
      if (k == '[') {
        i = skip_csi(i + 2);
      } else if (k == ']' || k == 'P' || k == 'X' || k == '^' || k == '_') {
        i = skip_string(i + 2);
      } else {
        // Any other escape is taken as two bytes, so the character after ESC goes with it.
        i += 2;
      }
      continue;
    }
    // In UTF-8 the C1 controls are 0xC2 followed by 0x80 to 0x9F. A higher second byte is ordinary
    // text, such as 0xC2 0xB7 for "·", and is copied below.
    if (c == 0xC2 && i + 1 < s.size()) {
      const unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) {  // C1 controls
        if (d == 0x9B) {
          i = skip_csi(i + 2);
        } else if (d == 0x9D || d == 0x90 || d == 0x98 || d == 0x9E || d == 0x9F) {
          i = skip_string(i + 2);
        } else {
          i += 2;
        }
        continue;
      }
    }
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

}  // namespace orvek::console
