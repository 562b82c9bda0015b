// The editor's tabs: opening, switching without reading the disk, closing
// (with the prompt for unsaved text), saving, and what the explorer, a
// revert and a project switch do to open files.
#include <gtest/gtest.h>

#include <random>

#include "app/dialogs.hpp"
#include "app/editor_prompts.hpp"
#include "app/editor_tabs.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

class EditorTabs : public AppTest {
 protected:
  App app = make_app();
  std::string read(const fs::path& p) { return home_.read(p.lexically_relative(home_.path()).string()); }
  std::vector<std::string> tab_names() const {
    std::vector<std::string> out;
    for (const auto& t : app.editor.open_tabs) out.push_back(tab_label(app, t));
    return out;
  }
};

TEST_F(EditorTabs, OpeningReadsOnceAndSwitchingKeepsUnsavedEdits) {
  home_.write("proj/src/main.rs", "fn main() {}\npub fn helper() {}\n");
  home_.write("proj/notes.txt", "notes\n");
  const fs::path rs = project() / "src" / "main.rs", txt = project() / "notes.txt";

  open_file_in_editor(app, rs);
  EXPECT_EQ(app.status, "Opened " + rs.string() + ".");
  EXPECT_EQ(app.editor.buffer, "fn main() {}\npub fn helper() {}\n");
  ASSERT_EQ(app.editor.outline_symbols.size(), 2u);
  EXPECT_EQ(app.editor.outline_symbols[1].name, "helper");
  app.editor.buffer += "// edited\n";
  app.editor.find_open = true;
  app.editor.find_text = "x";

  open_file_in_editor(app, txt);
  EXPECT_FALSE(app.editor.find_open);
  EXPECT_TRUE(app.editor.find_text.empty());
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"● main.rs", "notes.txt"}));
  EXPECT_TRUE(app.editor.outline_symbols.empty());

  // The file changes on disk; its open tab is not read again, by a switch
  // or by opening it once more (written another way).
  home_.write("proj/src/main.rs", "changed on disk\n");
  switch_editor_tab(app, rs);
  EXPECT_EQ(app.editor.buffer, "fn main() {}\npub fn helper() {}\n// edited\n");
  EXPECT_EQ(app.editor.outline_symbols.size(), 2u);
  switch_editor_tab(app, txt);
  open_file_in_editor(app, fs::path(project().string() + "//src/./main.rs/"));
  EXPECT_EQ(app.editor.open_tabs.size(), 2u);
  EXPECT_EQ(app.editor.buffer, "fn main() {}\npub fn helper() {}\n// edited\n");
  EXPECT_EQ(app.status, "Opened " + project().string() + "//src/./main.rs/.");
  EXPECT_EQ(app.central_tab, CentralTab::Editor);
}

TEST_F(EditorTabs, AFileThatIsNotTextOpensEmptyAndIsNeverWrittenOver) {
  std::string noise;
  std::mt19937 random(7);
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(random() & 0xFF);
  noise += "\xFF\xFE";
  const fs::path bin = home_.write("proj/blob.bin", noise);

  open_file_in_editor(app, bin);
  EXPECT_EQ(app.status, "Open failed.");
  EXPECT_EQ(app.editor.editor_message,
            "Cannot open as UTF-8 text (stream did not contain valid UTF-8). Binary files aren't editable here.");
  EXPECT_TRUE(app.editor.buffer.empty());
  EXPECT_EQ(app.editor.current_file, bin);

  app.editor.buffer = "typed";
  EXPECT_FALSE(save_current_file(app));
  EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u);
  EXPECT_EQ(read(bin), noise);
  EXPECT_TRUE(editor_dirty(app));

  // A missing file opens the same way, and saving creates it.
  const fs::path fresh = project() / "new" / "deeper" / "made.txt";
  open_file_in_editor(app, fresh);
  EXPECT_EQ(app.status, "Open failed.");
  EXPECT_NE(app.editor.editor_message.find("No such file or directory"), std::string::npos);
  app.editor.buffer = "hello\n";
  EXPECT_TRUE(save_current_file(app));
  EXPECT_EQ(read(fresh), "hello\n");
  EXPECT_EQ(app.editor.editor_message, "Saved.");
  EXPECT_EQ(app.status, "Saved " + fresh.string() + ".");
}

