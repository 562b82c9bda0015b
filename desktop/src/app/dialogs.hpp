#pragma once
// The floating windows' answers: what Create, OK, Confirm, Cancel or the
// close button of each does to the state. The windows themselves are drawn by
// the widget layer, in the order of `open_dialogs`.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "host/scaffold.hpp"

namespace orvek::desktop {

// The action bar's "✨ New project…".
void open_new_project_dialog(App& app);
// Create makes the folder and its repository as a side job; the window stays
// open until it ends, with the refusal if there is one.
void new_project_create(App& app);
void take_new_project(App& app, host::CreateProjectResult created);
void new_project_cancel(App& app);
void new_project_closed(App& app);  // the title bar's close button: keeps the error

// The explorer's name dialog (new file, new folder, rename).
void begin_create_entry(App& app, FileDialogKind kind);
void begin_rename(App& app, const std::filesystem::path& path);
void file_dialog_ok(App& app);
void file_dialog_cancel(App& app);
std::string file_dialog_title(FileDialogKind kind);

// The name dialog's first line ("In {folder}" / "Renaming {entry}"), the
// name field's hint and its confirming button.
std::string file_dialog_where(const App& app);
std::string file_dialog_hint(FileDialogKind kind);
std::string file_dialog_confirm(FileDialogKind kind);

void delete_confirm(App& app);
void delete_cancel(App& app);
// The explorer's open questions (the name dialog, Delete) close: they were
// asked about the project being left.
void close_explorer_questions(App& app);

void revert_confirm(App& app);
void revert_cancel(App& app);
void restore_confirm(App& app);
void restore_cancel(App& app);

// What a confirmation window says: its title, the question, a path in bold
// (may be empty), an orange warning line (may be empty) and its confirming
// button, beside which "Cancel" stands.
struct ConfirmText {
  std::string title, question, strong, warning, confirm;
  bool operator==(const ConfirmText&) const = default;
};
ConfirmText delete_confirm_text(const std::filesystem::path& root, const std::filesystem::path& target);
// The same, naming the unsaved tabs the delete would take with it.
ConfirmText delete_confirm_text(const App& app, const std::filesystem::path& target);
// The Diff tab's questions name, in bold, the project they change (`root`).
ConfirmText revert_confirm_text(std::string_view root = {});
// Names the user's own commits whose changes the restore undoes.
ConfirmText restore_confirm_text(std::string_view hash, const std::vector<agent::Checkpoint>& own_commits = {},
                                 std::string_view root = {});
ConfirmText keep_confirm_text(std::size_t secret_count, std::string_view root = {});

void answer_permission(App& app, ApprovalAnswer answer);

// The windows open now, in the order they are hosted (and stacked).
enum class Dialog {
  NewProject,
  NewVideo,
  NameDialog,
  Delete,
  RevertAll,
  RestoreCheckpoint,
  KeepWithSecrets,
  WorkflowEditor,
  WorkflowImport,
  WorkflowDelete,
  Permission
};
std::vector<Dialog> open_dialogs(const App& app);

}  // namespace orvek::desktop
