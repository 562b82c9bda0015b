// The editor's tabs: opening, switching without reading the disk, closing
// (with the prompt for unsaved text), saving, and what the explorer, a
// revert and a project switch do to open files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <thread>

#include "app/dialogs.hpp"
#include "app/editor_files.hpp"
#include "app/editor_prompts.hpp"
#include "app/editor_tabs.hpp"
#include "app/editor_text.hpp"
#include "app/problems.hpp"
#include "app/window_close.hpp"
#include "app_fixture.hpp"
#include "files/explorer.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

class EditorTabs : public AppTest {
 protected:
  App app = make_app();
  std::string read(const fs::path& p) { return home_.read(p.lexically_relative(home_.path()).string()); }
  // Writes `text` to a file of the project, opens it, and types `typed`
  // over it when given.
  fs::path open_edited(const std::string& rel, const std::string& text, const char* typed = nullptr) {
    const fs::path file = home_.write("proj/" + rel, text);
    open_file_in_editor(app, file);
    if (typed) app.editor.buffer = typed;
    return file;
  }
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
  EXPECT_EQ(app.project.status, "Opened " + rs.string() + ".");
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
  EXPECT_EQ(app.project.status, "Opened " + project().string() + "//src/./main.rs/.");
  EXPECT_EQ(app.layout.central_tab, CentralTab::Editor);
}

TEST_F(EditorTabs, AFileThatIsNotTextOpensEmptyAndIsNeverWrittenOver) {
  std::string noise;
  std::mt19937 random(7);
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(random() & 0xFF);
  noise += "\xFF\xFE";
  const fs::path bin = home_.write("proj/blob.bin", noise);

  open_file_in_editor(app, bin);
  EXPECT_EQ(app.project.status, "Open failed.");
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
  EXPECT_EQ(app.project.status, "Open failed.");
  EXPECT_NE(app.editor.editor_message.find("No such file or directory"), std::string::npos);
  app.editor.buffer = "hello\n";
  EXPECT_TRUE(save_current_file(app));
  EXPECT_EQ(read(fresh), "hello\n");
  EXPECT_EQ(app.editor.editor_message, "Saved.");
  EXPECT_EQ(app.project.status, "Saved " + fresh.string() + ".");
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
  EXPECT_EQ(app.project.status, "Opened " + inner.string() + ".");  // a failed save leaves the status
}

// Ctrl+S writes the text as it was when pressed, as a job: the window goes
// on taking keys. What is typed meanwhile stays in the tab, which is taken
// as saved only when its text is still the one written; a close or a switch
// that saves everything waits for the write on its way first.
TEST_F(EditorTabs, CtrlSWritesASnapshotAsAJobAndKeepsWhatIsTypedMeanwhile) {
  struct Case {
    const char* what;
    const char* typed_after;  // none: nothing typed while the save runs
    bool save_all;            // "Save all" of a close or a switch follows at once
  };
  const Case cases[] = {
      {"nothing typed meanwhile", nullptr, false},
      {"typed meanwhile", "two, and more", false},
      {"saved again before the first write is taken in", "two, and more", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = open_edited("s" + std::to_string(n++) + ".txt", "one", "two");
    save_current_file_as_job(app);
    EXPECT_TRUE(tab_saves_pending(app));
    EXPECT_TRUE(editor_dirty(app));  // not clean before it is written
    if (c.typed_after) app.editor.buffer = c.typed_after;
    if (c.save_all) {
      EXPECT_TRUE(save_all_tabs(app));
      EXPECT_FALSE(app.editor.disk_conflict);  // its own write is not another program's
      EXPECT_EQ(read(file), c.typed_after);
      EXPECT_FALSE(editor_dirty(app));
      continue;
    }
    settle(app);
    EXPECT_EQ(read(file), "two");
    EXPECT_EQ(app.editor.saved_text, "two");
    EXPECT_EQ(app.editor.buffer, c.typed_after ? c.typed_after : "two");
    EXPECT_EQ(editor_dirty(app), c.typed_after != nullptr);
    EXPECT_EQ(unsaved_tabs(app).size(), c.typed_after ? 1u : 0u);
    if (c.typed_after) {
      // The next save goes without a question about its own earlier write.
      save_current_file_as_job(app);
      settle(app);
      EXPECT_FALSE(app.editor.disk_conflict);
      EXPECT_EQ(read(file), c.typed_after);
      EXPECT_FALSE(editor_dirty(app));
    }
  }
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
  ASSERT_EQ(app.project.pending_project, home_ / "other");
  EXPECT_EQ(unsaved_switch_text(app), "Unsaved changes in " + file.string() + ".");

  fs::remove_all(project() / "sub");
  home_.write("proj/sub", "a file now");
  save_and_switch(app);
  EXPECT_EQ(app.project.pending_project, home_ / "other");
  EXPECT_EQ(app.project.path, project().string());
  EXPECT_EQ(app.editor.buffer, "unsaved work");
  EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u);

  fs::remove(project() / "sub");
  save_and_switch(app);
  EXPECT_EQ(read(file), "unsaved work");
  EXPECT_FALSE(app.project.pending_project);
  EXPECT_EQ(app.project.path, (home_ / "other").string());
  EXPECT_TRUE(app.editor.open_tabs.empty());
  settle(app);

  // Stay here keeps the project and writes the path field in its trimmed form.
  open_file_in_editor(app, home_.write("other/b.txt", "b"));
  app.editor.buffer = "b2";
  app.project.path = "  " + (home_ / "other").string() + "  ";
  request_open_project(app, project());
  stay_here(app);
  EXPECT_FALSE(app.project.pending_project);
  EXPECT_EQ(app.project.path, (home_ / "other").string());
  EXPECT_EQ(app.editor.buffer, "b2");
}

