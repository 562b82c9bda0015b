#include "ui/workflow_editor_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/workflow_editor.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

namespace {

void set_text_kept(QLineEdit* edit, const std::string& text) {
  if (edit->text() != q(text)) edit->setText(q(text));
}

}  // namespace

WorkflowEditorDialog::WorkflowEditorDialog(App& app, QWidget* parent)
    : HostedDialog("New workflow", parent), app_(app) {
  auto* col = new QVBoxLayout(this);
  auto field = [&](const char* label, const char* object) {
    col->addWidget(plain_label(QString::fromUtf8(label), this));
    auto* edit = new QLineEdit(this);
    edit->setObjectName(object);
    col->addWidget(edit);
    return edit;
  };
  name_ = field("Name", "workflow-name");
  col->addSpacing(4);
  description_ = field("Description", "workflow-description");
  col->addSpacing(4);
  params_ = field("Parameters (comma-separated, referenced as {name} in the prompt)", "workflow-params");
  col->addSpacing(4);
  col->addWidget(plain_label(QString::fromUtf8("Prompt — the instruction the agent runs"), this));
  prompt_ = new QPlainTextEdit(this);
  prompt_->setObjectName("workflow-prompt");
  prompt_->setMinimumHeight(prompt_->fontMetrics().lineSpacing() * 8 + 12);
  col->addWidget(prompt_, 1);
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

  auto bind = [this](QLineEdit* edit, std::string WorkflowForm::*member) {
    connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& t) {
      if (app_.workflow_editor) (*app_.workflow_editor).*member = t.toStdString();
    });
  };
  bind(name_, &WorkflowForm::name);
  bind(description_, &WorkflowForm::description);
  bind(params_, &WorkflowForm::params_text);
  connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
    if (app_.workflow_editor) app_.workflow_editor->prompt = prompt_->toPlainText().toStdString();
  });
  connect(save, &QPushButton::clicked, this, [this] { answer([this] { workflow_editor_save(app_); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { answer([this] { workflow_editor_close(app_); }); });
  on_close = [this] { workflow_editor_close(app_); };
  setSizeGripEnabled(true);
  setMinimumSize(96, 32);
  resize(520, 420);
}

void WorkflowEditorDialog::show_state() {
  if (!app_.workflow_editor) return;
  const WorkflowForm& form = *app_.workflow_editor;
  const QString title = q(workflow_editor_title(form));
  setWindowTitle(title);
  setObjectName(title);
  set_text_kept(name_, form.name);
  set_text_kept(description_, form.description);
  set_text_kept(params_, form.params_text);
  if (prompt_->toPlainText() != q(form.prompt)) prompt_->setPlainText(q(form.prompt));
  error_->setText(q(form.error));
  error_->setVisible(!form.error.empty());
}

}  // namespace orvek::desktop::ui
