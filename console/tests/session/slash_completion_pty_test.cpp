// Slash completion and hints in the session's editor, keys typed through a
// pseudo-terminal with the hooks the session installs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "completion.hpp"
#include "line_editor_tty.hpp"
#include "pty_support.hpp"
#include "support/eventually.hpp"

namespace orvek::console {
namespace {

using test::Pty;

EditorHooks session_hooks() {
  EditorHooks hooks;
  hooks.candidates = [](std::string_view line, std::size_t cursor) { return complete_command(line, cursor).candidates; };
  hooks.hint_at = hint_command;
  return hooks;
}

std::string tabs(int n) { return std::string(static_cast<std::size_t>(n), '\t'); }

TEST(SlashCompletionInEditor, KeysTable) {
  const std::string shift_tab = "\x1b[Z";
  const std::string left = "\x1b[D";
  const struct {
    const char* label;
    std::string keys;
    std::string text;
  } cases[] = {
      {"first candidate", "/mo\t\r", "/motion"},
      {"second candidate", "/mo\t\t\r", "/model"},
      {"alias last", "/mo\t\t\t\r", "/models"},
      {"typed text after the last", "/mo" + tabs(4) + "\r", "/mo"},
      {"and round again", "/mo" + tabs(5) + "\r", "/motion"},
      {"shift-tab from the typed text to the last", "/mo\t" + shift_tab + shift_tab + "\r", "/models"},
      {"shift-tab alone starts nothing", "/mo" + shift_tab + "\r", "/mo"},
      {"c family in table order", "/c" + tabs(7) + "\r", "/cwd"},
      {"c family back to the typed text", "/c" + tabs(8) + "\r", "/c"},
      {"re reaches the alias", "/re\t\t\t\r", "/resume"},
      {"q only aliases", "/q\t\t\r", "/quit"},
      {"slash alone 37th", "/" + tabs(37) + "\r", "/?"},
      {"slash alone 38th", "/" + tabs(38) + "\r", "/"},
      {"typing keeps the shown name", "/mo\t x\r", "/motion x"},
      {"text after the cursor stays", "/plxy" + left + left + "\tZ\r", "/planZxy"},
      {"no completion after a space", "/model cl\t\r", "/model cl"},
      {"no completion without slash", "plan\t\r", "plan"},
      {"no completion on an empty line", "\t\r", ""},
      {"no completion at the line start", "/pl\x01\t\r", "/pl"},
      {"capitals get nothing", "/PL\t\r", "/PL"},
      {"complete name stays", "/plan\t\r", "/plan"},
  };
  for (const auto& c : cases) {
    Pty pty;
    TtyLineEditor editor(pty.slave, pty.slave, nullptr, session_hooks());
    pty.type(c.keys);
    const LineRead got = editor.read_line("› ", "");
    EXPECT_EQ(got.kind, LineRead::Kind::Line) << c.label;
    EXPECT_EQ(got.text, c.text) << c.label;
  }
}

TEST(SlashCompletionInEditor, EscPutsTheTypedTextBack) {
  Pty pty;
  TtyLineEditor editor(pty.slave, pty.slave, nullptr, session_hooks());
  // Esc has to arrive on its own to be told from a key's escape sequence:
  // each key goes in once the editor has drawn what the one before did.
  std::thread typist([&] {
    std::string seen;
    const auto wait_for_frame = [&](std::string_view frame) {
      test::eventually([&] {
        seen += pty.drawn();
        return seen.find(frame) != std::string::npos;
      });
      seen.clear();
    };
    pty.type("/plxy\x1b[D\x1b[D\t");
    wait_for_frame("› /planxy");
    pty.type("\x1b");
    wait_for_frame("› /plxy");
    pty.type("Q\r");
  });
  const LineRead got = editor.read_line("› ", "");
  typist.join();
  EXPECT_EQ(got.text, "/plQxy");  // the cursor went back to where it was
}

TEST(SlashCompletionInEditor, HintsFollowTheLine) {
  {
    Pty pty;
    TtyLineEditor editor(pty.slave, pty.slave, nullptr, session_hooks());
    pty.type("/plan\r");
    EXPECT_EQ(editor.read_line("› ", "").text, "/plan");  // the hint is not part of the line
    const std::string drawn = pty.drawn_through("› /plan\r\n");
    EXPECT_NE(drawn.find("/plan\x1b[2m   the current task plan\x1b[0m"), std::string::npos);
    // The finished line is drawn again without it.
    const std::string last = drawn.substr(drawn.rfind("\r\x1b[K"));
    EXPECT_EQ(last.substr(0, last.find("\r\n") + 2), "\r\x1b[K› /plan\r\n");
  }
  {
    // Each cycle step shows the hint of what is shown; an alias has none.
    Pty pty;
    TtyLineEditor editor(pty.slave, pty.slave, nullptr, session_hooks());
    pty.type("/mo\t\t\t\r");
    EXPECT_EQ(editor.read_line("› ", "").text, "/models");
    const std::string drawn = pty.drawn_through("› /models\r\n");
    EXPECT_NE(drawn.find("/motion\x1b[2m   ziru-native video\x1b[0m"), std::string::npos);
    EXPECT_NE(drawn.find("/model\x1b[2m   show or switch the model\x1b[0m"), std::string::npos);
    EXPECT_EQ(drawn.find("/models\x1b[2m"), std::string::npos);
  }
  {
    // With the cursor inside the name there is no hint.
    Pty pty;
    TtyLineEditor editor(pty.slave, pty.slave, nullptr, session_hooks());
    pty.type("/plan\x1b[D\r");
    editor.read_line("› ", "");
    const std::string drawn = pty.drawn_through("› /plan\r\n");
    const std::size_t last_frame = drawn.rfind("\r\x1b[K› /plan", drawn.size() - 12);
    ASSERT_NE(last_frame, std::string::npos);
    EXPECT_EQ(drawn.substr(last_frame, 20).find("\x1b[2m"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvek::console
