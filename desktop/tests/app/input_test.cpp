// Shortcuts, the quick finder, attachments, pasted images and the starters.
#include <gtest/gtest.h>

#include <functional>

#include "app/attach.hpp"
#include "app/input.hpp"
#include "app/job_runner.hpp"
#include "app/project.hpp"
#include "app/project_files.hpp"
#include "app/welcome.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

// The braces fill KeyPress in the order key, digit, ctrl, shift, alt, so ctrl(Key::N, true) gives
// {N, 0, true, true, false}. The digit counts only together with Key::Digit.
KeyPress ctrl(Key key, bool shift = false) { return {key, 0, true, shift, false}; }
KeyPress alt_digit(int d) { return {Key::Digit, d, false, false, true}; }
KeyPress plain(Key key) { return {key, 0, false, false, false}; }

// One App goes through the whole test, so each block starts from what the block before it left
// behind. The last argument, false, says that no text field has the typing focus.
TEST_F(AppTest, ShortcutsActOnTheState) {
  home_.write("proj/a.txt", "a");
  home_.write("proj/b.txt", "b");
  home_.write("proj/c.txt", "c");
  App app = make_app();
  app.layout.screen = Screen::Settings;  // the keys work on every screen

  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::P), false));
  EXPECT_TRUE(app.project.finder_open);
  // Both fields are given leftovers first, so that the checks after the second Ctrl+P show that
  // closing resets them.
  app.project.finder_query = "abc";
  app.project.finder_selection = 4;
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::P), false));
  EXPECT_FALSE(app.project.finder_open);
  EXPECT_TRUE(app.project.finder_query.empty());
  EXPECT_EQ(app.project.finder_selection, 0u);

  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::N, true), false));
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::NewFolder);
  // The folder dialog is still open here: Ctrl+N replaces it instead of being blocked by it.
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::N), false));
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::NewFile);
  app.project.file_dialog = FileDialogKind::Closed;

  // The starting value is remembered rather than assumed, so the test checks the flip and holds
  // whichever default the layout has.
  const bool explorer = app.layout.explorer_open;
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::B), false));
  EXPECT_NE(app.layout.explorer_open, explorer);
  // The toggle must reach the stored settings as well as the running layout.
  EXPECT_EQ(saved_settings().layout.explorer_open, app.layout.explorer_open);
  const bool chat = app.layout.chat_beside_editor;
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::J), false));
  EXPECT_NE(app.layout.chat_beside_editor, chat);

  // Ctrl+W with no file open is taken and does nothing.
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::W), false));

  // Opening in this order gives the tabs a, b, c with c current. The tab steps below count on
  // exactly that order.
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) open_file_in_editor(app, project() / f);
  // There is no seventh tab: the key still counts as taken, but the current file stays c.txt.
  EXPECT_TRUE(handle_shortcut(app, alt_digit(7), false));
  EXPECT_EQ(app.editor.current_file, project() / "c.txt");
  // The tab keys wrap around: from c, the last tab, PageDown goes to a, and PageUp goes from a
  // back to c.
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::PageDown), false));
  EXPECT_EQ(app.editor.current_file, project() / "a.txt");
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::PageUp), false));
  EXPECT_EQ(app.editor.current_file, project() / "c.txt");
  // Digits count from 1, so Alt+2 is the second tab, b.txt.
  EXPECT_TRUE(handle_shortcut(app, alt_digit(2), false));
  EXPECT_EQ(app.editor.current_file, project() / "b.txt");

  // Closing the middle tab shows the one before it.
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::W), false));
  EXPECT_EQ(app.editor.current_file, project() / "a.txt");
  EXPECT_EQ(app.editor.open_tabs.size(), 2u);
  // A tab with unsaved changes asks first.
  app.editor.buffer = "edited";
  // The buffer no longer matches the "a" on disk, so the close is parked in pending_close and both
  // tabs stay open until it is answered.
  EXPECT_TRUE(handle_shortcut(app, ctrl(Key::W), false));
  EXPECT_EQ(app.editor.pending_close, project() / "a.txt");
  EXPECT_EQ(app.editor.open_tabs.size(), 2u);
}

