/*
 * Keeps a set of dialogs in step with the application state. The constructor builds every dialog
 * once, and show_state then shows, refreshes or hides most of them from one flag or optional each
 * in App. Answers travel the other way: a button calls a function that changes App, and the after
 * callback brings the state back to the screen. The two dialogs about closing the window are only
 * built here and handed out through accessors.
 */
#include "ui/window_dialogs.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/dialogs.hpp"
#include "app/editor_prompts.hpp"
#include "app/review.hpp"
#include "ui/form_widgets.hpp"
#include "ui/hosted_dialogs.hpp"
#include "ui/new_video_dialog.hpp"
#include "ui/workflow_editor_dialog.hpp"

namespace orvek::desktop::ui {

WindowDialogs::WindowDialogs(App& app, QWidget* window, std::function<void()> after)
    : QObject(window),
      app_(app),
      window_(window),
      after_(std::move(after)),
      new_video_actions_(app),
      workflow_editor_actions_(app) {
  // Dialogs are children of the main window, not of this object. The pointers the loop below
  // dereferences are null until their dialog is made, so build_questions() has to come before it.
  new_project_ = new NewProjectDialog(app_, window_);
  new_video_ = new NewVideoDialog(app_.motion, new_video_actions_, window_);
  new_video_->after = after_;
  workflow_editor_ = new WorkflowEditorDialog(app_.workflows, workflow_editor_actions_, window_);
  workflow_editor_->after = after_;
  name_dialog_ = new NameDialog(app_, window_);
  build_questions();
  permission_ = new PermissionDialog(app_, window_);
  finder_ = new FinderDialog(app_, window_);
  for (QDialog* d : std::initializer_list<QDialog*>{new_project_, name_dialog_, delete_dialog_, revert_dialog_,
                                                    restore_dialog_, keep_dialog_, disk_dialog_, permission_}) {
    // The cast is not checked at run time, so only classes derived from HostedDialog may join this
    // list.
    static_cast<HostedDialog*>(d)->after = after_;
  }
  finder_->after = after_;
}

void WindowDialogs::build_questions() {
  delete_dialog_ = new ConfirmDialog("Delete", window_);
  delete_dialog_->on_confirm = [this] { delete_confirm(app_); };
  // Closing the window and pressing Cancel share one handler, here and in the questions below, so
  // shutting a question never counts as a yes.
  delete_dialog_->on_cancel = delete_dialog_->on_close = [this] { delete_cancel(app_); };
  revert_dialog_ = new ConfirmDialog("Revert all changes", window_);
  revert_dialog_->set_text(revert_confirm_text());
  revert_dialog_->on_confirm = [this] { revert_confirm(app_); };
  revert_dialog_->on_cancel = revert_dialog_->on_close = [this] { revert_cancel(app_); };
  restore_dialog_ = new ConfirmDialog("Restore checkpoint", window_);
  restore_dialog_->on_confirm = [this] { restore_confirm(app_); };
  restore_dialog_->on_cancel = restore_dialog_->on_close = [this] { restore_cancel(app_); };
  keep_dialog_ = new ConfirmDialog("Keep changes", window_);
  keep_dialog_->on_confirm = [this] { keep_confirm(app_); };
  keep_dialog_->on_cancel = keep_dialog_->on_close = [this] { keep_cancel(app_); };
  // show_state never touches these two, and they are not in the constructor's loop, so they get
  // their after callback here.
  close_dialog_ = new CloseDialog(window_);
  close_dialog_->after = after_;
  close_choice_ = new CloseChoiceDialog(window_);
  close_choice_->after = after_;
  disk_dialog_ = new ConfirmDialog("Changed on disk", window_);
  disk_dialog_->on_confirm = [this] { disk_change_overwrite(app_); };
  disk_dialog_->on_other = [this] { disk_change_reload(app_); };
  disk_dialog_->on_cancel = disk_dialog_->on_close = [this] { disk_change_cancel(app_); };
}

// Fills before showing, so an old text is never seen. fill runs only while open is true, which is
// what lets the callers' lambdas dereference optionals without a check of their own. It runs again
// on each pass while the dialog stays open.
void WindowDialogs::host(QDialog* dialog, bool open, const std::function<void()>& fill) {
  if (open) {
    fill();
    // The permission prompt opens while the user may be typing elsewhere:
    // it never takes the keyboard (see PermissionDialog).
    show_centred(*dialog, *window_, dialog != permission_);
  } else if (dialog->isVisible()) {
    // hide() sends no close event, unlike close().
    dialog->hide();
  }
}

void WindowDialogs::show_state() {
  host(new_project_, app_.project.new_project_open, [this] { new_project_->show_state(); });
  host(new_video_, app_.motion.new_video_open, [this] { new_video_->show_state(); });
  host(name_dialog_, app_.project.file_dialog != FileDialogKind::Closed, [this] { name_dialog_->show_state(); });
  host(delete_dialog_, app_.project.delete_target.has_value(), [this] {
    delete_dialog_->set_text(delete_confirm_text(app_, std::filesystem::path(*app_.project.delete_target)));
  });
  host(revert_dialog_, app_.review.revert_confirm_open,
       [this] { revert_dialog_->set_text(revert_confirm_text(review_question_root(app_))); });
  // The preview can be absent while a target is set; the question is then worded with an empty
  // list of checkpoints.
  host(restore_dialog_, app_.review.restore_target.has_value(), [this] {
    restore_dialog_->set_text(restore_confirm_text(
        *app_.review.restore_target,
        app_.review.restore_preview ? app_.review.restore_preview->own_commits : std::vector<agent::Checkpoint>{},
        review_question_root(app_)));
  });
  // Without a cached diff the count of secrets is 0; with a cache holding two, it is 2.
  host(keep_dialog_, app_.review.keep_confirm_open, [this] {
    keep_dialog_->set_text(keep_confirm_text(app_.review.diff_cache ? app_.review.diff_cache->secrets.size() : 0,
                                             review_question_root(app_)));
  });
  show_workflow_editor();
  host(disk_dialog_, app_.editor.disk_conflict.has_value(), [this] {
    const ChoiceText question = disk_change_question(app_);
    disk_dialog_->set_text(question.text);
    disk_dialog_->set_other(q(question.other));
  });
  host(permission_, app_.conversation.permission_request.has_value(), [this] { permission_->show_state(); });
  show_finder();
}

// Activates the editor only on the pass that opens it. Later passes just raise it, so a refresh
// does not pull the keyboard back.
void WindowDialogs::show_workflow_editor() {
  if (app_.workflows.form) {
    workflow_editor_->show_state();
    if (!workflow_editor_->isVisible()) {
      workflow_editor_->show();
      workflow_editor_->activateWindow();
    }
    workflow_editor_->raise();
  } else if (workflow_editor_->isVisible()) {
    workflow_editor_->hide();
  }
}

void WindowDialogs::show_finder() {
  if (app_.project.finder_open) {
    finder_->show_state();
    if (!finder_->isVisible()) {
      finder_->show();
      // Placed after show(), when width() is the size really given. A window at left 100, top 50
      // and 1000 wide has its centre at x 599, so a finder 600 wide goes to 299, 130.
      const QRect g = window_->geometry();
      finder_->move(g.center().x() - finder_->width() / 2, g.top() + 80);
    }
    finder_->raise();
    finder_->activateWindow();
    if (auto* query = finder_->findChild<QLineEdit*>("finder-query")) query->setFocus();
  } else if (finder_->isVisible()) {
    finder_->hide();
  }
}

// Delivers the key straight to the field whatever has the focus. The event is copied because
// sendEvent needs one it may modify; delivery is synchronous, so a copy on the stack lives long
// enough.
bool WindowDialogs::type_into_finder(const QKeyEvent& key) {
  // The flag can be set before show_state has put the finder up, hence both tests.
  if (!app_.project.finder_open || !finder_->isVisible()) return false;
  auto* query = finder_->findChild<QLineEdit*>("finder-query");
  if (!query) return false;
  QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(), key.count());
  QApplication::sendEvent(query, &copy);
  return true;
}

}  // namespace orvek::desktop::ui