TEST_F(EditorTabs, RenameDeleteAndRevertReachOpenFiles) {
  const fs::path a = home_.write("proj/dir/a.txt", "a\n");
  const fs::path b = home_.write("proj/b.txt", "b\n");
  const fs::path c = home_.write("proj/c.txt", "c\n");
  open_file_in_editor(app, a);
  editor_path_renamed(app, project() / "dir", project() / "moved");
  EXPECT_EQ(app.editor.current_file, project() / "moved" / "a.txt");
  EXPECT_EQ(app.editor.open_tabs[0], project() / "moved" / "a.txt");  // the tab follows its file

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
  // One that is gone keeps its text, unsaved, and says so.
  fs::remove(b);
  reload_clean_tabs(app);
  EXPECT_EQ(app.editor.current_file, b);
  EXPECT_EQ(app.editor.buffer, "b again\n");
  EXPECT_TRUE(editor_dirty(app));
  EXPECT_EQ(app.editor.open_tabs.size(), 3u);

  switch_editor_tab(app, c);
  editor_path_deleted(app, project());
  EXPECT_FALSE(app.editor.current_file);
  EXPECT_TRUE(app.editor.buffer.empty());
  EXPECT_EQ(app.editor.open_tabs.size(), 3u);
}

// Two tabs with unsaved text behind the shown one: a project switch names
// both, and saves or drops both.
TEST_F(EditorTabs, AProjectSwitchNamesEveryUnsavedTabAndSavesOrDropsThemAll) {
  const fs::path one = open_edited("one.txt", "one\n", "1\n");
  const fs::path two = open_edited("sub/two.txt", "two\n", "2\n");
  open_edited("three.txt", "three\n");
  fs::create_directories(home_ / "other");
  EXPECT_EQ(unsaved_tabs(app), (std::vector<fs::path>{one, two}));

  request_open_project(app, home_ / "other");
  ASSERT_EQ(app.project.pending_project, home_ / "other");
  EXPECT_EQ(unsaved_switch_text(app), "Unsaved changes in " + one.string() + ", " + two.string() + ".");

  // One cannot be written: nothing switches, that tab is shown with why,
  // and the other is saved.
  fs::remove_all(project() / "sub");
  home_.write("proj/sub", "a file where the folder was");
  save_and_switch(app);
  EXPECT_EQ(app.project.pending_project, home_ / "other");
  EXPECT_EQ(app.editor.current_file, two);
  EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u);
  EXPECT_EQ(read(one), "1\n");
  EXPECT_EQ(unsaved_tabs(app), std::vector<fs::path>{two});
  EXPECT_EQ(unsaved_switch_text(app), "Unsaved changes in " + two.string() + ".");

  fs::remove(project() / "sub");
  save_and_switch(app);
  EXPECT_EQ(read(two), "2\n");
  EXPECT_FALSE(app.project.pending_project);
  EXPECT_EQ(app.project.path, (home_ / "other").string());
  settle(app);

  // Discard and switch drops every unsaved tab, shown or not.
  const fs::path a = home_.write("other/a.txt", "a\n");
  const fs::path b = home_.write("other/b.txt", "b\n");
  open_file_in_editor(app, a);
  app.editor.buffer = "a2\n";
  open_file_in_editor(app, b);
  request_open_project(app, project());
  ASSERT_TRUE(app.project.pending_project);
  discard_and_switch(app);
  EXPECT_EQ(read(a), "a\n");
  EXPECT_TRUE(app.editor.open_tabs.empty());
  EXPECT_TRUE(unsaved_tabs(app).empty());
}

