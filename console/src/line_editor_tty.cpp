#include "line_editor_tty.hpp"

#include <algorithm>
#include <vector>

#include "base/fd_write.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "completion.hpp"
#include "display_width.hpp"
#include "platform/terminal_input.hpp"
#include "platform/terminal_mode.hpp"
#include "platform/terminal_size.hpp"

namespace orvek::console {

TtyLineEditor::TtyLineEditor(int in_fd, int out_fd, History* history, EditorHooks hooks)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      history_(history),
      hooks_(std::move(hooks)),
      interactive_(platform::is_terminal(in_fd)) {}

TtyLineEditor::~TtyLineEditor() = default;

namespace {

enum class ReadByte { Byte, End, Interrupted, Error };

// Whether a byte arrives within `ms`: tells a lone Esc from the start of a
// key's escape sequence, which terminals send in one burst.
bool byte_follows(int fd, int ms) {
  for (;;) {
    const platform::InputResult waited = platform::wait_for_input(fd, ms);
    if (waited.status == platform::InputStatus::Interrupted) continue;
    return waited.status == platform::InputStatus::Ready;
  }
}

ReadByte read_byte(int fd, unsigned char& out, int& error) {
  const platform::InputResult r = platform::read_input(fd, &out, 1);
  switch (r.status) {
    case platform::InputStatus::Data: return ReadByte::Byte;
    case platform::InputStatus::End: return ReadByte::End;
    case platform::InputStatus::Interrupted: return ReadByte::Interrupted;
    default: error = r.error; return ReadByte::Error;
  }
}

// Line breaks inside the text are shown as "↵" so the text reads as one
// line, tabs as four blanks, so that the terminal's tab stops do not move
// what follows away from where the editor counts it.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += "↵";
    else if (c == '\t') out += "    ";
    else out.push_back(c);
  }
  return out;
}

// A place on the screen relative to the start of the prompt. `col` equal to
// the width means the terminal waits at the last column to wrap.
struct ScreenPos {
  std::size_t row = 0;
  std::size_t col = 0;
};

// Where the terminal stands after writing `text` from `at` on a screen
// `columns` wide: a character that does not fit goes to the next row whole.
ScreenPos advance(ScreenPos at, std::string_view text, std::size_t columns) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const std::size_t w = columns_at(text, pos, &len);
    if (w > 0) {
      if (at.col + w > columns) {
        ++at.row;
        at.col = 0;
      }
      at.col += w;
    }
    pos += len;
  }
  return at;
}

// Where the next character will be drawn, once the terminal has wrapped.
ScreenPos settled(ScreenPos at, std::size_t columns, std::size_t next_width) {
  if (at.col >= columns || (next_width > 0 && at.col + next_width > columns)) return {at.row + 1, 0};
  return at;
}

