#include "app/dialogs.hpp"

#include <system_error>

#include "agent/checkpoints.hpp"
#include "app/editor_tabs.hpp"
#include "app/jobs.hpp"
#include "app/project.hpp"
#include "app/review.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "files/explorer.hpp"
#include "host/scaffold.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

void open_new_project_dialog(App& app) {
  if (utf8::trim(app.new_project_parent).empty()) app.new_project_parent = app.project_path;
  app.new_project_error.clear();
  app.new_project_open = true;
}

void new_project_create(App& app) {
  const bool started = start_job_in(app, JobSlot::Side,
                                    [parent = std::string(utf8::trim(app.new_project_parent)),
                                     name = app.new_project_name](const JobNote&) -> JobResult {
                                      return NewProjectResult{host::create_project(parent, name)};
                                    });
  if (!started) app.status = kStillBusy;
}

void take_new_project(App& app, NewProjectResult result) {
  auto& created = result.created;
  if (!created.ok()) {
    app.new_project_error = "Could not create project: " + created.error.message;
    return;
  }
  const auto project = *created.project;
  const std::string made = "Created " + utf8::decode_lossy(project.folder.string()) +
                           (project.git_initialized ? " (git initialized)" : "") + ".";
  app.new_project_open = false;
  app.new_project_name.clear();
  app.new_project_error.clear();
  // Unsaved tabs are asked about first, as for any other switch.
  request_open_project(app, project.folder);
  app.status = made;
}

void new_project_cancel(App& app) {
  app.new_project_open = false;
  app.new_project_error.clear();
}

void new_project_closed(App& app) { app.new_project_open = false; }

void begin_create_entry(App& app, FileDialogKind kind) {
  // A link to a folder is no folder here: nothing is created through it.
  if (app.explorer_selection && files::is_real_folder(*app.explorer_selection)) {
    app.file_dialog_target = *app.explorer_selection;
  } else if (app.explorer_selection && app.explorer_selection->has_parent_path()) {
    app.file_dialog_target = app.explorer_selection->parent_path();
  } else {
    app.file_dialog_target = trimmed_project(app);
  }
  app.file_dialog_name.clear();
  app.file_dialog_error.clear();
  app.file_dialog = kind;
}

void begin_rename(App& app, const stdfs::path& path) {
  app.file_dialog_target = path;
  app.file_dialog_name = utf8::decode_lossy(path.filename().string());
  app.file_dialog_error.clear();
  app.file_dialog = FileDialogKind::Rename;
}

std::string file_dialog_title(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::NewFile: return "New file";
    case FileDialogKind::NewFolder: return "New folder";
    default: return "Rename";
  }
}

std::string file_dialog_where(const App& app) {
  const std::string target = utf8::decode_lossy(app.file_dialog_target.string());
  return (app.file_dialog == FileDialogKind::Rename ? "Renaming " : "In ") + target;
}

std::string file_dialog_hint(FileDialogKind kind) {
  return kind == FileDialogKind::NewFolder ? "folder name" : "file name (e.g. main.rs)";
}

std::string file_dialog_confirm(FileDialogKind kind) { return kind == FileDialogKind::Rename ? "Rename" : "Create"; }

void file_dialog_ok(App& app) {
  files::FileOpResult result;
  switch (app.file_dialog) {
    case FileDialogKind::NewFile: result = files::create_file(app.file_dialog_target, app.file_dialog_name); break;
    case FileDialogKind::NewFolder: result = files::create_folder(app.file_dialog_target, app.file_dialog_name); break;
    case FileDialogKind::Rename: result = files::rename_entry(app.file_dialog_target, app.file_dialog_name); break;
    case FileDialogKind::Closed: return;
  }
  if (!result.ok()) {
    app.file_dialog_error = result.error.message;
    return;
  }
  const FileDialogKind kind = app.file_dialog;
  const stdfs::path made = *result.path;
  app.file_dialog = FileDialogKind::Closed;
  app.file_dialog_error.clear();
  spawn_tree_reload(app);
  app.explorer_selection = made;
  if (kind == FileDialogKind::Rename) editor_path_renamed(app, app.file_dialog_target, made);
  if (kind == FileDialogKind::NewFile) open_file_in_editor(app, made);
  app.status = "Done.";
}

void file_dialog_cancel(App& app) {
  app.file_dialog = FileDialogKind::Closed;
  app.file_dialog_error.clear();
}

