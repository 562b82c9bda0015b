/*
 * A window that edits the workflow form held in the shared state. Each edit is written into the
 * form at once, and show_state copies the form back into the fields, so the state is the one true
 * copy. Saving, cancelling and closing are left to the actions. A nested question about dropping
 * changes follows a flag in the form. While the state holds no form, edits go nowhere and
 * show_state does nothing.
 */
#include "ui/workflow_editor_dialog.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/workflow_editor.hpp"
#include "ui/form_widgets.hpp"
#include "ui/hosted_dialogs.hpp"

namespace orvek::desktop::ui {

WorkflowEditorDialog::WorkflowEditorDialog(WorkflowsState& state, WorkflowEditorActions& actions, QWidget* parent)
    : HostedDialog("New workflow", parent), state_(state), actions_(actions) {
  auto* col = new QVBoxLayout(this);
  // Each label names its field for assistive technology.
  auto labelled = [&](const char* label, const char* name, QWidget* edit) {
    auto* l = plain_label(QString::fromUtf8(label), this);
    l->setBuddy(edit);
    edit->setAccessibleName(name);
    col->addWidget(l);
    col->addWidget(edit);
  };
  auto field = [&](const char* label, const char* name, const char* object) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(object);
    labelled(label, name, edit);
    return edit;
  };
  // Widgets are created in the order they appear, which is also the order Tab walks through them.
  name_ = field("Name", "Name", "workflow-name");
  col->addSpacing(4);
  description_ = field("Description", "Description", "workflow-description");
  col->addSpacing(4);
  params_ = field("Parameters (comma-separated, referenced as {name} in the prompt)", "Parameters", "workflow-params");
  col->addSpacing(4);
  prompt_ = new QPlainTextEdit(this);
  prompt_->setObjectName("workflow-prompt");
  // Otherwise Tab would type a tab character and the keyboard could not leave the prompt that way.
  prompt_->setTabChangesFocus(true);
  // Room for about eight lines: with a line spacing of 16 the minimum is 8 * 16 + 12 = 140 pixels.
  prompt_->setMinimumHeight(prompt_->fontMetrics().lineSpacing() * 8 + 12);
  labelled("Prompt — the instruction the agent runs", "Prompt", prompt_);
  // Works only once the prompt is in the layout, so it follows labelled().
  col->setStretchFactor(prompt_, 1);
  error_ = plain_label({}, this);
  error_->setObjectName("error");
  error_->setWordWrap(true);
  col->addWidget(error_);
  col->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton(QString::fromUtf8("💾 Save"), this);
  save->setObjectName("workflow-save");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("workflow-cancel");
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  col->addLayout(buttons);

  // The member pointer lets one lambda serve the three single-line fields. The form is looked up
  // at each edit, as it may be gone or replaced since the binding.
  auto bind = [this](QLineEdit* edit, std::string WorkflowForm::*member) {
    follow_text(edit, [this, member](const QString& t) {
      if (state_.form) (*state_.form).*member = t.toStdString();
    });
  };
  bind(name_, &WorkflowForm::name);
  bind(description_, &WorkflowForm::description);
  bind(params_, &WorkflowForm::params_text);
  connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
    if (state_.form) state_.form->prompt = prompt_->toPlainText().toStdString();
  });
  connect(save, &QPushButton::clicked, this, [this] { answer([this] { actions_.save(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { answer([this] { actions_.close(); }); });
  // Closing the window takes the same path as Cancel.
  on_close = [this] { actions_.close(); };
  discard_ = new ConfirmDialog("Discard workflow changes", this);
  discard_->on_confirm = [this] { actions_.discard(); };
  discard_->on_cancel = discard_->on_close = [this] { actions_.keep(); };
  // Reads after when called instead of copying it now: the owner sets it only once this
  // constructor has returned.
  discard_->after = [this] {
    if (after) after();
  };
  setSizeGripEnabled(true);
  setMinimumSize(96, 32);
  resize(520, 420);
}

void WorkflowEditorDialog::show_state() {
  if (!state_.form) return;
  const WorkflowForm& form = *state_.form;
  const QString title = q(workflow_editor_title(form));
  setWindowTitle(title);
  setObjectName(title);
  set_text(name_, form.name);
  set_text(description_, form.description);
  set_text(params_, form.params_text);
  // setPlainText moves the cursor to the start and drops the undo history, so it runs only when
  // the text differs. The blocker keeps textChanged from writing the same text back into the form.
  if (prompt_->toPlainText() != q(form.prompt)) {
    QSignalBlocker quiet(prompt_);
    prompt_->setPlainText(q(form.prompt));
  }
  error_->setText(q(form.error));
  error_->setVisible(!form.error.empty());
  if (!form.discard_question) {
    if (discard_->isVisible()) discard_->hide();
    return;
  }
  discard_->set_text(workflow_discard_text(form));
  show_centred(*discard_, *this);
}

// Needed because show_state returns early once the form is gone and so cannot take the question
// down itself.
void WorkflowEditorDialog::hideEvent(QHideEvent* event) {
  // The question goes with the form it asks about.
  discard_->hide();
  HostedDialog::hideEvent(event);
}

}  // namespace orvek::desktop::ui