TEST_F(EditorTabs, SavingWritesTheBytesAndAFailureKeepsTheTabDirty) {
  // Characters above U+FFFF, a carriage return and no final line feed.
  const std::string text = "emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E\r\nlast";
  const fs::path file = home_.write("proj/a.txt", text);
  open_file_in_editor(app, file);
  EXPECT_EQ(app.editor.buffer, text);
  app.editor.buffer += "\xF0\x9F\x8E\x89";
  EXPECT_TRUE(save_current_file(app));
  EXPECT_EQ(read(file), text + "\xF0\x9F\x8E\x89");
  EXPECT_FALSE(editor_dirty(app));

  // A link is written through, not replaced by a file.
  const fs::path link = project() / "link.txt";
  fs::create_symlink(file, link);
  open_file_in_editor(app, link);
  app.editor.buffer = "through the link";
  EXPECT_TRUE(save_current_file(app));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(file), "through the link");

  // The folder went away and a file took its name: the write fails.
  const fs::path inner = home_.write("proj/sub/b.txt", "b");
  open_file_in_editor(app, inner);
  app.editor.buffer = "b2";
  fs::remove_all(project() / "sub");
  home_.write("proj/sub", "now a file");
  EXPECT_FALSE(save_current_file(app));
  EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u);
  EXPECT_EQ(app.editor.saved_text, "b");
  EXPECT_TRUE(editor_dirty(app));
  EXPECT_EQ(app.status, "Opened " + inner.string() + ".");  // a failed save leaves the status
}

TEST_F(EditorTabs, ClosingShowsTheTabBeforeAndAsksForUnsavedText) {
  for (const char* f : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) home_.write(std::string("proj/") + f, f);
  auto p = [&](const char* f) { return project() / f; };
  for (const char* f : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) open_file_in_editor(app, p(f));
  switch_editor_tab(app, p("3.txt"));
  close_editor_tab(app, p("3.txt"), false);
  EXPECT_EQ(app.editor.current_file, p("2.txt"));
  switch_editor_tab(app, p("1.txt"));
  close_editor_tab(app, p("1.txt"), false);
  EXPECT_EQ(app.editor.current_file, p("2.txt"));  // the new first
  // A tab that is not shown closes without changing what is shown.
  close_editor_tab(app, p("5.txt"), false);
  EXPECT_EQ(app.editor.current_file, p("2.txt"));
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"2.txt", "4.txt"}));

  // An unsaved tab that is not shown asks; its name is in the prompt.
  switch_editor_tab(app, p("4.txt"));
  app.editor.buffer = "four, edited";
  switch_editor_tab(app, p("2.txt"));
  close_editor_tab(app, p("4.txt"), false);
  EXPECT_EQ(app.editor.pending_close, p("4.txt"));
  EXPECT_EQ(close_prompt_text(app), "4.txt has unsaved changes.");
  EXPECT_EQ(app.editor.open_tabs.size(), 2u);
  keep_open(app);
  EXPECT_FALSE(app.editor.pending_close);
  EXPECT_TRUE(tab_dirty(app, p("4.txt")));

  // Save and close shows it, saves it, closes it; the tab before it is shown.
  close_editor_tab(app, p("4.txt"), false);
  save_and_close(app);
  EXPECT_EQ(read(p("4.txt")), "four, edited");
  EXPECT_EQ(app.editor.current_file, p("2.txt"));
  EXPECT_EQ(app.editor.open_tabs.size(), 1u);
  EXPECT_FALSE(app.editor.pending_close);

  // Discard and close drops the text; the last tab leaves the empty state.
  app.editor.buffer = "two, edited";
  close_editor_tab(app, p("2.txt"), false);
  discard_and_close(app);
  EXPECT_EQ(read(p("2.txt")), "2.txt");
  EXPECT_TRUE(app.editor.open_tabs.empty());
  EXPECT_FALSE(app.editor.current_file);
  EXPECT_TRUE(app.editor.buffer.empty());
  EXPECT_TRUE(app.editor.tab_cache.empty());
}

TEST_F(EditorTabs, SaveAndCloseKeepsTheTabWhenTheSaveFails) {
  const fs::path file = home_.write("proj/sub/a.txt", "a");
  open_file_in_editor(app, file);
  app.editor.buffer = "unsaved work";
  close_editor_tab(app, file, false);
  fs::remove_all(project() / "sub");
  home_.write("proj/sub", "a file now");
  save_and_close(app);
  EXPECT_EQ(app.editor.open_tabs.size(), 1u);
  EXPECT_EQ(app.editor.buffer, "unsaved work");
  EXPECT_EQ(app.editor.pending_close, file);
  EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u);
}

