// The file explorer's state: rows, menus, clicks and the operations behind
// them, on real folders; the linked repositories; the quick finder's score.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/dialogs.hpp"
#include "app/explorer.hpp"
#include "app/input.hpp"
#include "app_fixture.hpp"
#include "base/fs.hpp"
#include "config/workspace_trust.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::vector<std::string> menu_texts(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const auto& e : menu) out.push_back(e.action ? e.label + (e.shortcut.empty() ? "" : " [" + e.shortcut + "]") : "--");
  return out;
}

FileNode file_node(const fs::path& path) { return {path.filename().string(), path, false, {}}; }
FileNode folder_node(const fs::path& path) { return {path.filename().string(), path, true, {}}; }

TEST(DuplicateName, FollowsTheLastDotUnlessItLeadsTheName) {
  struct Case {
    const char* name;
    unsigned n;
    const char* copy;
  } cases[] = {
      {"notes.txt", 0, "notes copy.txt"},     {"notes.txt", 1, "notes copy 2.txt"},
      {"notes.txt", 999, "notes copy 1000.txt"}, {".env", 0, ".env copy"},
      {".env.local", 0, ".env copy.local"},   {"archive.tar.gz", 0, "archive.tar copy.gz"},
      {"Makefile", 0, "Makefile copy"},       {"report.", 0, "report copy."},
      {"..", 0, ".. copy"},                   {"caf\xC3\xA9.md", 2, "caf\xC3\xA9 copy 3.md"},
      {"bad\xFF.txt", 0, "bad\xEF\xBF\xBD copy.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(duplicate_name(c.name, c.n), c.copy) << c.name << " " << c.n;
}

TEST_F(AppTest, DuplicateTakesTheFirstFreeNameAndStopsAtAThousand) {
  home_.write("proj/notes.txt", "N");
  App app = make_app();
  settle(app);
  const fs::path notes = project() / "notes.txt";
  duplicate_file(app, notes);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status, "Created " + (project() / "notes copy.txt").string() + ".");
  settle(app);
  duplicate_file(app, notes);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status, "Created " + (project() / "notes copy 2.txt").string() + ".");
  settle(app);
  EXPECT_EQ(home_.read("proj/notes copy 2.txt"), "N");

  // A dangling link takes its name: nothing is written through it.
  fs::create_symlink(home_.path() / "elsewhere.txt", project() / "notes copy 3.txt");
  duplicate_file(app, notes);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status, "Created " + (project() / "notes copy 4.txt").string() + ".");
  EXPECT_FALSE(fs::exists(home_.path() / "elsewhere.txt"));
  settle(app);

  for (unsigned n = 4; n < kDuplicateAttempts; ++n) home_.write("proj/" + duplicate_name("notes.txt", n), "");
  const auto before = std::distance(fs::directory_iterator(project()), fs::directory_iterator());
  duplicate_file(app, notes);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status, "Duplicate failed: too many copies of that file already");
  EXPECT_FALSE(job_pending(app, JobKind::Tree));  // nothing to reload
  EXPECT_EQ(std::distance(fs::directory_iterator(project()), fs::directory_iterator()), before);

  duplicate_file(app, project() / "missing.txt");
  finish_file_ops(app);
  EXPECT_EQ(app.project.status.rfind("Duplicate failed: ", 0), 0u);
  EXPECT_NE(app.project.status, "Duplicate failed: ");
}

