// The editor driven through a real pseudo-terminal: keys go into the master
// side, the editor reads the slave side in raw mode.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "line_editor_tty.hpp"
#include "pty_support.hpp"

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
}

}  // namespace
}  // namespace orvek::console