TEST_F(EditorTabs, ProjectSwitchAsksForTheShownFileAndStaysWhenTheSaveFails) {
  const fs::path file = home_.write("proj/sub/a.txt", "a");
  fs::create_directories(home_ / "other");
  open_file_in_editor(app, file);
  app.editor.buffer = "unsaved work";
  request_open_project(app, home_ / "other");
  ASSERT_EQ(app.pending_project, home_ / "other");
  EXPECT_EQ(unsaved_switch_text(app), "Unsaved changes in " + file.string() + ".");

  fs::remove_all(project() / "sub");
  home_.write("proj/sub", "a file now");
  save_and_switch(app);
  EXPECT_EQ(app.pending_project, home_ / "other");
  EXPECT_EQ(app.project_path, project().string());
  EXPECT_EQ(app.editor.buffer, "unsaved work");
  EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u);

  fs::remove(project() / "sub");
  save_and_switch(app);
  EXPECT_EQ(read(file), "unsaved work");
  EXPECT_FALSE(app.pending_project);
  EXPECT_EQ(app.project_path, (home_ / "other").string());
  EXPECT_TRUE(app.editor.open_tabs.empty());
  settle(app);

  // Stay here keeps the project and writes the path field in its trimmed form.
  open_file_in_editor(app, home_.write("other/b.txt", "b"));
  app.editor.buffer = "b2";
  app.project_path = "  " + (home_ / "other").string() + "  ";
  request_open_project(app, project());
  stay_here(app);
  EXPECT_FALSE(app.pending_project);
  EXPECT_EQ(app.project_path, (home_ / "other").string());
  EXPECT_EQ(app.editor.buffer, "b2");
}

TEST_F(EditorTabs, RenameDeleteAndRevertReachOpenFiles) {
  const fs::path a = home_.write("proj/dir/a.txt", "a\n");
  const fs::path b = home_.write("proj/b.txt", "b\n");
  const fs::path c = home_.write("proj/c.txt", "c\n");
  open_file_in_editor(app, a);
  editor_path_renamed(app, project() / "dir", project() / "moved");
  EXPECT_EQ(app.editor.current_file, project() / "moved" / "a.txt");
  EXPECT_EQ(app.editor.open_tabs[0], a);  // the tab keeps its old path

  open_file_in_editor(app, b);
  open_file_in_editor(app, c);
  app.editor.buffer = "c edited\n";
  // A revert puts older text on disk: the clean tabs take it, the edited one keeps its edits.
  home_.write("proj/b.txt", "b before\n");
  home_.write("proj/c.txt", "c before\n");
  reload_clean_tabs(app);
  EXPECT_EQ(app.editor.buffer, "c edited\n");
  switch_editor_tab(app, b);
  EXPECT_EQ(app.editor.buffer, "b before\n");
  EXPECT_FALSE(editor_dirty(app));
  // The shown clean file reloads too, and one that is gone is no longer shown.
  home_.write("proj/b.txt", "b again\n");
  reload_clean_tabs(app);
  EXPECT_EQ(app.editor.buffer, "b again\n");
  fs::remove(b);
  reload_clean_tabs(app);
  EXPECT_FALSE(app.editor.current_file);
  EXPECT_EQ(app.editor.open_tabs.size(), 3u);

  switch_editor_tab(app, c);
  editor_path_deleted(app, project());
  EXPECT_FALSE(app.editor.current_file);
  EXPECT_TRUE(app.editor.buffer.empty());
  EXPECT_EQ(app.editor.open_tabs.size(), 3u);
}

TEST_F(EditorTabs, TabLabelsHoverTextsAndNeighbours) {
  const fs::path one = home_.write("proj/src/mod.rs", "");
  const fs::path two = home_.write("proj/lib/mod.rs", "");
  const fs::path outside = home_.write("elsewhere/x.txt", "");
  for (const auto& f : {one, two, outside}) open_file_in_editor(app, f);
  EXPECT_EQ(tab_label(app, one), tab_label(app, two));
  EXPECT_EQ(tab_hover(app, one), (fs::path("src") / "mod.rs").string());
  EXPECT_EQ(tab_hover(app, outside), outside.string());
  switch_to_neighbour_tab(app, +1);
  EXPECT_EQ(app.editor.current_file, one);
  switch_to_neighbour_tab(app, -1);
  EXPECT_EQ(app.editor.current_file, outside);
  EXPECT_EQ(path_key("a\\b//c/./d/"), "a/b/c/d");
  EXPECT_EQ(path_key("/x/./y"), "/x/y");
}

}  // namespace
}  // namespace orvek::desktop