// A link to a file of the project duplicates as that file, so edits of the
// copy stay in it; a link that leads out is refused on the status line and
// what it leads to is never read into the project.
TEST_F(AppTest, DuplicateOfALinkCopiesTheFileInsideAndRefusesOneLeadingOut) {
  home_.write("proj/notes.txt", "N");
  fs::create_symlink("notes.txt", project() / "near");
  home_.write("keys/settings.toml", "api_key = \"sk-secret\"\n");
  fs::create_symlink(home_.path() / "keys/settings.toml", project() / "settings.toml");
  App app = make_app();
  settle(app);

  duplicate_file(app, project() / "near");
  finish_file_ops(app);
  const fs::path copy = project() / "near copy";
  EXPECT_EQ(app.project.status, "Created " + copy.string() + ".");
  settle(app);
  ASSERT_FALSE(fs::is_symlink(fs::symlink_status(copy)));
  EXPECT_EQ(home_.read("proj/near copy"), "N");
  home_.write("proj/near copy", "edited");
  EXPECT_EQ(home_.read("proj/notes.txt"), "N");
  EXPECT_EQ(fs::read_symlink(project() / "near"), "notes.txt");

  const auto before = std::distance(fs::directory_iterator(project()), fs::directory_iterator());
  duplicate_file(app, project() / "settings.toml");
  finish_file_ops(app);
  EXPECT_EQ(app.project.status, "Duplicate failed: " + (project() / "settings.toml").string() +
                                    " is a link that leads outside the project; only a link to a file inside it "
                                    "can be duplicated");
  EXPECT_FALSE(job_pending(app, JobKind::Tree));
  EXPECT_EQ(std::distance(fs::directory_iterator(project()), fs::directory_iterator()), before);
  for (const auto& entry : fs::recursive_directory_iterator(project())) {
    if (!entry.is_symlink() && entry.is_regular_file()) {
      EXPECT_EQ(orvek::fs::read_file(entry.path())->find("sk-secret"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(AppTest, DuplicateSaysWhenTheCopysNameWouldBeTooLong) {
  const std::string name = std::string(250, 'n') + ".txt";  // 254 bytes: " copy" takes it past 255
  home_.write("proj/" + name, "N");
  App app = make_app();
  settle(app);
  const auto before = std::distance(fs::directory_iterator(project()), fs::directory_iterator());
  duplicate_file(app, project() / name);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status, "Duplicate failed: the copy's name would be too long");
  EXPECT_FALSE(job_pending(app, JobKind::Tree));
  EXPECT_EQ(std::distance(fs::directory_iterator(project()), fs::directory_iterator()), before);
}

TEST(ExplorerMenus, FolderAndFileMenusAsTabled) {
  const fs::path folder = "/p/src";
  EXPECT_THAT(menu_texts(folder_row_menu(folder_node(folder))),
              ElementsAre("New File…", "New Folder…", "--", "Rename… [F2]", "Delete [Del]", "--", "Copy path",
                          "Copy relative path", "Reveal in file manager"));
  const auto file_menu = file_row_menu(file_node("/p/src/main.rs"));
  EXPECT_THAT(menu_texts(file_menu),
              ElementsAre("Open", "--", "New File…", "New Folder…", "--", "Rename… [F2]", "Duplicate", "Delete [Del]",
                          "--", "Copy path", "Copy relative path", "Reveal in file manager"));
  // New entries go into the file's own folder; the path entries name the file.
  EXPECT_EQ(*file_menu[2].action, (ExplorerAction{ExplorerActionKind::NewEntry, kNewFile, "/p/src"}));
  EXPECT_EQ(*file_menu[3].action, (ExplorerAction{ExplorerActionKind::NewEntry, kNewFolder, "/p/src"}));
  EXPECT_EQ(*file_menu[10].action, (ExplorerAction{ExplorerActionKind::CopyPath, kRelativePath, "/p/src/main.rs"}));
  // A file without a parent folder offers no new entries beside it.
  EXPECT_THAT(menu_texts(file_row_menu(file_node("loose.txt"))),
              ElementsAre("Open", "--", "Rename… [F2]", "Duplicate", "Delete [Del]", "--", "Copy path",
                          "Copy relative path", "Reveal in file manager"));
}

TEST_F(AppTest, FolderClicksOpenCloseAndSelectByPath) {
  App app = make_app();
  const FileNode src = folder_node(project() / "src");
  const FileNode other_src = folder_node(project() / "lib" / "src");
  EXPECT_FALSE(folder_open(app, src.path));
  apply_explorer_actions(app, left_click(app, src));
  EXPECT_TRUE(folder_open(app, src.path));
  EXPECT_FALSE(folder_open(app, other_src.path));  // a folder of the same name elsewhere
  EXPECT_EQ(app.project.explorer_selection, src.path);
  EXPECT_FALSE(file_row_selected(app, src));  // a folder is never drawn selected
  apply_explorer_actions(app, left_click(app, src));
  EXPECT_FALSE(folder_open(app, src.path));
  EXPECT_EQ(app.project.explorer_selection, src.path);

  // "+ File" now creates inside the selected folder.
  fs::create_directories(src.path);
  begin_create_entry(app, FileDialogKind::NewFile);
  EXPECT_EQ(app.project.file_dialog_target, src.path);
  file_dialog_cancel(app);

  // The open state is kept by path, so a reload (a new tree) keeps it.
  set_folder_open(app, src.path, true);
  EXPECT_TRUE(folder_open(app, project() / "src"));
}

TEST_F(AppTest, FileClicksSelectAndOpen) {
  home_.write("proj/src/main.rs", "fn main() {}\n");
  App app = make_app();
  settle(app);
  const FileNode main_rs = file_node(project() / "src" / "main.rs");
  apply_explorer_actions(app, {right_click(main_rs)});
  EXPECT_TRUE(file_row_selected(app, main_rs));
  EXPECT_FALSE(app.editor.current_file);
  app.layout.central_tab = CentralTab::Diff;
  apply_explorer_actions(app, left_click(app, main_rs));
  EXPECT_EQ(app.editor.current_file, main_rs.path);
  EXPECT_EQ(app.layout.central_tab, CentralTab::Editor);
  EXPECT_TRUE(file_row_selected(app, main_rs));
}

TEST_F(AppTest, MenuActionsOpenTheirWindowsAndCopyPaths) {
  home_.write("proj/src/main.rs", "fn main() {}\n");
  App app = make_app();
  settle(app);
  std::vector<std::string> clipboard;
  app.hooks.copy_text = [&](const std::string& text) { clipboard.push_back(text); };
  const fs::path main_rs = project() / "src" / "main.rs";
  const fs::path outside = home_.path() / "elsewhere.txt";

  apply_explorer_actions(app, {{ExplorerActionKind::CopyPath, kRelativePath, main_rs},
                               {ExplorerActionKind::CopyPath, kAbsolutePath, main_rs},
                               {ExplorerActionKind::CopyPath, kRelativePath, outside}});
  EXPECT_THAT(clipboard, ElementsAre("src/main.rs", main_rs.string(), outside.string()));
  EXPECT_EQ(app.project.status, "Copied " + outside.string());

  apply_explorer_actions(app, {{ExplorerActionKind::NewEntry, kNewFolder, project() / "src"}});
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::NewFolder);
  EXPECT_EQ(app.project.file_dialog_target, project() / "src");
  EXPECT_EQ(file_dialog_where(app), "In " + (project() / "src").string());
  EXPECT_EQ(file_dialog_hint(app.project.file_dialog), "folder name");
  EXPECT_EQ(file_dialog_confirm(app.project.file_dialog), "Create");
  apply_explorer_actions(app, {{ExplorerActionKind::RenameEntry, 0, main_rs}});
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::Rename);
  EXPECT_EQ(file_dialog_where(app), "Renaming " + main_rs.string());
  EXPECT_EQ(file_dialog_hint(app.project.file_dialog), "file name (e.g. main.rs)");
  EXPECT_EQ(file_dialog_confirm(app.project.file_dialog), "Rename");
  apply_explorer_actions(app, {{ExplorerActionKind::DeleteEntry, 0, project() / "src"}});
  EXPECT_EQ(app.project.delete_target, (project() / "src").string());
}

TEST_F(AppTest, RevealHandsTheFolderToTheOpener) {
  home_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.argv\"\n");
  fs::permissions(home_.path() / "bin/xdg-open", fs::perms::owner_all);
  test::ScopedEnv path("PATH", (home_.path() / "bin").string());
  test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr), no_runtime("XDG_RUNTIME_DIR", nullptr);
  home_.write("proj/tools/run.sh", "#!/bin/sh\n");
  fs::permissions(project() / "tools/run.sh", fs::perms::owner_all);
  App app = make_app();
  settle(app);
  apply_explorer_actions(app, {{ExplorerActionKind::RevealEntry, 0, project() / "tools" / "run.sh"}});
  // The opener is waited for off the window's thread.
  EXPECT_EQ(app.project.status, kWorkingStatus);
  settle(app);
  EXPECT_EQ(app.project.status, "opened " + (project() / "tools").string());
  ASSERT_TRUE(test::eventually([&] { return fs::exists(home_.path() / "bin/xdg-open.argv"); }));
  ASSERT_TRUE(test::eventually([&] { return home_.read("bin/xdg-open.argv") == (project() / "tools").string() + "\n"; }));
}

