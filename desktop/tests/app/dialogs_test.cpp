// The hosted windows' answers: New project, the name dialog and Delete.
#include <gtest/gtest.h>

#include <functional>

#include "app/dialogs.hpp"
#include "app/editor_tabs.hpp"
#include "app/explorer.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

namespace fs = std::filesystem;

// The first opening fills in the parent and clears an old error, while a later one leaves typed
// values alone. Cancel keeps the inputs too, so closing the window by mistake loses nothing.
TEST_F(AppTest, NewProjectDialogOpensWithTheProjectAsParentAndKeepsInputs) {
  App app = make_app();
  app.project.new_project_error = "old";
  open_new_project_dialog(app);
  EXPECT_TRUE(app.project.new_project_open);
  EXPECT_EQ(app.project.new_project_parent, app.project.path);
  EXPECT_TRUE(app.project.new_project_error.empty());

  app.project.new_project_parent = "/typed";
  app.project.new_project_name = "name";
  new_project_cancel(app);
  open_new_project_dialog(app);
  EXPECT_EQ(app.project.new_project_parent, "/typed");
  EXPECT_EQ(app.project.new_project_name, "name");
}

TEST_F(AppTest, NewProjectRefusalsStayInTheWindow) {
  // Writing a file inside `taken` makes it a folder with content, which the last case needs for
  // its refusal.
  home_.write("full/taken/file.txt", "x");
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"   ", "Could not create project: project name is empty"},
      {"a/b", "Could not create project: project name contains a path separator or reserved character"},
      {"a:b", "Could not create project: project name contains a path separator or reserved character"},
      {"taken", "Could not create project: " + (home_ / "full" / "taken").string() + " already exists and is not empty"},
  };
  for (const auto& c : cases) {
    App app = make_app();
    // The spaces around the parent are deliberate: the error expected for `taken` shows the path
    // without them, so the parent is trimmed before use.
    app.project.new_project_parent = " " + (home_ / "full").string() + " ";
    app.project.new_project_name = c.name;
    open_new_project_dialog(app);
    new_project_create(app);
    settle(app);
    // The create result arrives through a background job, so the error can be compared only after
    // settle.
    EXPECT_EQ(app.project.new_project_error, c.error) << c.name;
    EXPECT_TRUE(app.project.new_project_open);
    EXPECT_EQ(app.project.new_project_name, c.name);
  }
}

TEST_F(AppTest, NewProjectCreatesOpensAndReports) {
  // `empty` exists beforehand and `fresh` does not. Both must succeed, because only a folder with
  // content is refused.
  fs::create_directories(home_ / "parent" / "empty");
  for (const char* name : {"fresh", "empty"}) {
    App app = make_app();
    app.project.new_project_parent = (home_ / "parent").string();
    app.project.new_project_name = name;
    open_new_project_dialog(app);
    new_project_create(app);
    settle(app);
    const fs::path made = home_ / "parent" / name;
    EXPECT_FALSE(app.project.new_project_open) << app.project.new_project_error;
    EXPECT_TRUE(app.project.new_project_name.empty());
    // Success clears the name but keeps the parent, so the next project can go beside this one.
    EXPECT_EQ(app.project.new_project_parent, (home_ / "parent").string());
    EXPECT_EQ(app.project.path, made.string());
    EXPECT_EQ(app.project.status, "Created " + made.string() + " (git initialized).");
    EXPECT_TRUE(fs::exists(made / "README.md"));
    settle(app);
  }
}

TEST_F(AppTest, ANewProjectWaitsForTheAnswerAboutUnsavedTabs) {
  const fs::path file = home_.write("proj/a.txt", "a\n");
  App app = make_app();
  settle(app);
  open_file_in_editor(app, file);
  // Changing the buffer after the file was opened makes it differ from the text on disk, and that
  // holds back the switch of projects.
  app.editor.buffer = "unsaved\n";
  app.project.new_project_parent = home_.path().string();
  app.project.new_project_name = "next";
  new_project_create(app);
  settle(app);
  // Creating and opening are separate steps: the folder, its README and the status line are there
  // already, while the opened project and the editor's text stay as they were until the user
  // answers.
  const fs::path made = home_ / "next";
  EXPECT_TRUE(fs::exists(made / "README.md"));
  // This is an assertion because the next line dereferences the optional.
  ASSERT_TRUE(app.project.pending_project);
  EXPECT_TRUE(same_path(*app.project.pending_project, made));
  EXPECT_EQ(app.editor.buffer, "unsaved\n");
  EXPECT_EQ(app.project.opened, project().string());
  EXPECT_EQ(app.project.status, "Created " + made.string() + " (git initialized).");
}