TEST_F(AppTest, RenameAndDeleteKeysOnlyWithoutTypingFocusOrAnotherWindow) {
  App app = make_app();
  EXPECT_FALSE(handle_shortcut(app, plain(Key::F2), false));  // nothing selected
  // Both keys act on explorer_selection, which is why F2 was not taken while it was empty.
  app.project.explorer_selection = project() / "a.txt";
  EXPECT_FALSE(handle_shortcut(app, plain(Key::F2), true));      // a text field has focus
  EXPECT_FALSE(handle_shortcut(app, plain(Key::Delete), true));
  EXPECT_TRUE(handle_shortcut(app, plain(Key::Delete), false));
  EXPECT_EQ(app.project.delete_target, (project() / "a.txt").string());
  app.project.explorer_selection = project() / "b.txt";
  // While a deletion waits for its answer, the target must not follow the selection. Otherwise the
  // user could confirm the question about a.txt and lose b.txt.
  EXPECT_FALSE(handle_shortcut(app, plain(Key::Delete), false));  // one Delete at a time
  EXPECT_EQ(app.project.delete_target, (project() / "a.txt").string());
  app.project.delete_target.reset();
  EXPECT_TRUE(handle_shortcut(app, plain(Key::F2), false));
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::Rename);
  // The dialog starts with the last part of the selected path only, not with the folders before
  // it.
  EXPECT_EQ(app.project.file_dialog_name, "b.txt");
}

TEST_F(AppTest, FinderOrdersByScoreThenPathAndShowsFortyRows) {
  App app = make_app();
  // The tree is built by hand, so the rows depend on nothing that is on disk.
  FileNode root{"proj", project(), true, {}};
  for (int i = 0; i < 50; ++i) {
    // The leading zero makes path order agree with number order. Without it note10.md would sort
    // before note2.md, and row 39 would not be note39.md.
    const std::string name = "note" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".md";
    root.children.push_back({name, project() / name, false, {}});
  }
  root.children.push_back({"zz", project() / "zz", true, {{"main.cpp", project() / "zz" / "main.cpp", false, {}}}});
  app.project.file_tree = root;

  app.project.finder_query = "note";
  // This lies far past the end on purpose: finder_rows also corrects the selection in the state.
  // 50 files match, 40 rows are kept, and 99 becomes 39, the last row.
  app.project.finder_selection = 99;
  auto rows = finder_rows(app);
  ASSERT_EQ(rows.size(), kFinderRowLimit);
  EXPECT_EQ(rows[0].file.display, "note00.md");  // equal scores: path order
  EXPECT_EQ(rows[39].file.display, "note39.md");
  EXPECT_EQ(app.project.finder_selection, 39u);

  // Neither the capitals nor the space occur in zz/main.cpp, yet it matches. The notes have an m
  // in .md but no c, so they can't take the first row.
  app.project.finder_query = "M C";
  rows = finder_rows(app);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].file.display, "zz/main.cpp");

  app.project.finder_query = "qqq";
  // With no rows there is no last row to move to, so the selection falls back to 0.
  rows = finder_rows(app);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(app.project.finder_selection, 0u);

  app.project.file_tree.reset();
  app.project.finder_query.clear();
  EXPECT_TRUE(finder_rows(app).empty());
}