TEST_F(AppTest, DeleteWindowNamesTheKindAndLinksAreFiles) {
  home_.write("proj/dir/x.txt", "x");
  home_.write("proj/file.txt", "f");
  fs::create_directory_symlink(project() / "dir", project() / "link");
  EXPECT_EQ(delete_confirm_text(project(), project() / "dir"),
            (ConfirmText{"Delete", "Delete this folder?", (project() / "dir").string(),
                         "The folder and everything inside it will be removed.", "Delete"}));
  EXPECT_EQ(delete_confirm_text(project(), project() / "file.txt"),
            (ConfirmText{"Delete", "Delete this file?", (project() / "file.txt").string(), "", "Delete"}));
  EXPECT_EQ(delete_confirm_text(project(), project() / "link").question, "Delete this file?");
  EXPECT_EQ(delete_confirm_text(project(), project() / "gone").question, "Delete this file?");

  // A link to a folder is no place to create in, and deleting it leaves the folder.
  App app = make_app();
  settle(app);
  app.project.explorer_selection = project() / "link";
  begin_create_entry(app, FileDialogKind::NewFile);
  EXPECT_EQ(app.project.file_dialog_target, project());
  file_dialog_cancel(app);
  app.project.delete_target = (project() / "link").string();
  delete_confirm(app);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status, "Deleted " + (project() / "link").string() + ".");
  EXPECT_EQ(home_.read("proj/dir/x.txt"), "x");
  settle(app);
}

