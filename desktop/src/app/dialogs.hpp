#pragma once
// The floating windows' answers: what Create, OK, Confirm, Cancel or the
// close button of each does to the state. The windows themselves are drawn by
// the widget layer, in the order of `open_dialogs`.
#include <string>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

// The action bar's "✨ New project…".
void open_new_project_dialog(App& app);
void new_project_create(App& app);
void new_project_cancel(App& app);
void new_project_closed(App& app);  // the title bar's close button: keeps the error

// The explorer's name dialog (new file, new folder, rename).
void begin_create_entry(App& app, FileDialogKind kind);
void begin_rename(App& app, const std::filesystem::path& path);
void file_dialog_ok(App& app);
void file_dialog_cancel(App& app);
std::string file_dialog_title(FileDialogKind kind);

void delete_confirm(App& app);
void delete_cancel(App& app);

void revert_confirm(App& app);
void revert_cancel(App& app);
void restore_confirm(App& app);
void restore_cancel(App& app);

void answer_permission(App& app, ApprovalAnswer answer);

// The windows open now, in the order they are hosted (and stacked).
enum class Dialog { NewProject, NewVideo, NameDialog, Delete, RevertAll, RestoreCheckpoint, WorkflowEditor, WorkflowImport,
                    Permission };
std::vector<Dialog> open_dialogs(const App& app);

}  // namespace orvek::desktop