// Enter in the finder while the list of files is stale (a file made since
// the last walk) and a new walk is on its way: the pick waits for the walk
// and opens the best match of the text typed, unless the user chose a row
// with the arrows or no walk is coming.
TEST_F(AppTest, FinderEnterWaitsForAWalkOnItsWay) {
  // This name contains both "kappa" and "old", so the stale list has an answer for either query
  // used below. Only the new kappa.rs is a better match for "kappa".
  home_.write("proj/docs/kappa_notes_old.md", "old\n");
  home_.write("proj/kappa.rs", "kappa\n");
  struct Case {
    bool walk_coming;
    std::uint64_t selection;
    const char* opened;  // relative to the project
  };
  // Case one waits and gets the new file. Case two has no walk to wait for and takes the stale
  // match. In case three "old" finds two stale files, and row 1 is the longer name, behind
  // docs/old.md.
  const Case cases[] = {{true, 0, "kappa.rs"}, {false, 0, "docs/kappa_notes_old.md"}, {true, 1, "docs/kappa_notes_old.md"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    App app = make_app();
    // The reload is run to its end before the stale list is put in, so that a late result can't
    // mix with the case being set up.
    spawn_tree_reload(app);
    settle(app);
    ASSERT_TRUE(app.project.file_tree.has_value());
    // The list as walked before kappa.rs was made.
    app.project.files = ProjectFiles{project(), {"docs/kappa_notes_old.md", "docs/old.md"}, {}, {}, {}};
    if (c.walk_coming) start_project_files_walk(app, "");
    app.project.finder_open = true;
    app.project.finder_query = c.selection ? "old" : "kappa";
    app.project.finder_selection = c.selection;
    finder_enter(app);
    // Only this combination waits. In the other two cases finder_enter must have opened the file
    // by itself, as nothing is settled before the checks below.
    if (c.walk_coming && c.selection == 0) {
      EXPECT_TRUE(app.project.finder_open);  // waiting, nothing opened yet
      EXPECT_FALSE(app.editor.current_file.has_value());
      // Settling delivers the walk, and the waiting pick is then decided on the fresh list.
      settle(app);
    }
    EXPECT_FALSE(app.project.finder_open);
    EXPECT_EQ(app.editor.current_file, project() / c.opened);
    EXPECT_FALSE(app.project.finder_pick_waiting);
    // In the third case the file was opened while the walk was still on its way, so the remaining
    // work is finished before this App goes out of scope.
    settle(app);
  }
}

TEST_F(AppTest, FinderPickOpensTheFileOnTheEditorTab) {
  home_.write("proj/src/x.cpp", "int x;\n");
  App app = make_app();
  app.project.finder_open = true;
  // Another tab is put in front, so that the switch to the editor can be seen.
  app.layout.central_tab = CentralTab::Output;
  finder_pick(app, FinderRow{{"src/x.cpp", project() / "src" / "x.cpp"}, 1});
  EXPECT_FALSE(app.project.finder_open);
  EXPECT_EQ(app.layout.central_tab, CentralTab::Editor);
  EXPECT_EQ(app.editor.current_file, project() / "src" / "x.cpp");
  // The explorer follows the pick, so F2 and Delete then act on the file just opened.
  EXPECT_EQ(app.project.explorer_selection, project() / "src" / "x.cpp");
}

TEST_F(AppTest, AttachPathRefusesWhatCannotBeSent) {
  home_.write("doc.txt", "text");
  home_.write("tool.exe", "MZ");
  fs::create_directories(home_ / "folder");
  // The target, doc.txt, can be attached, as shown further down. The refusal is therefore about
  // the link itself, which is not followed.
  fs::create_symlink(home_ / "doc.txt", home_ / "link.txt");
  App app = make_app();
  const struct {
    fs::path path;
    std::string status;
  } refusals[] = {
      {home_ / "folder", (home_ / "folder").string() + " is not a file that can be attached."},
      {home_ / "missing.png", (home_ / "missing.png").string() + " is not a file that can be attached."},
      {home_ / "link.txt", (home_ / "link.txt").string() + " is not a file that can be attached."},
      {home_ / "tool.exe",
       (home_ / "tool.exe").string() + " can't be attached — images, PDFs, Office files and text are supported."},
  };
  for (const auto& r : refusals) {
    // Without this, the message of the round before could hide an attempt that reported nothing.
    app.project.status.clear();
    attach_path(app, r.path);
    EXPECT_EQ(app.project.status, r.status);
  }
  EXPECT_TRUE(app.conversation.attachments.empty());

  attach_path(app, home_ / "doc.txt");
  app.project.status.clear();
  // The path is spelled differently from the first one, so comparing the plain strings would
  // attach the file twice.
  attach_path(app, home_.path().string() + "/./doc.txt");  // the same file: silently once
  EXPECT_EQ(app.conversation.attachments.size(), 1u);
  EXPECT_TRUE(app.project.status.empty());
}

// The temporary folder is everyone's on this system: a pasted picture goes
// to a folder only this user can use, and one that another user (or a link)
// put there under that name is never written into.
TEST_F(AppTest, PastedImagesAreKeptPrivately) {
  const std::string pixels(2 * 2 * 4, '\x7f');
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& outside)> plant;
    bool attached;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) {}, true},
      {"a link to another folder",
       [](const fs::path& folder, const fs::path& outside) { fs::create_directory_symlink(outside, folder); }, false},
      {"a folder others may write into",
       [](const fs::path& folder, const fs::path&) {
         // The mode given at creation is cut by the process's umask, so the open permissions are
         // set in a second step.
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets folders of its own. Locals are destroyed in reverse order, so the App goes
    // first and these folders outlive it.
    test::TempDir runtime, outside;
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    const fs::path folder = runtime.path() / "orvek-pasted";
    c.plant(folder, outside.path());
    // If the pictures went anywhere else, the planted folder would play no part and the refusal
    // cases would prove nothing.
    ASSERT_EQ(pasted_images_folder(), folder);

    App app = make_app();
    attach_pasted_image(app, 2, 2, pixels);
    // This holds for every case, but it matters for the link: a picture written through it would
    // turn up here.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    if (!c.attached) {
      EXPECT_TRUE(app.conversation.attachments.empty());
      continue;
    }
    ASSERT_EQ(app.conversation.attachments.size(), 1u);
    EXPECT_EQ(app.conversation.attachments[0].parent_path(), folder);
    // The mask leaves out the set-id and sticky bits. What remains must be 0700 for the folder and
    // 0600 for the picture.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(app.conversation.attachments[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(AppTest, PastedImageBecomesAnAttachedPng) {
  App app = make_app();
  // Four bytes for each pixel: 2 * 3 * 4 = 24 bytes.
  const std::string pixels(2 * 3 * 4, '\x7f');
  attach_pasted_image(app, 2, 3, pixels);
  ASSERT_EQ(app.conversation.attachments.size(), 1u);
  const fs::path file = app.conversation.attachments[0];
  EXPECT_EQ(file.parent_path().filename(), "orvek-pasted");
  EXPECT_EQ(file.extension(), ".png");
  EXPECT_EQ(app.project.status, "Pasted image attached.");
  const std::string png = test::TempDir().read(file.string());
  // The PNG signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4),
  // so a longer file has something after the header.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // Width and height are stored with the high byte first. They differ, 2 and 3, so swapping them
  // would be noticed. The length 8 is passed because the text would otherwise end at its first
  // zero byte.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x02\0\0\0\x03", 8));
  fs::remove(file);

  // No pixels, or fewer bytes than the size says: nothing, silently.
  App other = make_app();
  // (The first window's session in the same folder is told on its status line.)
  const std::string before = other.project.status;
  attach_pasted_image(other, 0, 3, pixels);
  // A 2 by 4 picture needs 32 bytes and only 24 are there.
  attach_pasted_image(other, 2, 4, pixels);
  EXPECT_TRUE(other.conversation.attachments.empty());
  EXPECT_EQ(other.project.status, before);
}