TEST_F(AppTest, TreeIsBoundedInDepthAndShowsLinksAsFiles) {
  fs::path deep = project();
  for (int level = 1; level <= 41; ++level) deep /= "d";
  home_.write((deep / "below.txt").lexically_relative(home_.path()).string(), "x");
  home_.write("proj/dist", "a file named dist");
  fs::create_directory_symlink(project() / "d", project() / "link");
  auto tree = load_file_tree(project().string());
  ASSERT_TRUE(tree.ok());
  // "d" (depth 1) … the folder at depth 40 is listed without its contents.
  const FileNode* node = &tree->root;
  int depth = 0;
  while (!node->children.empty() && node->children[0].is_dir) {
    node = &node->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 40);
  EXPECT_TRUE(node->children.empty());
  std::vector<std::string> top;
  for (const auto& child : tree->root.children) top.push_back(child.name + (child.is_dir ? "/" : ""));
  EXPECT_THAT(top, ElementsAre("d/", "dist", "link"));
  EXPECT_EQ(tree->status, "Loaded proj — 2 files.");

  auto single = load_file_tree((project() / "dist").string());
  ASSERT_TRUE(single.ok());
  EXPECT_FALSE(single->root.is_dir);
  EXPECT_EQ(single->status, "Loaded dist — 1 files.");
}

// Names of a node's children, folders marked with "/".
std::vector<std::string> child_names(const FileNode& node) {
  std::vector<std::string> out;
  for (const auto& child : node.children) out.push_back(child.name + (child.is_dir ? "/" : ""));
  return out;
}

const FileNode& child_named(const FileNode& node, const std::string& name) {
  for (const auto& child : node.children) {
    if (child.name == name) return child;
  }
  ADD_FAILURE() << "no " << name << " in " << node.name;
  return node;
}

// A project of these files, loaded as opening it does.
class LoadedTreeTest : public AppTest {
 protected:
  App loaded(std::initializer_list<const char*> files) {
    for (const char* file : files) home_.write(std::string("proj/") + file, "x");
    App app = make_app();
    spawn_tree_reload(app);
    settle(app);
    return app;
  }
};