TEST_F(EditorTabs, DeletingAFileNamesItsUnsavedTextAndKeepsTheOtherTabsInSight) {
  const fs::path one = open_edited("one.txt", "one\n", "1\n");
  const fs::path two = open_edited("dir/two.txt", "two\n", "2\n");
  const fs::path three = open_edited("dir/three.txt", "three\n", "3\n");

  // The question names what the delete would take with it.
  const ConfirmText plain = delete_confirm_text(app, project() / "one.txt.bak");
  EXPECT_EQ(plain.warning, "");
  const ConfirmText folder = delete_confirm_text(app, project() / "dir");
  EXPECT_EQ(folder.warning, "The folder and everything inside it will be removed.\nUnsaved changes in " +
                                two.string() + ", " + three.string() + " will be lost.");

  app.project.delete_target = (project() / "dir").string();
  delete_confirm(app);
  settle(app);
  EXPECT_FALSE(app.editor.current_file);
  EXPECT_EQ(app.editor.open_tabs.size(), 3u);
  EXPECT_EQ(unsaved_tabs(app), std::vector<fs::path>{one});
  EXPECT_FALSE(welcome_shown(app));  // the tabs stay in sight

  // The edits that were not deleted still count.
  request_open_project(app, home_ / "other");
  EXPECT_EQ(unsaved_switch_text(app), "Unsaved changes in " + one.string() + ".");
}

TEST_F(EditorTabs, RenamedTabsFollowTheirFilesWithTheirEdits) {
  const fs::path a = open_edited("dir/a.txt", "a\n", "a2\n");
  const fs::path b = open_edited("dir/deeper/b.txt", "b\n", "b2\n");
  const fs::path c = open_edited("c.txt", "c\n");
  close_editor_tab(app, b, false);
  ASSERT_EQ(app.editor.pending_close, b);
  switch_editor_tab(app, a);

  ASSERT_TRUE(files::rename_entry(project(), project() / "dir", "moved").ok());
  editor_path_renamed(app, project() / "dir", project() / "moved");
  const fs::path a2 = project() / "moved" / "a.txt", b2 = project() / "moved" / "deeper" / "b.txt";
  EXPECT_EQ(app.editor.open_tabs, (std::vector<fs::path>{a2, b2, c}));
  EXPECT_EQ(app.editor.current_file, a2);
  EXPECT_EQ(app.editor.pending_close, b2);
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"● a.txt", "● b.txt", "c.txt"}));
  EXPECT_EQ(unsaved_tabs(app), (std::vector<fs::path>{a2, b2}));

  EXPECT_TRUE(save_all_tabs(app));
  EXPECT_EQ(read(a2), "a2\n");
  EXPECT_EQ(read(b2), "b2\n");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(project() / "dir"));
  EXPECT_EQ(app.editor.current_file, a2);  // saving them all leaves the shown tab shown
}