TEST_F(AppTest, NameDialogCreatesRenamesAndKeepsTheOpenFile) {
  home_.write("proj/dir/a.txt", "alpha");
  App app = make_app();
  // The selection is a file, so the new entry goes into the folder that holds it, `proj/dir`, and
  // not below the file itself.
  app.project.explorer_selection = project() / "dir" / "a.txt";
  begin_create_entry(app, FileDialogKind::NewFile);
  EXPECT_EQ(app.project.file_dialog_target, project() / "dir");
  app.project.file_dialog_name = "b.txt";
  file_dialog_ok(app);
  // These checks come before settle, so the file must be created and opened within the call
  // itself. The settle further down lets the remaining background work finish before the next
  // step.
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::Closed);
  EXPECT_EQ(app.editor.current_file, project() / "dir" / "b.txt");
  EXPECT_EQ(app.project.status, "Done.");
  settle(app);

  // Renaming the open file keeps it open under its new name.
  begin_rename(app, project() / "dir" / "b.txt");
  // The dialog starts with the current name, so the new one has to be set after begin_rename and
  // not before.
  EXPECT_EQ(app.project.file_dialog_name, "b.txt");
  app.project.file_dialog_name = "c.txt";
  file_dialog_ok(app);
  EXPECT_EQ(app.editor.current_file, project() / "dir" / "c.txt");
  settle(app);

  // A refusal stays in the window; Cancel closes it and clears the error.
  begin_create_entry(app, FileDialogKind::NewFolder);
  // A name made of spaces alone is refused just like an empty one.
  app.project.file_dialog_name = "  ";
  file_dialog_ok(app);
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::NewFolder);
  EXPECT_FALSE(app.project.file_dialog_error.empty());
  file_dialog_cancel(app);
  EXPECT_EQ(app.project.file_dialog, FileDialogKind::Closed);
  EXPECT_TRUE(app.project.file_dialog_error.empty());
}

TEST_F(AppTest, DeletingAFolderWithTheOpenFileEmptiesTheEditor) {
  home_.write("proj/dir/a.txt", "alpha");
  home_.write("proj/other.txt", "other");
  App app = make_app();
  app.editor.current_file = project() / "dir" / "a.txt";
  // The buffer and the saved text are equal, so the open file has no unsaved edit when its folder
  // is deleted.
  app.editor.buffer = app.editor.saved_text = "alpha";

  // A file outside `dir` goes first, to show that deleting something else leaves the editor's text
  // alone.
  app.project.delete_target = (project() / "other.txt").string();
  delete_confirm(app);
  // Deletion runs as a job, so its effects can be checked only once that job's result is taken in.
  // This helper waits for file operations alone, and settle takes in the rest later.
  finish_file_ops(app);
  EXPECT_EQ(app.editor.buffer, "alpha");
  EXPECT_FALSE(fs::exists(project() / "other.txt"));
  settle(app);

  // The target is the folder, while the open file is `dir/a.txt` below it. The editor must
  // therefore be emptied for paths inside the target and not just for the target itself, and the
  // selection goes with it.
  app.project.explorer_selection = project() / "dir";
  app.project.delete_target = (project() / "dir").string();
  delete_confirm(app);
  finish_file_ops(app);
  EXPECT_FALSE(app.editor.current_file);
  EXPECT_TRUE(app.editor.buffer.empty());
  EXPECT_FALSE(app.project.explorer_selection);
  EXPECT_EQ(app.project.status, "Deleted " + (project() / "dir").string() + ".");
  EXPECT_FALSE(app.project.delete_target);
  settle(app);

  app.project.delete_target = (project() / "gone").string();
  delete_confirm(app);
  finish_file_ops(app);
  // A result of 0 from rfind with start 0 means the status begins with this prefix. The status is
  // streamed so that a failure shows the whole text.
  EXPECT_EQ(app.project.status.rfind("Delete failed: ", 0), 0u) << app.project.status;
  // A failed deletion closes the question as well; the failure is told in the status line alone.
  EXPECT_FALSE(app.project.delete_target);
}

