/*
 * Turns the answers given in the floating windows into changes of App state. Opening a window sets
 * a flag, a kind or an optional in that state, closing it clears the same field, and open_dialogs
 * reads those fields to tell which windows stand. Quick file operations run at once, while
 * creating a project and deleting go to jobs that copy what they need and hand back a step that is
 * then applied to App. Closing functions also wipe the question's data, so a confirming function
 * must use or copy that data before it closes.
 */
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

// A parent folder typed earlier is kept; one that is empty or only spaces becomes the current
// project's path. An error left from the last attempt is cleared, so the window opens without it.
void open_new_project_dialog(App& app) {
  if (utf8::trim(app.project.new_project_parent).empty()) app.project.new_project_parent = app.project.path;
  app.project.new_project_error.clear();
  app.project.new_project_open = true;
}

void new_project_create(App& app) {
  // The window and what was typed in it stay as they are when a side job is already running, so
  // Create can be pressed again later.
  if (job_busy(app, JobKind::Side)) {
    app.project.status = kStillBusy;
    return;
  }
  // Parent and name are copied into the job here, so later typing in the window does not change
  // what is created and the job itself reads nothing from App.
  start_job(app, JobKind::Side,
            [parent = std::string(utf8::trim(app.project.new_project_parent)),
             name = app.project.new_project_name](const JobContext&) -> ApplyStep {
              // The lambda is mutable because the result is moved out of it, which a const call
              // operator would not allow.
              return [created = host::create_project(parent, name)](App& a) mutable { take_new_project(a, std::move(created)); };
            });
}

void take_new_project(App& app, host::CreateProjectResult created) {
  // On a refusal the window stays open with the typed name, so it can be corrected and tried
  // again.
  if (!created.ok()) {
    app.project.new_project_error = "Could not create project: " + created.error.message;
    return;
  }
  const auto project = *created.project;
  // For a folder /work/demo with a repository this reads "Created /work/demo (git initialized).";
  // without one the part in brackets is left out.
  const std::string made = "Created " + utf8::decode_lossy(project.folder.string()) +
                           (project.git_initialized ? " (git initialized)" : "") + ".";
  app.project.new_project_open = false;
  app.project.new_project_name.clear();
  app.project.new_project_error.clear();
  // Unsaved tabs are asked about first, as for any other switch.
  request_open_project(app, project.folder);
  // Set after the switch is requested, so this message replaces any status that request wrote.
  app.project.status = made;
}

void new_project_cancel(App& app) {
  app.project.new_project_open = false;
  app.project.new_project_error.clear();
}

// The error that stays behind is not seen again: open_new_project_dialog clears it before the
// window is next shown.
void new_project_closed(App& app) { app.project.new_project_open = false; }

// The new entry goes into the selected folder, else beside the selected entry, else into the
// project's root. With src/main.rs selected the target is src.
void begin_create_entry(App& app, FileDialogKind kind) {
  // A link to a folder is no folder here: nothing is created through it.
  if (app.project.explorer_selection && files::is_real_folder(trimmed_project(app), *app.project.explorer_selection)) {
    app.project.file_dialog_target = *app.project.explorer_selection;
  } else if (app.project.explorer_selection && app.project.explorer_selection->has_parent_path()) {
    app.project.file_dialog_target = app.project.explorer_selection->parent_path();
  } else {
    app.project.file_dialog_target = trimmed_project(app);
  }
  app.project.file_dialog_name.clear();
  app.project.file_dialog_error.clear();
  // Any kind other than Closed is what open_dialogs counts as an open name dialog.
  app.project.file_dialog = kind;
}

void begin_rename(App& app, const stdfs::path& path) {
  // For a rename the target is the entry itself, while for a new file or folder it is the folder
  // that will hold it. file_dialog_ok relies on this difference.
  app.project.file_dialog_target = path;
  app.project.file_dialog_name = utf8::decode_lossy(path.filename().string());
  app.project.file_dialog_error.clear();
  app.project.file_dialog = FileDialogKind::Rename;
}

std::string file_dialog_title(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::NewFile: return "New file";
    case FileDialogKind::NewFolder: return "New folder";
    default: return "Rename";
  }
}

std::string file_dialog_where(const App& app) {
  const std::string target = utf8::decode_lossy(app.project.file_dialog_target.string());
  return (app.project.file_dialog == FileDialogKind::Rename ? "Renaming " : "In ") + target;
}