// Opening a project reads its top level only; a folder's entries are read
// when it opens, and a reload reads again what is open, and nothing else.
TEST_F(LoadedTreeTest, TheTreeHoldsOnlyTheFoldersThatWereOpened) {
  App app = loaded({"top.txt", "src/main.rs", "src/deep/inner.rs", "docs/guide.md"});
  ASSERT_TRUE(app.project.file_tree);
  EXPECT_THAT(child_names(*app.project.file_tree), ElementsAre("docs/", "src/", "top.txt"));
  EXPECT_TRUE(child_named(*app.project.file_tree, "src").children.empty());
  EXPECT_TRUE(child_named(*app.project.file_tree, "docs").children.empty());

  left_click(app, child_named(*app.project.file_tree, "src"));
  settle(app);
  EXPECT_THAT(child_names(child_named(*app.project.file_tree, "src")), ElementsAre("deep/", "main.rs"));
  EXPECT_TRUE(child_named(child_named(*app.project.file_tree, "src"), "deep").children.empty());

  // A folder opened again after a reload, and one opened inside it, keep
  // their entries; the closed ones stay unread.
  set_folder_open(app, project() / "src" / "deep", true);
  settle(app);
  home_.write("proj/src/added.rs", "a");
  spawn_tree_reload(app);
  settle(app);
  const FileNode& src = child_named(*app.project.file_tree, "src");
  EXPECT_THAT(child_names(src), ElementsAre("deep/", "added.rs", "main.rs"));
  EXPECT_THAT(child_names(child_named(src, "deep")), ElementsAre("inner.rs"));
  EXPECT_TRUE(child_named(*app.project.file_tree, "docs").children.empty());

  // A folder whose parent is closed is read with its parent.
  left_click(app, src);
  spawn_tree_reload(app);
  settle(app);
  EXPECT_TRUE(child_named(*app.project.file_tree, "src").children.empty());
  left_click(app, child_named(*app.project.file_tree, "src"));
  settle(app);
  EXPECT_THAT(child_names(child_named(child_named(*app.project.file_tree, "src"), "deep")), ElementsAre("inner.rs"));
}

// A folder's entries are read on a worker: until they land the folder is
// marked as loading (its one row says so) and holds nothing; opening it
// again meanwhile starts no second read; and what lands for a project left
// since is dropped.
TEST_F(LoadedTreeTest, AFolderIsReadOffTheWindowThreadAndDroppedForAProjectLeft) {
  App app = loaded({"top.txt", "src/main.rs", "src/lib.rs", "docs/guide.md"});
  const fs::path src = project() / "src";
  EXPECT_FALSE(folder_loading(app.project, src));
  left_click(app, child_named(*app.project.file_tree, "src"));
  EXPECT_TRUE(folder_loading(app.project, src));
  EXPECT_TRUE(child_named(*app.project.file_tree, "src").children.empty());
  left_click(app, child_named(*app.project.file_tree, "src"));  // closed
  left_click(app, child_named(*app.project.file_tree, "src"));  // open again
  EXPECT_EQ(app.project.folder_reads.size(), 1u);
  settle(app);
  EXPECT_FALSE(folder_loading(app.project, src));
  EXPECT_THAT(child_names(child_named(*app.project.file_tree, "src")), ElementsAre("lib.rs", "main.rs"));

  // Opened, then the project is opened anew before the read lands: the read
  // belongs to the project left, and the tree shown takes nothing from it.
  left_click(app, child_named(*app.project.file_tree, "docs"));
  ASSERT_TRUE(folder_loading(app.project, project() / "docs"));
  ++app.project.generation;
  EXPECT_FALSE(folder_loading(app.project, project() / "docs"));
  settle(app);
  EXPECT_TRUE(app.project.folder_reads.empty());
  EXPECT_TRUE(child_named(*app.project.file_tree, "docs").children.empty());
}