TEST_F(EditorTabs, ClosingTheWindowAsksAboutEveryUnsavedTabAndTheSettings) {
  const fs::path one = home_.write("proj/one.txt", "one\n");
  const fs::path two = home_.write("proj/two.txt", "two\n");
  open_file_in_editor(app, one);
  open_file_in_editor(app, two);
  EXPECT_FALSE(close_needs_question(app));
  app.editor.buffer = "2\n";
  switch_editor_tab(app, one);
  app.editor.buffer = "1\n";
  ASSERT_TRUE(close_needs_question(app));
  EXPECT_EQ(close_question(app), (CloseQuestion{"Your changes to these files are not saved. Save them before closing?",
                                                one.string() + "\n" + two.string(), "Save all"}));
  // Settings not saved yet are named beside the files, and saved with them.
  app.settings_screen.name_text = "Ada";
  EXPECT_EQ(close_question(app).question,
            "Your changes to Settings (Your details) and to these files are not saved. Save them before closing?");
  EXPECT_TRUE(close_save_all(app));
  EXPECT_EQ(read(one), "1\n");
  EXPECT_EQ(read(two), "2\n");
  EXPECT_EQ(saved_settings().user.name, std::optional<std::string>("Ada"));
  EXPECT_FALSE(close_needs_question(app));

  // A tab that cannot be written keeps the window, shown with why.
  app.editor.buffer = "1 again\n";
  switch_editor_tab(app, two);
  fs::remove(one);
  fs::create_directories(one);
  app.layout.screen = Screen::Chat;
  EXPECT_FALSE(close_save_all(app));
  EXPECT_EQ(app.layout.screen, Screen::Ziru);
  EXPECT_EQ(app.editor.current_file, one);
  EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u);
  EXPECT_TRUE(close_needs_question(app));
}

// A checkout or a command can put a link where an open file was: the save
// goes only where the tools may write.
TEST_F(EditorTabs, SavingRefusesALinkThatLeadsOutOrIntoTheProjectsOwnFolders) {
  const fs::path outside = home_.write("outside/secret.txt", "outside\n");
  const fs::path git_config = home_.write("proj/.git/config", "[core]\n");
  const fs::path state = home_.write("proj/.orvek-ziru/memory.json", "{}");
  const struct {
    const char* name;
    fs::path target;
    const char* reason;
  } cases[] = {
      {"notes.txt", outside, "leads outside the project"},
      {"cfg.txt", git_config, "`.git`"},
      {"mem.txt", state, "`.orvek-ziru`"},
  };
  for (const auto& c : cases) {
    const fs::path file = home_.write(std::string("proj/") + c.name, "mine\n");
    const std::string before = read(c.target);
    open_file_in_editor(app, file);
    fs::remove(file);
    fs::create_symlink(c.target, file);
    app.editor.buffer = "edited\n";
    EXPECT_FALSE(save_current_file(app)) << c.name;
    EXPECT_EQ(app.editor.editor_message.rfind("Save failed: ", 0), 0u) << app.editor.editor_message;
    EXPECT_NE(app.editor.editor_message.find(c.reason), std::string::npos) << app.editor.editor_message;
    EXPECT_EQ(read(c.target), before) << c.name;
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(app.editor.buffer, "edited\n");
    EXPECT_TRUE(editor_dirty(app));
  }
  // A file inside .git opened as it is: refused the same way.
  open_file_in_editor(app, git_config);
  app.editor.buffer = "[core]\n\thooksPath = x\n";
  EXPECT_FALSE(save_current_file(app));
  EXPECT_NE(app.editor.editor_message.find("`.git`"), std::string::npos) << app.editor.editor_message;
  EXPECT_EQ(read(git_config), "[core]\n");
}

TEST_F(EditorTabs, AProblemOpensItsFileAtItsLineAndColumn) {
  home_.write("proj/src/lib.rs", "fn a() {}\nfn b() {\n    let x = 1\n}\n");
  app.project.problems = {{"src/lib.rs", 3, 14, intel::DiagnosticSeverity::Error, "expected `;`"},
                  {(project() / "src" / "lib.rs").string(), 9, 1, intel::DiagnosticSeverity::Warning, "past the end"}};
  open_problem(app, 0);
  ASSERT_TRUE(app.editor.selection);
  EXPECT_EQ(*app.editor.selection, (TextSelection{32, 32}));
  EXPECT_EQ(cursor_text(app.editor.buffer, app.editor.selection), "Ln 3, Col 14");
  EXPECT_TRUE(app.editor.apply_selection && app.editor.focus_text);
  // An absolute path is used as it is; a line past the end goes to the last.
  open_problem(app, 1);
  EXPECT_EQ(app.editor.open_tabs.size(), 1u);
  EXPECT_EQ(cursor_text(app.editor.buffer, app.editor.selection), "Ln 5, Col 1");
}

