#pragma once
// The console's line editor. On a terminal it switches the input to raw mode
// for each read: history (Up/Down), cursor keys, Home/End, Backspace/Delete,
// Ctrl-U/Ctrl-K/Ctrl-W, Tab completion, a dim hint after the text, Alt+Enter
// for a line break, bracketed paste (a pasted block goes in whole, its line
// breaks included), Ctrl-C (interrupted) and Ctrl-D on an empty line (end of
// input). Widths are display widths, so wide characters keep the cursor
// right, and a text wider than the terminal is redrawn over all its rows.
// When the input is not a terminal it reads plain lines, so a session can be scripted.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "display_width.hpp"
#include "history.hpp"
#include "line_editor.hpp"

namespace orvek::console {

struct EditorHooks {
  // The text that replaces the whole line on Tab, or none to leave it.
  std::function<std::optional<std::string>(std::string_view line)> complete;
  // A text shown dim after the line (not part of it), or none.
  std::function<std::optional<std::string>(std::string_view line)> hint;
  // When set, Tab cycles through these candidates in the line itself instead
  // of `complete`: each replaces the text from the line's start up to the
  // cursor, the typed text comes back after the last one, Shift+Tab steps
  // back, Esc restores the typed text and any other key keeps what is shown.
  std::function<std::vector<std::string>(std::string_view line, std::size_t cursor)> candidates;
  // When set, asked instead of `hint` on every change of line or cursor.
  std::function<std::optional<std::string>(std::string_view line, std::size_t cursor)> hint_at;
};

class TtyLineEditor : public LineEditor {
 public:
  // `in_fd`/`out_fd` are the terminal (or, when `in_fd` is not one, a plain stream).
  TtyLineEditor(int in_fd, int out_fd, History* history, EditorHooks hooks = {});
  ~TtyLineEditor() override;

  LineRead read_line(std::string_view prompt, std::string_view initial) override;
  bool interactive() const { return interactive_; }
  // One line as typed, without a prompt or raw mode: for answers asked while
  // a run owns the terminal. Shares the buffer of plain reads, so scripted
  // input keeps its order. When `stop` is set the read ends as interrupted.
  LineRead read_plain_line(const std::atomic<bool>* stop = nullptr) { return read_plain("", "", stop); }
  // Drops what this editor read past the last line, so that keys pressed
  // before a question appeared do not answer it (the terminal's own queue is
  // flushed before the question is shown).
  void drop_typed_ahead();

 private:
  LineRead read_plain(std::string_view prompt, std::string_view initial, const std::atomic<bool>* stop);
  LineRead read_raw(std::string_view prompt, std::string_view initial);

  int in_fd_;
  int out_fd_;
  History* history_;
  EditorHooks hooks_;
  bool interactive_;
  std::string pending_;  // bytes read past the last plain line
};

// The editor on standard input and output.
Result<std::unique_ptr<TtyLineEditor>> make_stdio_editor(History* history, EditorHooks hooks);

}  // namespace orvek::console
