#include "line_editor_tty.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utf8proc.h>

#include <cerrno>
#include <vector>

#include "base/fd_write.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "completion.hpp"

namespace orvek::console {

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t c = utf8::decode_at(text, pos, &len);
    pos += len == 0 ? 1 : len;
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    if (w > 0) width += static_cast<std::size_t>(w);
  }
  return width;
}

TtyLineEditor::TtyLineEditor(int in_fd, int out_fd, History* history, EditorHooks hooks)
    : in_fd_(in_fd), out_fd_(out_fd), history_(history), hooks_(std::move(hooks)), interactive_(isatty(in_fd) == 1) {}

TtyLineEditor::~TtyLineEditor() = default;

namespace {

enum class ReadByte { Byte, End, Interrupted, Error };

// Whether a byte arrives within `ms`: tells a lone Esc from the start of a
// key's escape sequence, which terminals send in one burst.
bool byte_follows(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

ReadByte read_byte(int fd, unsigned char& out, int& error) {
  for (;;) {
    const ssize_t n = ::read(fd, &out, 1);
    if (n == 1) return ReadByte::Byte;
    if (n == 0) return ReadByte::End;
    if (errno == EINTR) return ReadByte::Interrupted;
    error = errno;
    return ReadByte::Error;
  }
}

// Restores the terminal's mode however the read ends. TCSADRAIN, not
// TCSAFLUSH: keys typed ahead (during a run, or pasted) must not be dropped.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ok_ = tcsetattr(fd_, TCSADRAIN, &raw) == 0;
  }
  ~RawMode() {
    if (ok_) tcsetattr(fd_, TCSADRAIN, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  termios saved_{};
  bool ok_ = false;
};

// Line breaks inside the text are shown as "↵" so the line stays one row.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += "↵";
    else out.push_back(c);
  }
  return out;
}