TEST_F(EditorTabs, AFileChangedOnDiskIsAskedAboutBeforeASaveGoesOverIt) {
  const fs::path file = home_.write("proj/a.txt", "mine\n");
  open_file_in_editor(app, file);
  app.editor.buffer = "mine, edited\n";
  home_.write("proj/a.txt", "theirs\n");  // another program
  EXPECT_FALSE(save_current_file(app));
  EXPECT_EQ(read(file), "theirs\n");
  ASSERT_EQ(app.editor.disk_conflict, file);
  const ChoiceText question = disk_change_question(app);
  EXPECT_EQ(question.text.title, "Changed on disk");
  EXPECT_EQ(question.text.question, "a.txt changed on disk since you opened it");
  EXPECT_EQ(question.text.strong, file.string());
  EXPECT_EQ(question.text.confirm, "Overwrite");
  EXPECT_EQ(question.other, "Reload");
  disk_change_cancel(app);
  EXPECT_FALSE(app.editor.disk_conflict);
  EXPECT_EQ(app.editor.buffer, "mine, edited\n");
  EXPECT_TRUE(editor_dirty(app));

  EXPECT_FALSE(save_current_file(app));
  disk_change_overwrite(app);
  EXPECT_FALSE(app.editor.disk_conflict);
  EXPECT_EQ(read(file), "mine, edited\n");
  EXPECT_FALSE(editor_dirty(app));
  EXPECT_EQ(app.project.status, "Saved " + file.string() + ".");

  // Touched but not changed: nothing to ask.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
  app.editor.buffer = "again\n";
  EXPECT_TRUE(save_current_file(app));
  EXPECT_EQ(read(file), "again\n");

  // Reload takes the file's text and drops the edits.
  app.editor.buffer = "dropped\n";
  home_.write("proj/a.txt", "newer\n");
  EXPECT_FALSE(save_current_file(app));
  disk_change_reload(app);
  EXPECT_EQ(app.editor.buffer, "newer\n");
  EXPECT_FALSE(editor_dirty(app));
  EXPECT_EQ(read(file), "newer\n");

  // Saving every tab stops at one whose file changed, and shows it with the question.
  const fs::path other = home_.write("proj/b.txt", "b\n");
  open_file_in_editor(app, other);
  app.editor.buffer = "b, edited\n";
  switch_editor_tab(app, file);
  home_.write("proj/b.txt", "b, theirs\n");
  EXPECT_FALSE(save_all_tabs(app));
  EXPECT_EQ(app.editor.current_file, other);
  EXPECT_EQ(app.editor.disk_conflict, other);
  EXPECT_EQ(read(other), "b, theirs\n");

  // A file that was removed meanwhile is simply written again.
  disk_change_cancel(app);
  fs::remove(other);
  EXPECT_TRUE(save_current_file(app));
  EXPECT_EQ(read(other), "b, edited\n");
}

TEST_F(EditorTabs, TabsWithoutUnsavedTextFollowTheirFilesOnDisk) {
  const fs::path a = home_.write("proj/a.txt", "a\n");
  const fs::path b = home_.write("proj/b.txt", "b\n");
  const fs::path c = home_.write("proj/c.txt", "c\n");
  open_file_in_editor(app, c);
  app.editor.buffer = "c, mine\n";
  open_file_in_editor(app, b);
  open_file_in_editor(app, a);
  home_.write("proj/a.txt", "a, theirs\n");
  home_.write("proj/b.txt", "b, theirs\n");
  home_.write("proj/c.txt", "c, theirs\n");
  follow_disk_changes(app);
  EXPECT_EQ(app.editor.buffer, "a, theirs\n");
  EXPECT_FALSE(editor_dirty(app));
  switch_editor_tab(app, b);
  EXPECT_EQ(app.editor.buffer, "b, theirs\n");
  EXPECT_FALSE(editor_dirty(app));
  // Unsaved text is never replaced; its save asks.
  switch_editor_tab(app, c);
  EXPECT_EQ(app.editor.buffer, "c, mine\n");
  EXPECT_FALSE(save_current_file(app));
  EXPECT_EQ(app.editor.disk_conflict, c);
  EXPECT_EQ(read(c), "c, theirs\n");
}