TEST_F(AppTest, WelcomeShowsTheGroupOfTheLoadedTree) {
  App app = make_app();
  EXPECT_TRUE(welcome_shown(app));
  EXPECT_STREQ(welcome_texts(app).heading, "WELCOME TO ORVEK ZIRU");
  EXPECT_STREQ(shown_starters(app)[0].id, "dashboard");
  // A root without children is enough: the group depends on a tree being loaded, not on what it
  // contains.
  app.project.file_tree = FileNode{"p", project(), true, {}};
  EXPECT_STREQ(welcome_texts(app).title, "Let it do something real");
  EXPECT_STREQ(shown_starters(app)[2].id, "tests");
  // The plus turns each lambda into a plain function pointer. Lambdas each have a type of their
  // own, and the list needs a single one.
  for (auto change : {+[](App& a) { a.editor.current_file = "f"; }, +[](App& a) { a.conversation.transcript.push_back({"user", "x"}); },
                      +[](App& a) { a.conversation.created_files.push_back({"f", ""}); }, +[](App& a) { a.conversation.agent_rx.emplace(make_channel<conversation::AgentUiMessage>().second); },
                      +[](App& a) { a.layout.welcome_dismissed = true; }}) {
    // A new App for each change shows that every one of them hides the welcome page by itself.
    App changed = make_app();
    change(changed);
    EXPECT_FALSE(welcome_shown(changed));
  }
  for (const auto* group : {&project_starters(), &fresh_folder_starters()}) {
    for (const auto& task : *group) {
      const std::string prompt = task.prompt;
      EXPECT_NE(prompt.find("\n\n"), std::string::npos) << task.id;
      EXPECT_NE(prompt.back(), '\n') << task.id;
      EXPECT_EQ(prompt.find("\n\n\n"), std::string::npos) << task.id;
    }
  }
}