std::string file_dialog_hint(FileDialogKind kind) {
  return kind == FileDialogKind::NewFolder ? "folder name" : "file name (e.g. main.rs)";
}

std::string file_dialog_confirm(FileDialogKind kind) { return kind == FileDialogKind::Rename ? "Rename" : "Create"; }

// Runs the operation the dialog's kind stands for. A refusal keeps the dialog open with its
// message and the typed name; on success the dialog closes, and the tree, the selection and the
// tabs follow the new path.
void file_dialog_ok(App& app) {
  const stdfs::path root = trimmed_project(app);
  files::FileOpResult result;
  switch (app.project.file_dialog) {
    case FileDialogKind::NewFile: result = files::create_file(root, app.project.file_dialog_target, app.project.file_dialog_name); break;
    case FileDialogKind::NewFolder: result = files::create_folder(root, app.project.file_dialog_target, app.project.file_dialog_name); break;
    case FileDialogKind::Rename: result = files::rename_entry(root, app.project.file_dialog_target, app.project.file_dialog_name); break;
    case FileDialogKind::Closed: return;
  }
  if (!result.ok()) {
    app.project.file_dialog_error = result.error.message;
    return;
  }
  // Kept before the dialog closes, since closing overwrites the kind that the steps below still
  // choose by.
  const FileDialogKind kind = app.project.file_dialog;
  const stdfs::path made = *result.path;
  app.project.file_dialog = FileDialogKind::Closed;
  app.project.file_dialog_error.clear();
  spawn_tree_reload(app);
  app.project.explorer_selection = made;
  // Closing the dialog leaves file_dialog_target alone, so it still holds the old path here, and
  // `made` is the new one.
  if (kind == FileDialogKind::Rename) editor_path_renamed(app, app.project.file_dialog_target, made);
  if (kind == FileDialogKind::NewFile) open_file_in_editor(app, made);
  app.project.status = "Done.";
}

void file_dialog_cancel(App& app) {
  app.project.file_dialog = FileDialogKind::Closed;
  app.project.file_dialog_error.clear();
}

void delete_confirm(App& app) {
  if (!app.project.delete_target) return;
  const std::string shown = std::move(*app.project.delete_target);
  // Emptying the target closes the question at once, before the job starts, and a second confirm
  // then finds nothing to delete.
  app.project.delete_target.reset();
  app.project.status = "Deleting " + shown + "…";
  // A folder of thousands of files takes a while: removed off the window's
  // thread, the tabs and the tree follow when it is done.
  start_job(app, JobKind::FileOp, [root = stdfs::path(trimmed_project(app)), shown](const JobContext&) -> ApplyStep {
    const stdfs::path target(shown);
    auto removed = files::delete_entry(root, target);
    if (!removed.ok()) {
      // A failed delete changes only the status: tabs, selection and tree are left as they were.
      return [message = removed.error.message](App& a) { a.project.status = "Delete failed: " + message; };
    }
    return [shown, target](App& a) {
      editor_path_deleted(a, target);
      // The selection may have moved while the job ran, so it is dropped only if it is still the
      // deleted entry.
      if (a.project.explorer_selection && same_path(*a.project.explorer_selection, target)) a.project.explorer_selection.reset();
      spawn_tree_reload(a);
      a.project.status = "Deleted " + shown + ".";
    };
  });
}

void delete_cancel(App& app) { app.project.delete_target.reset(); }

// Cancelling the name dialog leaves its name and target in place, so both are emptied here too;
// otherwise a path of the project being left would remain.
void close_explorer_questions(App& app) {
  file_dialog_cancel(app);
  app.project.file_dialog_name.clear();
  app.project.file_dialog_target.clear();
  delete_cancel(app);
}

void revert_confirm(App& app) {
  if (!app.review.revert_confirm_open) return;
  review_revert(app);
  // Comes after the revert because it empties question_root along with closing the window.
  revert_cancel(app);
}

void revert_cancel(App& app) {
  app.review.revert_confirm_open = false;
  app.review.question_root.clear();
}

void restore_confirm(App& app) {
  if (!app.review.restore_target) return;
  // A copy, so the hash stays valid through the call even if restore_target is reset meanwhile.
  const std::string hash = *app.review.restore_target;
  review_restore(app, hash);
  restore_cancel(app);
}

