// The field editor on a pseudo-terminal: an existing text edited in place.
#include <gtest/gtest.h>

#include <sstream>

#include "field_editor.hpp"
#include "pty_support.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

using test::Pty;

TEST(FieldEditor, EditsTheTextInPlace) {
  // Every case starts from "Hello" with the cursor at the end. Two presses of the left arrow put
  // it between "Hel" and "lo", where Alt+Enter splits the text. Ctrl-U (\x15) empties the line
  // first, so that Ctrl-D (\x04) counts as the end of input.
  const struct {
    const char* label;
    std::string keys;
    std::optional<std::string> want;
  } cases[] = {
      {"enter keeps the text", "\r", "Hello"},
      {"alt+enter adds a line", "\x1b\rWorld\r", "Hello\nWorld"},
      {"alt+enter splits at the cursor", "\x1b[D\x1b[D\x1b\r\r", "Hel\nlo"},
      {"ctrl-c gives nothing even after a change", "!!\x03", std::nullopt},
      {"end of input gives nothing", "\x15\x04", std::nullopt},
      {"tab completes nothing", "\t\r", "Hello"},
  };
  for (const auto& c : cases) {
    Pty pty;
    FieldEditor editor = new_field_editor_on(pty.slave, pty.slave);
    ASSERT_TRUE(editor.ok()) << editor.error();
    // The keys can be typed ahead: the pseudo-terminal holds them until the editor reads.
    pty.type(c.keys);
    std::istringstream unused;
    EXPECT_EQ(prompt_line(editor.value().get(), "  body › ", "Hello", unused), c.want) << c.label;
  }
}

TEST(FieldEditor, WithoutATerminalFieldsAreReadAsPlainLines) {
  // A pipe is no terminal, so no editor can be set up on it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FieldEditor editor = new_field_editor_on(fds[0], fds[1]);
  EXPECT_FALSE(editor.ok());
  close(fds[0]);
  close(fds[1]);
  // The review then reads plain lines: an empty answer keeps the text.
  std::istringstream answers("\nNew subject\r\n");
  EXPECT_EQ(prompt_line(nullptr, "", "Old subject", answers), "Old subject");
  // The carriage return before the line break is not part of the answer.
  EXPECT_EQ(prompt_line(nullptr, "", "Old subject", answers), "New subject");
}

}  // namespace
}  // namespace orvek::console