// The typed or pasted text as it goes into the line: CR LF and lone CR
// become line breaks, other control characters go, and bytes that are not
// UTF-8 are read as Latin-1 (what a terminal in a legacy encoding sends).
std::string line_text(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[pos]);
    if (c == '\r') {
      out.push_back('\n');
      pos += pos + 1 < bytes.size() && bytes[pos + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (c < 0x80) {
      if ((c >= 0x20 && c != 0x7F) || c == '\n' || c == '\t') out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(bytes, pos, &len);
    const bool valid = len > 0 && utf8::is_valid(bytes.substr(pos, len));
    if (valid) {
      if (cp >= 0xA0) out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      if (c >= 0xA0) utf8::append(out, c);
      ++pos;
    }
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

// One read of a line on a raw terminal: the text and cursor, the history
// being browsed, what the last frame covers on the screen, and bytes read
// ahead. Each group of keys has its method; `run` hands every key to one.
class RawLineRead {
 public:
  RawLineRead(int in_fd, int out_fd, std::string_view prompt, std::string_view initial, History* history,
              const EditorHooks& hooks)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        prompt_(prompt),
        hooks_(hooks),
        history_(history),
        count_(history != nullptr ? history->size() : 0),
        browse_(count_),
        text_(initial),
        cursor_(text_.size()),
        cycle_(hooks.candidates) {}

  LineRead run() {
    redraw();
    for (;;) {
      unsigned char c = 0;
      int error = 0;
      switch (next_byte(c, error)) {
        case ReadByte::Byte: break;
        case ReadByte::End: return finish({LineRead::Kind::EndOfInput, {}, {}});
        case ReadByte::Interrupted: continue;
        case ReadByte::Error: return finish({LineRead::Kind::Failed, {}, fs::os_error_text(error)});
      }
      if (auto ended = submit(c)) return *ended;
      const After after = c == 27 ? escape() : c == '\t' ? complete() : edit(c);
      if (after == After::Nothing) continue;
      // Only Tab and Shift+Tab keep a completion cycle going.
      if (after == After::Redraw) cycle_.accept();
      redraw();
    }
  }

 private:
  // What follows a key: a redraw that ends any completion cycle, a redraw
  // that keeps it, or nothing at all.
  enum class After { Redraw, KeepCycle, Nothing };

  // --- Reading keys ---

  ReadByte next_byte(unsigned char& out, int& error) {
    if (!unread_.empty()) {
      out = static_cast<unsigned char>(unread_.front());
      unread_.erase(0, 1);
      return ReadByte::Byte;
    }
    return read_byte(in_fd_, out, error);
  }
  bool byte_soon(int ms) { return !unread_.empty() || byte_follows(in_fd_, ms); }

  // --- Ending the read: Enter, Ctrl-C, Ctrl-D on an empty line ---

  std::optional<LineRead> submit(unsigned char c) {
    if (c == '\r' || c == '\n') return finish({LineRead::Kind::Line, text_, {}});
    if (c == 3) return finish({LineRead::Kind::Interrupted, {}, {}}, "^C");
    if (c == 4 && text_.empty()) return finish({LineRead::Kind::EndOfInput, {}, {}});
    return std::nullopt;
  }

  // --- Control keys that edit or move, and typed characters ---

  After edit(unsigned char c) {
    switch (c) {
      case 4: delete_forward(); break;  // Ctrl-D on a line that has text
      case 127:
      case 8: delete_back(); break;
      case 1: move_to(0); break;
      case 5: move_to(text_.size()); break;
      case 21: erase(0, cursor_); break;  // Ctrl-U
      case 11: erase(cursor_, text_.size()); break;  // Ctrl-K
      case 23: delete_word_back(); break;  // Ctrl-W
      default:
        if (c >= 0x20 && c != 0x7F) type_character(c);
    }
    return After::Redraw;
  }

  void insert(std::string_view piece) {
    text_.insert(cursor_, piece);
    cursor_ += piece.size();
  }

  // One character. The lead byte says how many continuation bytes follow; a
  // byte that is no continuation is the next key, so a lone byte of another
  // encoding never takes the keys after it along.
  void type_character(unsigned char lead) {
    std::string ch(1, static_cast<char>(lead));
    const std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    int error = 0;
    while (ch.size() <= extra && byte_soon(50)) {
      unsigned char k = 0;
      if (next_byte(k, error) != ReadByte::Byte) break;
      if ((k & 0xC0) != 0x80) {
        unread_.insert(unread_.begin(), static_cast<char>(k));
        break;
      }
      ch.push_back(static_cast<char>(k));
    }
    if (lead >= 0x80 && !utf8::is_valid(ch)) {
      // Only the lead byte is taken; what followed it is read again on its own.
      unread_.insert(0, ch.substr(1));
      ch.resize(1);
    }
    insert(line_text(ch));
  }

  // --- Movement ---

  void move_to(std::size_t pos) { cursor_ = pos; }

  // --- Deletion ---

  // Removes [from, to) and leaves the cursor where the removed text began
  // when it stood inside or after it.
  void erase(std::size_t from, std::size_t to) {
    text_.erase(from, to - from);
    if (cursor_ > from) cursor_ = from;
  }
  void delete_forward() { erase(cursor_, next_boundary(text_, cursor_)); }
  void delete_back() { erase(prev_boundary(text_, cursor_), cursor_); }
  // The word before the cursor, with the blanks after it.
  void delete_word_back() {
    std::size_t from = cursor_;
    while (from > 0 && text_[from - 1] == ' ') --from;
    while (from > 0 && text_[from - 1] != ' ') --from;
    erase(from, cursor_);
  }

  // --- History ---

  void show_entry(std::size_t index) {
    browse_ = index;
    text_ = index < count_ ? history_->entries()[index] : draft_;
    cursor_ = text_.size();
  }
  void history_back() {
    if (browse_ == 0) return;
    if (browse_ == count_) draft_ = text_;
    show_entry(browse_ - 1);
  }
  void history_forward() {
    if (browse_ < count_) show_entry(browse_ + 1);
  }

  // --- Completion: Tab (and Shift+Tab in a sequence) ---

  After complete() {
    if (hooks_.candidates) {
      cycle_.next(text_, cursor_);
      return After::KeepCycle;
    }
    if (hooks_.complete) {
      if (auto done = hooks_.complete(text_)) {
        text_ = *done;
        cursor_ = text_.size();
      }
    }
    return After::Redraw;
  }

  // --- Esc: alone, Alt+Enter, or the start of a key's sequence ---

  After escape() {
    if (!byte_soon(50)) {  // Esc alone
      cycle_.cancel(text_, cursor_);
      return After::KeepCycle;
    }
    unsigned char next = 0;
    int error = 0;
    if (next_byte(next, error) != ReadByte::Byte) return After::Nothing;
    if (next == '\r' || next == '\n') {  // Alt+Enter
      insert("\n");
      return After::Redraw;
    }
    if (next != '[' && next != 'O') return After::Redraw;
    std::string seq;
    unsigned char k = 0;
    while (next_byte(k, error) == ReadByte::Byte) {
      seq.push_back(static_cast<char>(k));
      if (k >= 0x40 && k <= 0x7E) break;
    }
    return sequence(seq);
  }

  After sequence(std::string_view seq) {
    if (seq == "200~") {
      paste();
    } else if (seq == "Z") {  // Shift+Tab
      cycle_.previous(text_, cursor_);
      return After::KeepCycle;
    } else if (seq == "A") {
      history_back();
    } else if (seq == "B") {
      history_forward();
    } else if (seq == "C") {
      move_to(next_boundary(text_, cursor_));
    } else if (seq == "D") {
      move_to(prev_boundary(text_, cursor_));
    } else if (seq == "H" || seq == "1~") {
      move_to(0);
    } else if (seq == "F" || seq == "4~") {
      move_to(text_.size());
    } else if (seq == "3~") {
      delete_forward();
    }
    return After::Redraw;
  }

  // --- Paste: everything up to the end marker is text ---

  void paste() {
    static constexpr std::string_view kPasteEnd = "\x1b[201~";
    std::string pasted;
    unsigned char k = 0;
    int error = 0;
    while (next_byte(k, error) == ReadByte::Byte) {
      pasted.push_back(static_cast<char>(k));
      if (pasted.size() >= kPasteEnd.size() &&
          std::string_view(pasted).substr(pasted.size() - kPasteEnd.size()) == kPasteEnd) {
        pasted.resize(pasted.size() - kPasteEnd.size());
        break;
      }
    }
    insert(line_text(pasted));
  }

  // --- The screen ---

  // Draws the prompt and the text from the first row of the last frame. With
  // `closing`, the hint is left off and the cursor ends below the text,
  // after the mark (e.g. "^C"); otherwise it stands where the editing is.
  void draw(bool with_hint, std::optional<std::string_view> closing) {
    const std::size_t columns = std::max<std::size_t>(platform::terminal_columns(out_fd_).value_or(80), 1);
    const std::string line = shown(text_);
    std::string hint;
    if (with_hint) {
      if (hooks_.hint_at) {
        if (auto h = hooks_.hint_at(text_, cursor_)) hint = *h;
      } else if (hooks_.hint && cursor_ == text_.size()) {
        if (auto h = hooks_.hint(text_)) hint = *h;
      }
    }
    std::string frame;
    if (cursor_row_ > 0) frame += "\x1b[" + std::to_string(cursor_row_) + "A";
    frame += "\r\x1b[K";
    frame += prompt_;
    frame += line;
    if (!hint.empty()) frame += "\x1b[2m" + hint + "\x1b[0m";
    ScreenPos end = advance({}, std::string(prompt_) + line + hint, columns);
    // At the last column the terminal waits to wrap; step onto the next row
    // so that every later move starts from a known place.
    const bool wrapped = end.col >= columns;
    if (wrapped) {
      frame += "\r\n";
      end = {end.row + 1, 0};
    }
    // What an earlier, longer frame left below.
    if (frame_rows_ > 1) frame += "\x1b[J";
    frame_rows_ = end.row + 1;
    if (closing) {
      frame += *closing;
      if (!wrapped || !closing->empty()) frame += "\r\n";
      cursor_row_ = 0;
      frame_rows_ = 1;
      (void)fs::write_all(out_fd_, frame);
      return;
    }
    const std::string before_cursor = shown(std::string_view(text_).substr(0, cursor_));
    const std::string at_cursor =
        shown(std::string_view(text_).substr(cursor_, next_boundary(text_, cursor_) - cursor_));
    const ScreenPos target =
        settled(advance({}, std::string(prompt_) + before_cursor, columns), columns, display_width(at_cursor));
    if (end.row > target.row) frame += "\x1b[" + std::to_string(end.row - target.row) + "A";
    frame += "\r";
    if (target.col > 0) frame += "\x1b[" + std::to_string(target.col) + "C";
    cursor_row_ = target.row;
    (void)fs::write_all(out_fd_, frame);
  }
  void redraw() { draw(true, std::nullopt); }
  // Leaves the finished line (without its hint), moves below it and ends the read.
  LineRead finish(LineRead result, std::string_view mark = {}) {
    cursor_ = text_.size();
    draw(false, mark);
    return result;
  }

  const int in_fd_;
  const int out_fd_;
  const std::string_view prompt_;
  const EditorHooks& hooks_;
  History* const history_;
  // Browsing history: index into the entries, or the entry count for the draft.
  const std::size_t count_;
  std::size_t browse_;
  std::string draft_;
  std::string text_;
  std::size_t cursor_;
  // The row of the drawn text the terminal's cursor stands on, and how many
  // rows the last frame took: a text longer than the terminal is wide wraps,
  // and the next frame starts from its first row and clears the rest.
  std::size_t cursor_row_ = 0;
  std::size_t frame_rows_ = 1;
  // Bytes read ahead that belong to the next key.
  std::string unread_;
  CompletionCycle cycle_;
};

}  // namespace

void TtyLineEditor::drop_typed_ahead() {
  if (interactive_) pending_.clear();
}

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
      const platform::InputResult waited = platform::wait_for_input(in_fd_, 100);
      if (waited.status == platform::InputStatus::Failed)
        return {LineRead::Kind::Failed, {}, fs::os_error_text(waited.error)};
      if (waited.status != platform::InputStatus::Ready) continue;
    }
    char buf[4096];
    const platform::InputResult got = platform::read_input(in_fd_, buf, sizeof buf);
    if (got.status == platform::InputStatus::Interrupted) return {LineRead::Kind::Interrupted, {}, {}};
    if (got.status == platform::InputStatus::Failed)
      return {LineRead::Kind::Failed, {}, fs::os_error_text(got.error)};
    if (got.status == platform::InputStatus::End) {
      if (pending_.empty()) return {LineRead::Kind::EndOfInput, {}, {}};
      std::string line = std::move(pending_);
      pending_.clear();
      return {LineRead::Kind::Line, std::string(initial) + line, {}};
    }
    pending_.append(buf, got.size);
  }
}

LineRead TtyLineEditor::read_raw(std::string_view prompt, std::string_view initial) {
  platform::TerminalModeScope raw(in_fd_, platform::TerminalInput::Raw);
  if (!raw.ok()) return read_plain(prompt, initial, nullptr);
  // Pasted text comes between markers, so that its line breaks are text
  // and not Enter; the terminal stops marking once this read is over.
  (void)fs::write_all(out_fd_, "\x1b[?2004h");
  struct PasteMarks {
    int fd;
    ~PasteMarks() { (void)fs::write_all(fd, "\x1b[?2004l"); }
  } paste_marks{out_fd_};
  return RawLineRead(in_fd_, out_fd_, prompt, initial, history_, hooks_).run();
}

Result<std::unique_ptr<TtyLineEditor>> make_stdio_editor(History* history, EditorHooks hooks) {
  return std::make_unique<TtyLineEditor>(platform::kStandardInput, platform::kStandardOutput, history, std::move(hooks));
}

}  // namespace orvek::console