void delete_confirm(App& app) {
  if (!app.delete_target) return;
  const stdfs::path target(*app.delete_target);
  auto removed = files::delete_entry(target);
  if (!removed.ok()) {
    app.status = "Delete failed: " + removed.error.message;
  } else {
    editor_path_deleted(app, target);
    if (app.explorer_selection && same_path(*app.explorer_selection, target)) app.explorer_selection.reset();
    spawn_tree_reload(app);
    app.status = "Deleted " + *app.delete_target + ".";
  }
  app.delete_target.reset();
}

void delete_cancel(App& app) { app.delete_target.reset(); }

void revert_confirm(App& app) {
  app.revert_confirm_open = false;
  review_revert(app);
}

void revert_cancel(App& app) { app.revert_confirm_open = false; }

void restore_confirm(App& app) {
  if (!app.restore_target) return;
  const std::string hash = *app.restore_target;
  restore_cancel(app);
  review_restore(app, hash);
}

void restore_cancel(App& app) {
  app.restore_target.reset();
  app.restore_preview.reset();
}

ConfirmText delete_confirm_text(const stdfs::path& target) {
  const bool folder = files::is_real_folder(target);
  return {"Delete", std::string("Delete this ") + (folder ? "folder" : "file") + "?", utf8::decode_lossy(target.string()),
          folder ? "The folder and everything inside it will be removed." : "", "Delete"};
}

ConfirmText delete_confirm_text(const App& app, const stdfs::path& target) {
  ConfirmText text = delete_confirm_text(target);
  if (const auto unsaved = unsaved_tabs_within(app, target); !unsaved.empty()) {
    text.warning += (text.warning.empty() ? "" : "\n") + std::string("Unsaved changes in ") +
                    unsaved_tab_list(unsaved) + " will be lost.";
  }
  return text;
}

ConfirmText revert_confirm_text() {
  return {"Revert all changes", "Discard every uncommitted change and remove new files?", "",
          "This resets the project to the last commit and cannot be undone.", "Revert"};
}

ConfirmText restore_confirm_text(std::string_view hash, const std::vector<agent::Checkpoint>& own_commits) {
  std::string warning =
      "The project's files go back to that point. What they are now, uncommitted changes and new files included, "
      "is kept as a checkpoint first, so this can be rolled back too.";
  if (!own_commits.empty()) {
    warning += "\nThis undoes the changes of " + std::to_string(own_commits.size()) +
               " commit(s) of your own (they stay in the history):";
    for (const agent::Checkpoint& commit : own_commits) warning += "\n   " + commit.hash + " " + commit.subject;
  }
  return {"Restore checkpoint", "Roll the project back to checkpoint " + std::string(hash) + "?", "",
          std::move(warning), "Restore"};
}

ConfirmText keep_confirm_text(std::size_t secret_count) {
  return {"Keep changes", "Commit these changes with " + std::to_string(secret_count) + " possible secret(s) in them?",
          "", "Once committed, the secrets stay in the project's history.", "Commit anyway"};
}

void answer_permission(App& app, ApprovalAnswer answer) {
  if (app.approval_tx) app.approval_tx->send(answer);
  app.permission_request.reset();
  app.run_status = "💭 Thinking…";
  // The pump stopped at the question; what the run queued behind it is
  // taken in now rather than at the run's next message.
  if (app.hooks.wake) app.hooks.wake();
}

std::vector<Dialog> open_dialogs(const App& app) {
  std::vector<Dialog> out;
  if (app.new_project_open) out.push_back(Dialog::NewProject);
  if (app.new_video_open) out.push_back(Dialog::NewVideo);
  if (app.file_dialog != FileDialogKind::Closed) out.push_back(Dialog::NameDialog);
  if (app.delete_target) out.push_back(Dialog::Delete);
  if (app.revert_confirm_open) out.push_back(Dialog::RevertAll);
  if (app.restore_target) out.push_back(Dialog::RestoreCheckpoint);
  if (app.keep_confirm_open) out.push_back(Dialog::KeepWithSecrets);
  if (app.workflow_editor) out.push_back(Dialog::WorkflowEditor);
  if (app.workflow_import) out.push_back(Dialog::WorkflowImport);
  if (app.workflow_delete_target) out.push_back(Dialog::WorkflowDelete);
  if (app.permission_request) out.push_back(Dialog::Permission);
  return out;
}

}  // namespace orvek::desktop
