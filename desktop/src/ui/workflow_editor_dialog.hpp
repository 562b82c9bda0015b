#pragma once
// The workflow editor window: name, description, parameters and prompt of a
// workflow, saved into the user's workflows file.
#include "app/workflow_editor.hpp"
#include "app/workflows_state.hpp"
#include "ui/hosted_dialogs.hpp"

class QPlainTextEdit;

namespace orvek::desktop::ui {

class WorkflowEditorDialog : public HostedDialog {
  Q_OBJECT
 public:
  // Edits `state`'s form; Save and Cancel go through `actions`.
  WorkflowEditorDialog(WorkflowsState& state, WorkflowEditorActions& actions, QWidget* parent);
  // Only while the state holds a form.
  void show_state();

 private:
  WorkflowsState& state_;
  WorkflowEditorActions& actions_;
  QLineEdit* name_;
  QLineEdit* description_;
  QLineEdit* params_;
  QPlainTextEdit* prompt_;
  QLabel* error_;
};

}  // namespace orvek::desktop::ui
