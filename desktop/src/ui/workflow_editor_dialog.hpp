#pragma once
// The workflow editor window: name, description, parameters and prompt of a
// workflow, saved into the user's workflows file.
#include "app/workflow_editor.hpp"
#include "app/workflows_state.hpp"
#include "ui/hosted_dialogs.hpp"

class QPlainTextEdit;
class QHideEvent;

namespace orvek::desktop::ui {

class WorkflowEditorDialog : public HostedDialog {
  Q_OBJECT
 public:
  // Edits `state`'s form; Save and Cancel go through `actions`.
  WorkflowEditorDialog(WorkflowsState& state, WorkflowEditorActions& actions, QWidget* parent);
  // Only while the state holds a form.
  void show_state();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  WorkflowsState& state_;
  WorkflowEditorActions& actions_;
  QLineEdit* name_;
  QLineEdit* description_;
  QLineEdit* params_;
  QPlainTextEdit* prompt_;
  QLabel* error_;
  // Closing with something typed: drop it, or go on editing.
  ConfirmDialog* discard_;
};

}  // namespace orvek::desktop::ui