// The explorer's questions belong to the project they were asked in: once
// another project is open they are gone, and an answer that still comes
// (a click already on its way) changes nothing in either project.
TEST_F(AppTest, TheExplorersQuestionsCloseWhenAnotherProjectOpens) {
  home_.write("proj/a.txt", "alpha");
  home_.write("other/b.txt", "beta");
  const fs::path other = home_.path() / "other";
  struct Case {
    // `ask` opens a question in the first project and `answer` confirms it after the second has
    // opened. Each name typed in `ask` is one the checks below look for on disk.
    const char* what;
    std::function<void(App&)> ask;
    std::function<void(App&)> answer;
  };
  const Case cases[] = {
      {"Delete",
       [&](App& a) { apply_explorer_actions(a, {{ExplorerActionKind::DeleteEntry, 0, project() / "a.txt"}}); },
       [](App& a) { delete_confirm(a); }},
      {"Rename",
       [&](App& a) {
         // The new name is set after the action, because opening the rename dialog puts the old
         // name in the field.
         apply_explorer_actions(a, {{ExplorerActionKind::RenameEntry, 0, project() / "a.txt"}});
         a.project.file_dialog_name = "renamed.txt";
       },
       [](App& a) { file_dialog_ok(a); }},
      {"New file",
       [&](App& a) {
         apply_explorer_actions(a, {{ExplorerActionKind::NewEntry, kNewFile, project()}});
         a.project.file_dialog_name = "made.txt";
       },
       [](App& a) { file_dialog_ok(a); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App app = make_app();
    open_project(app, project());
    settle(app);
    c.ask(app);
    // Without a question open at this point, the empty list after the switch would prove nothing.
    ASSERT_FALSE(open_dialogs(app).empty());
    open_project(app, other);
    // This is checked before settle, so the questions must close within open_project and not when
    // a later job finishes.
    EXPECT_TRUE(open_dialogs(app).empty());
    c.answer(app);
    // Settling first gives a job that the late answer might have started time to finish, so the
    // checks below would see its effect.
    settle(app);
    EXPECT_EQ(home_.read("proj/a.txt"), "alpha");
    EXPECT_FALSE(fs::exists(project() / "renamed.txt"));
    EXPECT_FALSE(fs::exists(project() / "made.txt"));
    EXPECT_TRUE(app.editor.open_tabs.empty());
    EXPECT_FALSE(app.editor.current_file);
  }
}

// The tree reload after an action says "Working…" while it runs, and its
// "Loaded …" line does not replace the action's own.
TEST_F(AppTest, AnActionsStatusLineOutlivesTheTreeReload) {
  home_.write("proj/old.txt", "x");
  App app = make_app();
  settle(app);
  spawn_tree_reload(app);
  // The status is read without settling, so the line must be set before spawn_tree_reload returns.
  EXPECT_EQ(app.project.status, "Working…");
  settle(app);
  EXPECT_EQ(app.project.status, "Loaded proj — 1 files.");

  app.project.delete_target = (project() / "old.txt").string();
  delete_confirm(app);
  // settle waits for the deletion and the tree reload together, so a reload that wrote its own
  // line would have replaced this one by now.
  settle(app);
  EXPECT_EQ(app.project.status, "Deleted " + (project() / "old.txt").string() + ".");

  begin_create_entry(app, FileDialogKind::NewFile);
  app.project.file_dialog_name = "new.txt";
  file_dialog_ok(app);
  settle(app);
  EXPECT_EQ(app.project.status, "Done.");
  ASSERT_TRUE(app.project.file_tree);
  // `old.txt` was deleted and `new.txt` created, which leaves one child. The quiet reload still
  // has to update the tree.
  EXPECT_EQ(app.project.file_tree->children.size(), 1u) << "the tree still follows";

  app.project.new_project_parent = home_.path().string();
  app.project.new_project_name = "fresh";
  new_project_create(app);
  settle(app);
  // Only the start of the line is compared here; the full text is checked in
  // NewProjectCreatesOpensAndReports.
  EXPECT_TRUE(app.project.status.starts_with("Created " + (home_.path() / "fresh").string())) << app.project.status;
}

TEST_F(AppTest, DialogsAreHostedInTheirFixedOrder) {
  App app = make_app();
  EXPECT_TRUE(open_dialogs(app).empty());
  // The permission request is set first but expected last, so the order comes from open_dialogs
  // and not from when each question came up. New video, set last of all, takes the second place.
  app.conversation.permission_request = "run_command: make";
  app.project.delete_target = "x";
  app.project.new_project_open = true;
  EXPECT_EQ(open_dialogs(app), (std::vector<Dialog>{Dialog::NewProject, Dialog::Delete, Dialog::Permission}));
  app.motion.new_video_open = true;
  EXPECT_EQ(open_dialogs(app),
            (std::vector<Dialog>{Dialog::NewProject, Dialog::NewVideo, Dialog::Delete, Dialog::Permission}));
}

TEST_F(AppTest, PermissionAnswerReachesTheRunAndClosesThePrompt) {
  App app = make_app();
  // The test keeps the receiving end and so plays the run that waits for an answer.
  auto [tx, rx] = make_channel<ApprovalAnswer>();
  app.conversation.approval_tx.emplace(std::move(tx));
  app.conversation.permission_request = "run_command: make test";
  answer_permission(app, ApprovalAnswer::AllowAll);
  auto got = rx.try_recv();
  // The state is asserted first, because the value is dereferenced on the next line.
  ASSERT_EQ(got.state, RecvState::Message);
  EXPECT_EQ(*got.value, ApprovalAnswer::AllowAll);
  EXPECT_FALSE(app.conversation.permission_request);
  EXPECT_EQ(app.conversation.run_status, "💭 Thinking…");
  // After the run has gone the answer is dropped without harm.
  { auto gone = std::move(rx); }
  // The receiver has been destroyed, so this answer reaches nobody. The prompt must close all the
  // same, or the window would keep asking for a run that has ended.
  app.conversation.permission_request = "again";
  answer_permission(app, ApprovalAnswer::Deny);
  EXPECT_FALSE(app.conversation.permission_request);
}

}  // namespace
}  // namespace orvek::desktop
