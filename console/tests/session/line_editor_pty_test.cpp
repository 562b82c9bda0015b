// The editor driven through a real pseudo-terminal: keys go into the master
// side, the editor reads the slave side in raw mode.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line_editor_tty.hpp"
#include "pty_support.hpp"
#include "screen.hpp"

namespace orvek::console {
namespace {

using test::Pty;

TEST(TtyLineEditor, KeysTable) {
  const struct {
    const char* label;
    std::string initial;
    std::string keys;
    LineRead::Kind kind;
    std::string text;
  } cases[] = {
      {"plain", "", "hello\r", LineRead::Kind::Line, "hello"},
      {"utf8 and backspace", "", "h\xC3\xA9llo\x7F\x7F\x7F\r", LineRead::Kind::Line, "h\xC3\xA9"},
      {"wide char deleted whole", "", "a\xE4\xB8\xAD\x7F" "b\r", LineRead::Kind::Line, "ab"},
      {"cursor left insert", "", "ac\x1b[Db\r", LineRead::Kind::Line, "abc"},
      {"alt enter breaks the line", "", "one\x1b\rtwo\r", LineRead::Kind::Line, "one\ntwo"},
      {"initial text kept", "fix bug", " now\r", LineRead::Kind::Line, "fix bug now"},
      {"ctrl-u clears", "", "junk\x15ok\r", LineRead::Kind::Line, "ok"},
      {"ctrl-w word", "", "a bc\x17" "d\r", LineRead::Kind::Line, "a d"},
      {"home and delete", "", "xab\x1b[H\x1b[3~\r", LineRead::Kind::Line, "ab"},
      {"ctrl-c", "", "half\x03", LineRead::Kind::Interrupted, ""},
      {"ctrl-d on empty", "", "\x04", LineRead::Kind::EndOfInput, ""},
      {"ctrl-d with text deletes", "", "ab\x1b[D\x04\r", LineRead::Kind::Line, "a"},
      // A paste is text: its line breaks (CR LF, CR or LF) and indentation stay,
      // and only the Enter after it sends the line.
      {"paste keeps lines", "", "\x1b[200~def f():\r\n    return 1\r\n\x1b[201~\r", LineRead::Kind::Line,
       "def f():\n    return 1\n"},
      {"paste inside typed text", "", "fix: \x1b[200~a\rb\tc\x1b[201~ now\r", LineRead::Kind::Line,
       "fix: a\nb\tc now"},
      {"paste drops controls", "", "\x1b[200~x\x1b\x07y\x1b[201~\r", LineRead::Kind::Line, "xy"},
      {"paste then ctrl-c", "", "\x1b[200~one\ntwo\x1b[201~\x03", LineRead::Kind::Interrupted, ""},
      // A byte that is not UTF-8 (Latin-1 from a terminal in another
      // encoding) is read as Latin-1 and takes nothing after it along.
      {"latin-1 byte", "", "caf\xE9 ok\r", LineRead::Kind::Line, "caf\xC3\xA9 ok"},
      {"latin-1 lead before ascii", "", "\xE9" "abc\r", LineRead::Kind::Line, "\xC3\xA9" "abc"},
      {"latin-1 before enter", "", "\xE9\r", LineRead::Kind::Line, "\xC3\xA9"},
      {"stray continuation byte", "", "\x80x\xBFy\r", LineRead::Kind::Line, "x\xC2\xBFy"},
      {"pasted latin-1", "", "\x1b[200~na\xEFve\x1b[201~\r", LineRead::Kind::Line, "na\xC3\xAFve"},
  };
  for (const auto& c : cases) {
    Pty pty;
    TtyLineEditor editor(pty.slave, pty.slave, nullptr);
    ASSERT_TRUE(editor.interactive());
    pty.type(c.keys);
    const LineRead got = editor.read_line("› ", c.initial);
    EXPECT_EQ(got.kind, c.kind) << c.label;
    EXPECT_EQ(got.text, c.text) << c.label;
  }
}

TEST(TtyLineEditor, HistoryCompletionAndRestoredMode) {
  Pty pty;
  History history;
  history.add("first");
  history.add("second");
  EditorHooks hooks;
  hooks.complete = [](std::string_view line) -> std::optional<std::string> {
    if (line == "/he") return std::string("/help");
    return std::nullopt;
  };
  hooks.hint = [](std::string_view line) -> std::optional<std::string> {
    if (line == "/he") return std::string("lp  show commands");
    return std::nullopt;
  };
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  TtyLineEditor editor(pty.slave, pty.slave, &history, hooks);

  pty.type("\x1b[A\x1b[A\x1b[A\r");  // up past the oldest stays there
  EXPECT_EQ(editor.read_line("› ", "").text, "first");
  pty.type("draft\x1b[A\x1b[B\r");  // down again gives the draft back
  EXPECT_EQ(editor.read_line("› ", "").text, "draft");
  pty.type("/he\t\r");
  EXPECT_EQ(editor.read_line("› ", "").text, "/help");

  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);  // raw mode is undone after each read

