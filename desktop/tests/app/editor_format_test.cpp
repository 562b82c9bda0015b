// The Format action: the formatter runs off the window's thread under a
// deadline, and its text lands in the buffer only if the buffer waited.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/editor_format.hpp"
#include "app/editor_tabs.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

class EditorFormat : public AppTest {
 protected:
  EditorFormat() : path_("PATH", (home_ / "bin").string() + ":" + std::getenv("PATH")) {}

  // A stand-in for the formatter, first on PATH.
  void formatter(const std::string& name, const std::string& script) {
    const fs::path bin = home_.write("bin/" + name, "#!/bin/sh\n" + script);
    fs::permissions(bin, fs::perms::owner_all);
  }
  // Waits for the formatter's answer and takes it in.
  bool finished(App& app) {
    return test::eventually([&] {
      Repaint unused;
      drain_format(app, unused);
      return !app.editor.format_rx.has_value();
    });
  }

  test::ScopedEnv path_;
};

TEST_F(EditorFormat, PutsTheResultInTheBufferAndLeavesTheFileAlone) {
  formatter("black", "tr a-z A-Z\n");
  App app = make_app();
  const fs::path file = home_.write("proj/a.py", "x = 1\n");
  open_file_in_editor(app, file);
  EXPECT_TRUE(format_available(app));
  start_format(app);
  EXPECT_EQ(app.editor.editor_message, "Formatting with black…");
  ASSERT_TRUE(finished(app));
  EXPECT_EQ(app.editor.buffer, "X = 1\n");
  EXPECT_EQ(app.editor.editor_message, "Formatted with black.");
  EXPECT_TRUE(editor_dirty(app));
  EXPECT_EQ(home_.read("proj/a.py"), "x = 1\n");

  // Edits made while it runs win over its result.
  formatter("black", "sleep 1; tr a-z A-Z\n");
  app.editor.buffer = "y = 2\n";
  start_format(app);
  app.editor.buffer = "y = 3\n";
  ASSERT_TRUE(finished(app));
  EXPECT_EQ(app.editor.buffer, "y = 3\n");
  EXPECT_EQ(app.editor.editor_message, "The text changed while black ran, so its result was not applied.");
}

TEST_F(EditorFormat, AFormatterThatHangsIsStoppedAtTheDeadline) {
  formatter("black", "sleep 600\n");
  App app = make_app();
  app.editor.formatter_limit = std::chrono::seconds(1);
  open_file_in_editor(app, home_.write("proj/a.py", "x = 1\n"));
  start_format(app);
  ASSERT_TRUE(finished(app));
  EXPECT_EQ(app.editor.editor_message, "black timed out after 1s and was stopped.");
  EXPECT_EQ(app.editor.buffer, "x = 1\n");
}

TEST_F(EditorFormat, FailuresAndFilesWithoutAFormatter) {
  formatter("black", "echo 'cannot parse: 1:4' >&2; exit 123\n");
  App app = make_app();
  open_file_in_editor(app, home_.write("proj/a.py", "def (:\n"));
  start_format(app);
  ASSERT_TRUE(finished(app));
  EXPECT_EQ(app.editor.editor_message, "black failed: cannot parse: 1:4");
  EXPECT_EQ(app.editor.buffer, "def (:\n");

  open_file_in_editor(app, home_.write("proj/notes.txt", "text"));
  EXPECT_FALSE(format_available(app));
  start_format(app);
  EXPECT_FALSE(app.editor.format_rx);
  EXPECT_EQ(app.editor.editor_message, kNoFormatterText);
}

}  // namespace
}  // namespace orvek::desktop