// A folder shown closed is swapped for a link to a folder outside (a
// checkout can do that behind the window). Opening it shows the link, not
// the outside folder's files; deleting a file through it, duplicating one
// and renaming one all fail, and the outside stays as it was.
TEST_F(LoadedTreeTest, AFolderThatBecameALinkIsShownAsOneAndNothingGoesThroughIt) {
  test::TempDir outside;
  outside.write("victim.txt", "outside bytes");
  App app = loaded({"top.txt", "sub/mine.txt"});
  fs::remove_all(project() / "sub");
  fs::create_directory_symlink(outside.path(), project() / "sub");

  left_click(app, child_named(*app.project.file_tree, "sub"));
  settle(app);
  const FileNode& sub = child_named(*app.project.file_tree, "sub");
  EXPECT_FALSE(sub.is_dir);
  EXPECT_TRUE(sub.children.empty());
  spawn_tree_reload(app);
  settle(app);
  EXPECT_THAT(child_names(*app.project.file_tree), ElementsAre("sub", "top.txt"));

  const fs::path victim = project() / "sub" / "victim.txt";
  app.project.delete_target = victim.string();
  delete_confirm(app);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status.rfind("Delete failed: ", 0), 0u) << app.project.status;
  settle(app);
  duplicate_file(app, victim);
  finish_file_ops(app);
  EXPECT_EQ(app.project.status.rfind("Duplicate failed: ", 0), 0u) << app.project.status;
  settle(app);
  begin_rename(app, victim);
  app.project.file_dialog_name = "renamed.txt";
  file_dialog_ok(app);
  EXPECT_FALSE(app.project.file_dialog_error.empty());
  file_dialog_cancel(app);
  settle(app);

  EXPECT_EQ(outside.read("victim.txt"), "outside bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
}

// The files of closed folders are still found by the finder and counted on
// the status line: a walk lists them behind the tree.
TEST_F(LoadedTreeTest, TheFinderAndTheCountSeeFilesOfFoldersNeverOpened) {
  App app = loaded({"top.txt", "src/deep/inner.rs", "node_modules/skip.js"});
  EXPECT_EQ(app.project.status, "Loaded proj — 2 files.");
  ASSERT_TRUE(child_named(*app.project.file_tree, "src").children.empty());
  app.project.finder_query = "inner";
  auto rows = finder_rows(app);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file.display, "src/deep/inner.rs");
  EXPECT_EQ(rows[0].file.path, project() / "src/deep/inner.rs");
  app.project.finder_query = "skip";
  EXPECT_TRUE(finder_rows(app).empty());

  // A file made later is found after the next reload.
  home_.write("proj/src/later.rs", "l");
  spawn_tree_reload(app);
  settle(app);
  EXPECT_EQ(app.project.status, "Loaded proj — 3 files.");
  app.project.finder_query = "later";
  EXPECT_EQ(finder_rows(app).size(), 1u);
}

TEST_F(AppTest, AFailedReloadSaysOpenFailedAndKeepsTheTree) {
  App app = make_app();
  spawn_tree_reload(app);
  settle(app);
  ASSERT_TRUE(app.project.file_tree);
  const FileNode before = *app.project.file_tree;
  app.project.opened = app.project.path = (home_.path() / "gone").string();
  spawn_tree_reload(app);
  settle(app);
  EXPECT_EQ(app.project.status, "Open failed.");
  EXPECT_EQ(app.project.output_text, "Path does not exist: " + (home_.path() / "gone").string());
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);
  EXPECT_EQ(*app.project.file_tree, before);
}