  // The hint was drawn dim on the terminal while "/he" was typed.
  const std::string shown = pty.drawn_through("› /help\r\n");
  EXPECT_NE(shown.find("\x1b[2mlp  show commands\x1b[0m"), std::string::npos);
}

TEST(TtyLineEditor, PlainInputReadsLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "one\r\ntwo\nlast";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  int out = open("/dev/null", O_WRONLY);
  TtyLineEditor editor(fds[0], out, nullptr);
  EXPECT_FALSE(editor.interactive());
  EXPECT_EQ(editor.read_line("› ", "").text, "one");
  EXPECT_EQ(editor.read_line("› ", "").text, "two");
  EXPECT_EQ(editor.read_line("› ", "").text, "last");
  EXPECT_EQ(editor.read_line("› ", "").kind, LineRead::Kind::EndOfInput);
  close(fds[0]);
  close(out);
}

TEST(TtyLineEditor, DisplayWidth) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("\xE4\xB8\xAD\xE6\x96\x87"), 4u);  // two wide characters
  EXPECT_EQ(display_width("e\xCC\x81"), 1u);                  // combining accent
  EXPECT_EQ(display_width("\U0001F680!"), 3u);                 // an emoji is wide
  EXPECT_EQ(display_width("\u270D\uFE0F"), 2u);               // ...also a symbol asked to show as one
  EXPECT_EQ(display_width("\x1b[2mdim\x1b[0m \x1b]52;c;eA==\x07"), 4u);  // escapes take no room
  EXPECT_EQ(take_columns("ab\xE4\xB8\xAD" "c", 3), "ab");      // a wide character never half-fits
  EXPECT_EQ(take_columns("ab\xE4\xB8\xAD" "c", 4), "ab\xE4\xB8\xAD");
}

// A line longer than the terminal is wide wraps; every key redraws all its
// rows from the first, so no copy of the first row is left behind, and what
// an erase takes away is cleared from the rows below.
TEST(TtyLineEditor, LongLinesRedrawInPlace) {
  Pty pty;
  winsize size{};
  size.ws_row = 12;
  size.ws_col = 20;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  TtyLineEditor editor(pty.slave, pty.slave, nullptr);
  std::string keys;
  for (char c = 'a'; c <= 'z'; ++c) keys += std::string(1, c);
  keys += "0123456789ABCDEFGHIJ\xE4\xB8\xAD\xE4\xB8\xAD";  // 46 characters, two of them wide
  keys += "\x1b[D\x1b[D\x1b[D\x1b[D*";                            // an edit in the middle
  pty.type(keys + "\r");
  const LineRead got = editor.read_line("› ", "");
  ASSERT_EQ(got.kind, LineRead::Kind::Line);
  EXPECT_EQ(got.text, "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH*IJ\xE4\xB8\xAD\xE4\xB8\xAD");

  test::Screen screen(12, 20);
  screen.feed(pty.drawn_through("\x1b[?2004l"));
  const auto rows = screen.rows();
  EXPECT_EQ(rows[0], "› abcdefghijklmnopqr") << screen.text();
  EXPECT_EQ(rows[1], "stuvwxyz0123456789AB") << screen.text();
  EXPECT_EQ(rows[2], "CDEFGH*IJ\xE4\xB8\xAD\xE4\xB8\xAD") << screen.text();
  EXPECT_EQ(screen.rows_with("› "), 1u) << screen.text();
  for (std::size_t i = 3; i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << screen.text();

  // Shorter again: the rows the text no longer needs are blank.
  pty.type(keys.substr(0, 45) + std::string(30, '\x7f') + "\r");
  EXPECT_EQ(editor.read_line("› ", "").text, "abcdefghijklmno");
  test::Screen second(12, 20);
  second.feed(pty.drawn_through("\x1b[?2004l"));
  EXPECT_EQ(second.rows()[0], "› abcdefghijklmno") << second.text();
  for (std::size_t i = 1; i < 12; ++i) EXPECT_EQ(second.rows()[i], "") << second.text();
}

TEST(TtyLineEditor, BracketedPasteIsOnOnlyWhileReading) {
  Pty pty;
  TtyLineEditor editor(pty.slave, pty.slave, nullptr);
  pty.type("x\r");
  editor.read_line("› ", "");
  const std::string drawn = pty.drawn_through("\x1b[?2004l");
  const std::size_t on = drawn.find("\x1b[?2004h");
  ASSERT_NE(on, std::string::npos);
  EXPECT_LT(on, drawn.find("› "));
  EXPECT_GT(drawn.rfind("\x1b[?2004l"), drawn.rfind("› x"));
}

}  // namespace
}  // namespace orvek::console
