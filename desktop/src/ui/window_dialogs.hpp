#pragma once
// The windows hosted over the main window: each opens while the state asks
// its question or holds its form, and closes when the state no longer does.
#include <QObject>
#include <functional>

#include "app/app.hpp"
#include "app/new_video.hpp"
#include "app/workflow_editor.hpp"

class QDialog;
class QKeyEvent;
class QWidget;

namespace orvek::desktop::ui {

class CloseChoiceDialog;
class CloseDialog;
class ConfirmDialog;
class FinderDialog;
class NameDialog;
class NewProjectDialog;
class NewVideoDialog;
class PermissionDialog;
class WorkflowEditorDialog;

class WindowDialogs : public QObject {
  Q_OBJECT
 public:
  // `window` holds them and centres them; `after` shows the state after each answer.
  WindowDialogs(App& app, QWidget* window, std::function<void()> after);

  // Opens and closes each as the state says.
  void show_state();
  // The question closing the window asks; the window answers it itself.
  CloseDialog* close_dialog() const { return close_dialog_; }
  // The close's questions about a run in flight and saves that failed.
  CloseChoiceDialog* close_choice() const { return close_choice_; }
  // Hands a key meant for the window to the open finder's field, as if it
  // had been typed there; false when the finder is not shown.
  bool type_into_finder(const QKeyEvent& key);

 private:
  void build_questions();
  void host(QDialog* dialog, bool open, const std::function<void()>& fill);
  void show_workflow_editor();
  void show_finder();

  App& app_;
  QWidget* window_;
  std::function<void()> after_;
  AppNewVideoActions new_video_actions_;
  AppWorkflowEditorActions workflow_editor_actions_;
  NewProjectDialog* new_project_ = nullptr;
  NewVideoDialog* new_video_ = nullptr;
  WorkflowEditorDialog* workflow_editor_ = nullptr;
  NameDialog* name_dialog_ = nullptr;
  ConfirmDialog* delete_dialog_ = nullptr;
  ConfirmDialog* revert_dialog_ = nullptr;
  ConfirmDialog* restore_dialog_ = nullptr;
  ConfirmDialog* keep_dialog_ = nullptr;
  CloseDialog* close_dialog_ = nullptr;
  CloseChoiceDialog* close_choice_ = nullptr;
  ConfirmDialog* disk_dialog_ = nullptr;
  PermissionDialog* permission_ = nullptr;
  FinderDialog* finder_ = nullptr;
};

}  // namespace orvek::desktop::ui