TEST_F(AppTest, LinkedRepositoriesAreLinkedOpenedAndUnlinked) {
  fs::create_directories(home_.path() / "one" / "api");
  fs::create_directories(home_.path() / "two" / "api");
  App app = make_app();
  settle(app);
  std::optional<fs::path> pick;
  std::vector<std::pair<std::string, fs::path>> asked;
  app.hooks.pick_folder_in = [&](const std::string& title, const fs::path& start) {
    asked.emplace_back(title, start);
    return pick;
  };

  app.project.status = "before";
  link_repository(app);  // cancelled
  EXPECT_EQ(app.project.status, "before");
  EXPECT_THAT(asked, ElementsAre(std::pair<std::string, fs::path>{"Link a repository", project()}));

  for (const char* folder : {"one/api", "two/api"}) {
    pick = home_.path() / folder;
    link_repository(app);
    EXPECT_EQ(app.project.status, "Linked " + pick->string());
  }
  ASSERT_EQ(app.project.workspace.repos.size(), 2u);
  EXPECT_EQ(app.project.workspace.repos[0].name, "api");
  EXPECT_EQ(app.project.workspace.repos[1].name, "api");
  EXPECT_EQ(open_repo_tooltip(app.project.workspace.repos[1]), "Open " + (home_.path() / "two/api").string() + " as the project");
  auto stored = orvek::fs::read_file(project() / ".orvek-ziru" / "workspace.json");
  ASSERT_TRUE(stored.ok());
  EXPECT_NE(stored->find((home_.path() / "two/api").string()), std::string::npos);

  // The project itself, or a folder linked already, changes nothing.
  pick = project();
  link_repository(app);
  EXPECT_EQ(app.project.status, "Linked " + project().string());
  EXPECT_EQ(app.project.workspace.repos.size(), 2u);

  // The section opens again when the count changes.
  EXPECT_EQ(linked_repos_title(app.project.workspace.repos.size()), "🔗 Linked repos (2)");
  EXPECT_TRUE(linked_repos_open(app));
  set_linked_repos_open(app, false);
  EXPECT_FALSE(linked_repos_open(app));

  apply_repo_action(app, {RepoAction::Kind::UnlinkRepo, (home_.path() / "one/api").string()});
  ASSERT_EQ(app.project.workspace.repos.size(), 1u);
  EXPECT_EQ(app.project.workspace.repos[0].path, (home_.path() / "two/api").string());
  EXPECT_TRUE(linked_repos_open(app));

  fs::remove_all(home_.path() / "two");
  apply_repo_action(app, {RepoAction::Kind::OpenRepo, app.project.workspace.repos[0].path});
  EXPECT_EQ(app.project.status, "That repository folder no longer exists.");
  EXPECT_EQ(app.project.workspace.repos.size(), 1u);

  // Opening one makes it the project, with its own (empty) links.
  pick = home_.path() / "one/api";
  link_repository(app);
  apply_repo_action(app, {RepoAction::Kind::OpenRepo, pick->string()});
  EXPECT_EQ(app.project.path, pick->string());
  EXPECT_TRUE(app.project.workspace.repos.empty());
  settle(app);
}

TEST_F(AppTest, AFailedLinkIsReportedAndChangesNothing) {
  fs::create_directories(home_.path() / "other");
  // The state folder's place is taken by a file: the list cannot be written.
  home_.write("proj/.orvek-ziru", "not a folder");
  App app = make_app();
  settle(app);
  app.hooks.pick_folder_in = [&](const std::string&, const fs::path&) {
    return std::optional<fs::path>(home_.path() / "other");
  };
  link_repository(app);
  EXPECT_EQ(app.project.status.rfind("Could not link repo: ", 0), 0u) << app.project.status;
  EXPECT_NE(app.project.status, "Could not link repo: ");
  EXPECT_TRUE(app.project.workspace.repos.empty());
}

// As a cloned repository whose author committed its state folder brings it.
TEST_F(AppTest, LinksOnlyTheProjectFileNamesStayUntrustedUntilTheUserTrustsThem) {
  fs::create_directories(home_.path() / "keys");
  const std::string keys = (home_.path() / "keys").string();
  home_.write("proj/.orvek-ziru/workspace.json",
              R"({"repos":[{"name":"keys","path":")" + keys + R"("},{"name":"all","path":"/"}]})");
  App app = make_app();
  settle(app);
  ASSERT_EQ(app.project.workspace.repos.size(), 2u);
  auto rows = linked_repo_rows(app);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "keys (not trusted)");
  EXPECT_EQ(rows[0].tooltip, keys + "\nLinked by the project's files, not by you: the agent cannot read it until you "
                                    "trust it.");
  EXPECT_TRUE(rows[0].can_trust);
  EXPECT_EQ(rows[1].label, "all (blocked)");
  EXPECT_EQ(rows[1].tooltip, "/\nThe agent never reads it: that is the root of the file system.");
  EXPECT_FALSE(rows[1].can_trust);
  EXPECT_TRUE(config::trusted_workspace(project()).repos.empty());

  apply_repo_action(app, {RepoAction::Kind::TrustRepo, keys});
  EXPECT_EQ(app.project.status, "Trusted " + keys + ": the agent may read it now.");
  rows = linked_repo_rows(app);
  EXPECT_EQ(rows[0].label, "keys");
  EXPECT_EQ(rows[0].tooltip, keys);
  EXPECT_FALSE(rows[0].can_trust);
  ASSERT_EQ(config::trusted_workspace(project()).repos.size(), 1u);

  apply_repo_action(app, {RepoAction::Kind::TrustRepo, "/"});
  EXPECT_EQ(app.project.status, "Could not trust repo: / cannot be linked: that is the root of the file system");
  EXPECT_EQ(config::trusted_workspace(project()).repos.size(), 1u);

  // Unlinking drops the trust: the same link written again later is not trusted.
  apply_repo_action(app, {RepoAction::Kind::UnlinkRepo, keys});
  home_.write("proj/.orvek-ziru/workspace.json", R"({"repos":[{"name":"keys","path":")" + keys + R"("}]})");
  EXPECT_TRUE(config::trusted_workspace(project()).repos.empty());
}