// A large file is read on a worker: the window is not held meanwhile, and
// the tab says so until its text is there.
TEST_F(EditorTabs, ALargeFileOpensOffTheWindowThread) {
  std::string big;
  for (int i = 0; big.size() <= kBackgroundReadBytes; ++i) big += "fn f" + std::to_string(i) + "() {} // a line\n";
  const fs::path file = home_.write("proj/big.rs", big);
  const fs::path small = home_.write("proj/small.txt", "s\n");
  auto read_in = [&] {
    return test::eventually([&] {
      Repaint unused;
      drain_file_reads(app, unused);
      return !app.editor.loading && !app.editor.tab_cache.at(path_key(file)).loading;
    });
  };

  app.project.problems = {{"big.rs", 3, 4, intel::DiagnosticSeverity::Error, "expected `;`"}};
  open_problem(app, 0);
  EXPECT_TRUE(app.editor.loading);
  EXPECT_TRUE(app.editor.buffer.empty());
  EXPECT_EQ(app.editor.editor_message, "Opening big.rs\xE2\x80\xA6");
  EXPECT_FALSE(editor_dirty(app));
  // Nothing is written or lost while the text is still coming.
  EXPECT_FALSE(save_current_file(app));
  EXPECT_EQ(app.editor.editor_message, "Save failed: big.rs is still being read.");
  EXPECT_EQ(read(file), big);
  ASSERT_TRUE(test::eventually([&] {
    Repaint unused;
    drain_file_reads(app, unused);
    return !app.editor.loading;
  }));
  EXPECT_EQ(app.editor.buffer, big);
  EXPECT_EQ(app.editor.saved_text, big);
  EXPECT_EQ(app.project.status, "Opened " + file.string() + ".");
  EXPECT_TRUE(app.editor.editor_message.empty());
  EXPECT_FALSE(app.editor.outline_symbols.empty());
  EXPECT_EQ(cursor_text(app.editor.buffer, app.editor.selection), "Ln 3, Col 4");
  ASSERT_TRUE(app.editor.colour_seed);
  EXPECT_EQ(app.editor.colour_seed->line_ends.size(), app.editor.buffer.line_count());

  // Read while another tab is in front: the text waits in its tab.
  close_editor_tab(app, file, false);
  open_file_in_editor(app, file);
  open_file_in_editor(app, small);
  ASSERT_TRUE(read_in());
  switch_editor_tab(app, file);
  EXPECT_EQ(app.editor.buffer, big);
  EXPECT_FALSE(editor_dirty(app));

  // Closed before its text came: the text goes nowhere.
  close_editor_tab(app, file, false);
  open_file_in_editor(app, file);
  close_editor_tab(app, file, false);
  EXPECT_TRUE(test::eventually([&] {
    Repaint repaint;
    drain_file_reads(app, repaint);
    return repaint.after.has_value();
  }));
  EXPECT_EQ(app.editor.open_tabs, std::vector<fs::path>{small});
  EXPECT_EQ(app.editor.buffer, "s\n");
}

// A tab opens only a regular file, links followed, up to the limit: a link
// to a device, a named pipe and a file past the limit open at once as
// empty tabs that say why, and are never written over.
TEST_F(EditorTabs, OnlyARegularFileWithinTheLimitOpens) {
  const fs::path zero = project() / "zero";
  fs::create_symlink("/dev/zero", zero);
  const fs::path pipe = project() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path huge = project() / "huge.txt";
  std::ofstream(huge) << "x";
  fs::resize_file(huge, kEditorFileLimit + 1);
  // Someone writes to the pipe now and then, so that a reader that waits
  // for a writer gets text instead of waiting for ever.
  std::signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        (void)!::write(fd, "piped\n", 6);
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  struct Case {
    fs::path path;
    std::string why;
  };
  for (const Case& c : {Case{zero, "not a regular file"}, Case{pipe, "not a regular file"},
                        Case{huge, "the file is larger than 32 MB"}}) {
    SCOPED_TRACE(c.path.string());
    open_file_in_editor(app, c.path);
    ASSERT_TRUE(test::eventually([&] {
      Repaint unused;
      drain_file_reads(app, unused);
      return !app.editor.loading;
    }));
    EXPECT_EQ(app.project.status, "Open failed.");
    EXPECT_EQ(app.editor.editor_message, "Cannot open as UTF-8 text (" + c.why + "). Binary files aren't editable here.");
    EXPECT_TRUE(app.editor.buffer.empty());
    app.editor.buffer = "typed";
    EXPECT_FALSE(save_current_file(app));
  }
  done = true;
  writer.join();
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(zero));
  EXPECT_EQ(fs::file_size(huge), kEditorFileLimit + 1);
}