std::size_t prev_boundary(const std::string& text, std::size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

std::size_t next_boundary(const std::string& text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  ++pos;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

LineRead TtyLineEditor::read_line(std::string_view prompt, std::string_view initial) {
  return interactive_ ? read_raw(prompt, initial) : read_plain(prompt, initial, nullptr);
}

LineRead TtyLineEditor::read_plain(std::string_view prompt, std::string_view initial,
                                   const std::atomic<bool>* stop) {
  (void)fs::write_all(out_fd_, prompt);
  (void)fs::write_all(out_fd_, initial);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return {LineRead::Kind::Line, std::string(initial) + line, {}};
    }
    if (stop != nullptr) {
      // Wait in short slices so that a stop ends the read.
      if (stop->load()) return {LineRead::Kind::Interrupted, {}, {}};
      pollfd p{in_fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) return {LineRead::Kind::Failed, {}, fs::os_error_text(errno)};
      if (ready <= 0) continue;
    }
    char buf[4096];
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return {LineRead::Kind::Interrupted, {}, {}};
    if (n < 0) return {LineRead::Kind::Failed, {}, fs::os_error_text(errno)};
    if (n == 0) {
      if (pending_.empty()) return {LineRead::Kind::EndOfInput, {}, {}};
      std::string line = std::move(pending_);
      pending_.clear();
      return {LineRead::Kind::Line, std::string(initial) + line, {}};
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

LineRead TtyLineEditor::read_raw(std::string_view prompt, std::string_view initial) {
  RawMode raw(in_fd_);
  if (!raw.ok()) return read_plain(prompt, initial, nullptr);

  std::string text(initial);
  std::size_t cursor = text.size();
  // Browsing history: index into the entries, or the entry count for the draft.
  const std::size_t count = history_ != nullptr ? history_->size() : 0;
  std::size_t browse = count;
  std::string draft;

  auto redraw = [&] {
    std::string frame = "\r\x1b[K";
    frame += prompt;
    frame += shown(text);
    std::string hint;
    if (hooks_.hint_at) {
      if (auto h = hooks_.hint_at(text, cursor)) hint = *h;
    } else if (hooks_.hint && cursor == text.size()) {
      if (auto h = hooks_.hint(text)) hint = *h;
    }
    if (!hint.empty()) frame += "\x1b[2m" + hint + "\x1b[0m";
    const std::size_t back = display_width(shown(std::string_view(text).substr(cursor))) + display_width(hint);
    if (back > 0) frame += "\x1b[" + std::to_string(back) + "D";
    (void)fs::write_all(out_fd_, frame);
  };
  auto finish = [&] {
    // Leave the hint off the finished line.
    cursor = text.size();
    std::string frame = "\r\x1b[K";
    frame += prompt;
    frame += shown(text);
    frame += "\r\n";
    (void)fs::write_all(out_fd_, frame);
  };
  auto show_entry = [&](std::size_t index) {
    browse = index;
    text = index < count ? history_->entries()[index] : draft;
    cursor = text.size();
  };

  CompletionCycle cycle(hooks_.candidates);
  redraw();
  for (;;) {
    // Only Tab and Shift+Tab keep a completion cycle going.
    bool cycling = false;
    unsigned char c = 0;
    int error = 0;
    switch (read_byte(in_fd_, c, error)) {
      case ReadByte::Byte: break;
      case ReadByte::End:
        finish();
        return {LineRead::Kind::EndOfInput, {}, {}};
      case ReadByte::Interrupted: continue;
      case ReadByte::Error:
        finish();
        return {LineRead::Kind::Failed, {}, fs::os_error_text(error)};
    }
    if (c == '\r' || c == '\n') {
      finish();
      return {LineRead::Kind::Line, text, {}};
    }
    if (c == 3) {  // Ctrl-C
      (void)fs::write_all(out_fd_, "^C\r\n");
      return {LineRead::Kind::Interrupted, {}, {}};
    }
    if (c == 4) {  // Ctrl-D: end of input on an empty line, else delete forward
      if (text.empty()) {
        finish();
        return {LineRead::Kind::EndOfInput, {}, {}};
      }
      text.erase(cursor, next_boundary(text, cursor) - cursor);
    } else if (c == 127 || c == 8) {
      const std::size_t from = prev_boundary(text, cursor);
      text.erase(from, cursor - from);
      cursor = from;
    } else if (c == 1) {
      cursor = 0;
    } else if (c == 5) {
      cursor = text.size();
    } else if (c == 21) {  // Ctrl-U
      text.erase(0, cursor);
      cursor = 0;
    } else if (c == 11) {  // Ctrl-K
      text.erase(cursor);
    } else if (c == 23) {  // Ctrl-W: the word before the cursor
      std::size_t from = cursor;
      while (from > 0 && text[from - 1] == ' ') --from;
      while (from > 0 && text[from - 1] != ' ') --from;
      text.erase(from, cursor - from);
      cursor = from;
    } else if (c == '\t' && hooks_.candidates) {
      cycle.next(text, cursor);
      cycling = true;
    } else if (c == '\t') {
      if (hooks_.complete) {
        if (auto done = hooks_.complete(text)) {
          text = *done;
          cursor = text.size();
        }
      }
    } else if (c == 27) {
      unsigned char next = 0;
      if (!byte_follows(in_fd_, 50)) {  // Esc alone
        cycle.cancel(text, cursor);
        redraw();
        continue;
      }
      if (read_byte(in_fd_, next, error) != ReadByte::Byte) continue;
      if (next == '\r' || next == '\n') {  // Alt+Enter
        text.insert(cursor, "\n");
        ++cursor;
      } else if (next == '[' || next == 'O') {
        std::string seq;
        unsigned char k = 0;
        while (read_byte(in_fd_, k, error) == ReadByte::Byte) {
          seq.push_back(static_cast<char>(k));
          if (k >= 0x40 && k <= 0x7E) break;
        }
        if (seq == "Z") {  // Shift+Tab
          cycle.previous(text, cursor);
          cycling = true;
        } else if (seq == "A") {
          if (browse > 0) {
            if (browse == count) draft = text;
            show_entry(browse - 1);
          }
        } else if (seq == "B") {
          if (browse < count) show_entry(browse + 1);
        } else if (seq == "C") {
          cursor = next_boundary(text, cursor);
        } else if (seq == "D") {
          cursor = prev_boundary(text, cursor);
        } else if (seq == "H" || seq == "1~") {
          cursor = 0;
        } else if (seq == "F" || seq == "4~") {
          cursor = text.size();
        } else if (seq == "3~") {
          text.erase(cursor, next_boundary(text, cursor) - cursor);
        }
      }
    } else if (c >= 0x20) {
      // One UTF-8 character: the lead byte says how many follow.
      std::string ch(1, static_cast<char>(c));
      const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      for (int i = 0; i < extra; ++i) {
        unsigned char k = 0;
        if (read_byte(in_fd_, k, error) != ReadByte::Byte) break;
        ch.push_back(static_cast<char>(k));
      }
      if (utf8::is_valid(ch)) {
        text.insert(cursor, ch);
        cursor += ch.size();
      }
    }
    if (!cycling) cycle.accept();
    redraw();
  }
}

Result<std::unique_ptr<TtyLineEditor>> make_stdio_editor(History* history, EditorHooks hooks) {
  return std::make_unique<TtyLineEditor>(STDIN_FILENO, STDOUT_FILENO, history, std::move(hooks));
}

}  // namespace orvek::console
