#include "app/dialogs.hpp"

#include <system_error>

#include "agent/checkpoints.hpp"
#include "app/editor_tabs.hpp"
#include "app/project.hpp"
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
  const std::string parent(utf8::trim(app.new_project_parent));
  auto created = host::create_project(parent, app.new_project_name);
  if (!created.ok()) {
    app.new_project_error = "Could not create project: " + created.error.message;
    return;
  }
  const auto project = *created.project;
  app.new_project_open = false;
  app.new_project_name.clear();
  app.new_project_error.clear();
  open_project(app, project.folder);
  app.status = "Created " + utf8::decode_lossy(project.folder.string()) +
               (project.git_initialized ? " (git initialized)" : "") + ".";
}

void new_project_cancel(App& app) {
  app.new_project_open = false;
  app.new_project_error.clear();
}

void new_project_closed(App& app) { app.new_project_open = false; }

void begin_create_entry(App& app, FileDialogKind kind) {
  std::error_code ec;
  if (app.explorer_selection && stdfs::is_directory(*app.explorer_selection, ec)) {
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
  std::error_code ec;
  const auto st = stdfs::symlink_status(target, ec);
  if (!ec) {
    if (stdfs::is_directory(st)) {
      stdfs::remove_all(target, ec);
    } else if (!stdfs::remove(target, ec) && !ec) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
  }
  if (ec) {
    app.status = "Delete failed: " + ec.message();
  } else {
    editor_path_deleted(app, target);
    if (app.explorer_selection && same_path(*app.explorer_selection, target)) app.explorer_selection.reset();
    app.status = "Deleted " + *app.delete_target + ".";
    spawn_tree_reload(app);
  }
  app.delete_target.reset();
}

void delete_cancel(App& app) { app.delete_target.reset(); }

void revert_confirm(App& app) {
  auto result = agent::discard_uncommitted(trimmed_project(app));
  app.review_message = result.ok() ? *result : "Revert failed: " + result.error();
  app.revert_confirm_open = false;
  app.diff_cache.reset();
  reload_clean_tabs(app);
  spawn_tree_reload(app);
}

void revert_cancel(App& app) { app.revert_confirm_open = false; }

void restore_confirm(App& app) {
  if (!app.restore_target) return;
  auto result = agent::restore_checkpoint(trimmed_project(app), *app.restore_target);
  app.review_message = result.ok() ? *result : "Restore failed: " + result.error();
  app.restore_target.reset();
  app.diff_cache.reset();
  reload_clean_tabs(app);
  spawn_tree_reload(app);
}

void restore_cancel(App& app) { app.restore_target.reset(); }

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
  if (app.workflow_editor) out.push_back(Dialog::WorkflowEditor);
  if (app.permission_request) out.push_back(Dialog::Permission);
  return out;
}

}  // namespace orvek::desktop