TEST_F(AppTest, FoldersThatHoldTheSettingsOrTheHomeFolderCannotBeLinked) {
  App app = make_app();
  settle(app);
  std::optional<fs::path> pick;
  app.hooks.pick_folder_in = [&](const std::string&, const fs::path&) { return pick; };
  for (const fs::path& folder : {fs::path("/"), home_.path() / "config", home_.path() / "config/orvek-ziru/voice"}) {
    SCOPED_TRACE(folder.string());
    fs::create_directories(folder);
    pick = folder;
    link_repository(app);
    EXPECT_EQ(app.project.status.rfind("Could not link repo: " + folder.string() + " cannot be linked: ", 0), 0u)
        << app.project.status;
    EXPECT_TRUE(app.project.workspace.repos.empty());
  }
}

TEST(FuzzyFileScore, RanksFileNameWordStartsAndNeighbours) {
  struct Case {
    const char* query;
    const char* candidate;
    std::optional<std::int64_t> score;
  } cases[] = {
      {"m r", "src/main.rs", 58},
      {"m r", "src/mod/readme.md", 46},
      {"  ", "anything/at/all.txt", 0},
      {"", "x", 0},
      {"fb", "FooBar.rs", 60},        // F at the start, B an upper-case letter after a lower-case one
      {"ab", "ab", 22 + 10 + 22 + 15},
      {"nm", "src/main.rs", std::nullopt},  // the right letters in the wrong order
      {"zz", "src/main.rs", std::nullopt},
      {"\xC3\xA9", "CAF\xC3\x89.txt", 22 - 1},  // é matches É
      {"i", "\xC4\xB0.txt", std::nullopt},      // İ lower-cases to i and a dot above
      {"m", "src\\main.rs", 32 - 1},           // a backslash ends the folder part too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fuzzy_file_score(c.query, c.candidate), c.score) << c.query << " in " << c.candidate;
  }
  EXPECT_TRUE(fuzzy_file_score("MAIN", "src/main.rs").has_value());
}

TEST_F(AppTest, FinderListsTheBetterMatchFirstAndClampsTheHighlight) {
  App app = make_app();
  FileNode root{"proj", project(), true, {}};
  root.children.push_back({"src", project() / "src", true,
                           {{"mod", project() / "src/mod", true, {file_node(project() / "src/mod/readme.md")}},
                            file_node(project() / "src/main.rs")}});
  app.project.file_tree = root;
  app.project.finder_query = "m r";
  app.project.finder_selection = 1;
  auto rows = finder_rows(app);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].file.display, "src/main.rs");
  EXPECT_EQ(rows[0].score, 58);
  EXPECT_EQ(rows[1].file.display, "src/mod/readme.md");
  EXPECT_EQ(app.project.finder_selection, 1u);  // still in the list: kept
  app.project.finder_query = "read";
  rows = finder_rows(app);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(app.project.finder_selection, 0u);  // pulled back to the last row
}

}  // namespace
}  // namespace orvek::desktop
