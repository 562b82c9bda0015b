#pragma once
// The workflow editor window: name, description, parameters and prompt of a
// workflow, saved into the user's workflows file.
#include "ui/hosted_dialogs.hpp"

class QPlainTextEdit;

namespace orvek::desktop::ui {

class WorkflowEditorDialog : public HostedDialog {
  Q_OBJECT
 public:
  WorkflowEditorDialog(App& app, QWidget* parent);
  // Only while the state holds a form.
  void show_state();

 private:
  App& app_;
  QLineEdit* name_;
  QLineEdit* description_;
  QLineEdit* params_;
  QPlainTextEdit* prompt_;
  QLabel* error_;
};

}  // namespace orvek::desktop::ui