TEST_F(AppTest, StarterWithoutProviderSendsToSettings) {
  App app = make_app();
  app.conversation.settings.providers.clear();
  app.conversation.settings.active_provider.reset();
  app.project.file_tree = FileNode{"p", project(), true, {}};
  // A draft of the user's own: a starter that can't run must not replace it with its prompt.
  app.conversation.composer_text = "mine";
  int sent = 0;
  app.hooks.send_message = [&](App&) { ++sent; };
  start_starter_task(app, shown_starters(app), 0);
  EXPECT_EQ(app.layout.screen, Screen::Settings);
  EXPECT_EQ(app.project.status, "Sign in first — Settings → Orvek account — so the models are available.");
  EXPECT_EQ(app.conversation.composer_text, "mine");
  EXPECT_FALSE(app.layout.welcome_dismissed);
  EXPECT_EQ(sent, 0);
}

TEST_F(AppTest, FreshStarterAsksForAFolderOpensItAndSends) {
  App app = make_app();
  // Default settings under the active name are enough to get past the sign-in step.
  app.conversation.settings.providers["local"] = config::ProviderSettings{};
  app.conversation.settings.active_provider = "local";
  int sent = 0;
  std::string sent_text;
  // The text is copied at the moment of sending, so the check does not depend on what happens to
  // the composer afterwards.
  app.hooks.send_message = [&](App& a) {
    ++sent;
    sent_text = a.conversation.composer_text;
  };
  // The hook holds this by reference: empty stands for a cancelled picker, and filling it later
  // changes the answer without a new hook.
  std::optional<fs::path> answer;
  std::string asked;
  app.hooks.pick_folder = [&](const std::string& title) {
    asked = title;
    return answer;
  };

  // Cancelling is no error: nothing is sent, the status stays empty and the screen does not
  // change.
  start_starter_task(app, shown_starters(app), 0);  // cancelled picker
  EXPECT_EQ(asked, "Choose an empty folder for Orvek Ziru to work in");
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(app.layout.screen, Screen::Ziru);
  EXPECT_TRUE(app.project.status.empty());

  fs::create_directories(home_ / "empty");
  answer = home_ / "empty";
  start_starter_task(app, shown_starters(app), 0);
  EXPECT_EQ(app.project.path, (home_ / "empty").string());
  EXPECT_EQ(app.project.status, "Starting: Build a dashboard that runs (dashboard)");
  EXPECT_EQ(app.layout.screen, Screen::Chat);
  EXPECT_TRUE(app.conversation.agent_mode);
  EXPECT_TRUE(app.layout.welcome_dismissed);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(sent_text, fresh_folder_starters()[0].prompt);
  // The App is declared first and so destroyed last, after the locals its hooks refer to. Work
  // still under way is finished here, while those exist.
  settle(app);
}

TEST_F(AppTest, WelcomeChoiceSkipAndOpen) {
  App app = make_app();
  fs::create_directories(home_ / "picked");
  app.hooks.pick_folder = [&](const std::string&) { return std::optional<fs::path>(home_ / "picked"); };
  // The three fields are open a folder, skip, and the starter chosen, which is empty in both
  // calls.
  apply_welcome_choice(app, shown_starters(app), {true, false, std::nullopt});
  EXPECT_EQ(app.project.path, (home_ / "picked").string());
  settle(app);
  apply_welcome_choice(app, shown_starters(app), {false, true, std::nullopt});
  EXPECT_TRUE(app.layout.welcome_dismissed);
  EXPECT_FALSE(welcome_shown(app));
}

}  // namespace
}  // namespace orvek::desktop