void restore_cancel(App& app) {
  app.review.restore_target.reset();
  app.review.restore_preview.reset();
  app.review.question_root.clear();
}

ConfirmText delete_confirm_text(const stdfs::path& root, const stdfs::path& target) {
  // A link to a folder does not count as a real folder, so it is called a file and gets no warning
  // about contents.
  const bool folder = files::is_real_folder(root, target);
  return {"Delete", std::string("Delete this ") + (folder ? "folder" : "file") + "?", utf8::decode_lossy(target.string()),
          folder ? "The folder and everything inside it will be removed." : "", "Delete"};
}

ConfirmText delete_confirm_text(const App& app, const stdfs::path& target) {
  ConfirmText text = delete_confirm_text(trimmed_project(app), target);
  if (const auto unsaved = unsaved_tabs_within(app, target); !unsaved.empty()) {
    // A folder's text already has a warning, so this one starts on a new line; a file's is empty
    // and takes it without a leading break.
    text.warning += (text.warning.empty() ? "" : "\n") + std::string("Unsaved changes in ") +
                    unsaved_tab_list(unsaved) + " will be lost.";
  }
  return text;
}

ConfirmText revert_confirm_text(std::string_view root) {
  return {"Revert all changes", "Discard every uncommitted change and remove new files?", std::string(root),
          "This resets the project to the last commit and cannot be undone.", "Revert"};
}

ConfirmText restore_confirm_text(std::string_view hash, const std::vector<agent::Checkpoint>& own_commits,
                                 std::string_view root) {
  std::string warning =
      "The project's files go back to that point. What they are now, uncommitted changes and new files included, "
      "is kept as a checkpoint first, so this can be rolled back too.";
  if (!own_commits.empty()) {
    // With two commits the warning gains a line saying "2 commit(s)", then one indented line for
    // each with its hash and subject.
    warning += "\nThis undoes the changes of " + std::to_string(own_commits.size()) +
               " commit(s) of your own (they stay in the history):";
    for (const agent::Checkpoint& commit : own_commits) warning += "\n   " + commit.hash + " " + commit.subject;
  }
  return {"Restore checkpoint", "Roll the project back to checkpoint " + std::string(hash) + "?", std::string(root),
          std::move(warning), "Restore"};
}

ConfirmText keep_confirm_text(std::size_t secret_count, std::string_view root) {
  return {"Keep changes", "Commit these changes with " + std::to_string(secret_count) + " possible secret(s) in them?",
          std::string(root), "Once committed, the secrets stay in the project's history.", "Commit anyway"};
}

void answer_permission(App& app, ApprovalAnswer answer) {
  // With no channel to answer on, the request is still closed and the status still moves on.
  if (app.conversation.approval_tx) app.conversation.approval_tx->send(answer);
  app.conversation.permission_request.reset();
  app.conversation.run_status = "💭 Thinking…";
  // The pump stopped at the question; what the run queued behind it is
  // taken in now rather than at the run's next message.
  if (app.hooks.wake) app.hooks.wake();
}

// The order of these checks is the order of the Dialog enum and of the stacking, with Permission
// last. A new window needs its place in both.
std::vector<Dialog> open_dialogs(const App& app) {
  std::vector<Dialog> out;
  if (app.project.new_project_open) out.push_back(Dialog::NewProject);
  if (app.motion.new_video_open) out.push_back(Dialog::NewVideo);
  if (app.project.file_dialog != FileDialogKind::Closed) out.push_back(Dialog::NameDialog);
  if (app.project.delete_target) out.push_back(Dialog::Delete);
  if (app.review.revert_confirm_open) out.push_back(Dialog::RevertAll);
  if (app.review.restore_target) out.push_back(Dialog::RestoreCheckpoint);
  if (app.review.keep_confirm_open) out.push_back(Dialog::KeepWithSecrets);
  if (app.workflows.form) out.push_back(Dialog::WorkflowEditor);
  if (app.workflows.pending_import) out.push_back(Dialog::WorkflowImport);
  if (app.workflows.delete_target) out.push_back(Dialog::WorkflowDelete);
  if (app.conversation.permission_request) out.push_back(Dialog::Permission);
  return out;
}

}  // namespace orvek::desktop