// Another program deletes the files of two unedited tabs: both keep their
// text as unsaved, the tabs are marked, the shown one says what happened,
// and Save writes the file again. A file that is no longer text keeps the
// tab's text too, and is asked about before it is written over.
TEST_F(EditorTabs, ATabWhoseFileIsDeletedKeepsItsTextAndSaysSo) {
  const fs::path a = open_edited("a.txt", "a text\n");
  const fs::path b = open_edited("b.txt", "b text\n");
  fs::remove(a);
  fs::remove(b);
  follow_disk_changes(app);
  EXPECT_EQ(app.editor.current_file, b);
  EXPECT_EQ(app.editor.buffer, "b text\n");
  EXPECT_TRUE(editor_dirty(app));
  EXPECT_EQ(app.editor.editor_message, "b.txt was deleted on disk. Its text is kept here, unsaved; Save writes it again.");
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"● a.txt (deleted)", "● b.txt (deleted)"}));

  switch_editor_tab(app, a);
  EXPECT_EQ(app.editor.buffer, "a text\n");
  EXPECT_EQ(app.editor.editor_message, "a.txt was deleted on disk. Its text is kept here, unsaved; Save writes it again.");
  close_editor_tab(app, a, false);
  EXPECT_EQ(app.editor.pending_close, a);  // closing asks
  keep_open(app);
  EXPECT_TRUE(save_current_file(app));
  EXPECT_EQ(read(a), "a text\n");
  EXPECT_EQ(tab_names(), (std::vector<std::string>{"a.txt", "● b.txt (deleted)"}));

  home_.write("proj/a.txt", "\xFF\xFE not text");
  follow_disk_changes(app);
  EXPECT_EQ(app.editor.buffer, "a text\n");
  EXPECT_TRUE(editor_dirty(app));
  EXPECT_EQ(app.editor.editor_message,
            "a.txt can no longer be opened as text (stream did not contain valid UTF-8). Its text is kept here, unsaved.");
  EXPECT_FALSE(save_current_file(app));
  EXPECT_EQ(app.editor.disk_conflict, a);
  EXPECT_EQ(read(a), "\xFF\xFE not text");
}

// A tab's file replaced by a link to another project file: no save, not
// even the answer Overwrite to the question about it, writes through the
// link. A tab opened on a link writes through it while it leads there.
TEST_F(EditorTabs, SavingNeverWritesThroughAPathThatNowLeadsToAnotherFile) {
  const fs::path a = open_edited("a.txt", "a\n", "a, edited\n");
  const fs::path b = home_.write("proj/b.txt", "b\n");
  fs::remove(a);
  fs::create_symlink(b, a);
  EXPECT_FALSE(save_current_file(app));
  if (app.editor.disk_conflict) disk_change_overwrite(app);
  EXPECT_EQ(read(b), "b\n");
  EXPECT_TRUE(fs::is_symlink(a));
  EXPECT_EQ(app.editor.editor_message, "Save failed: " + a.string() + " now leads to " + fs::weakly_canonical(b).string() +
                                           ", not to the file this tab opened, so this tab will not write through it.");
  EXPECT_TRUE(editor_dirty(app));

  const fs::path c = home_.write("proj/c.txt", "c\n");
  const fs::path link = project() / "link.txt";
  fs::create_symlink(c, link);
  open_file_in_editor(app, link);
  app.editor.buffer = "c, edited\n";
  EXPECT_TRUE(save_current_file(app));
  EXPECT_EQ(read(c), "c, edited\n");
  EXPECT_TRUE(fs::is_symlink(link));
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
