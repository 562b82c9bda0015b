#include "ui/created_files_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/conversation/reply_blocks.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/conversation/composer_actions.hpp"
#include "app/chat_look.hpp"
#include "ui/form_widgets.hpp"
#include "ui/reply_document.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace conv = conversation;

namespace {

std::string extension_of(const std::string& path) {
  const std::filesystem::path p(path);
  std::string ext = p.extension().string();
  return ext.empty() ? std::string() : ext.substr(1);
}

}  // namespace

CreatedFilesView::CreatedFilesView(conversation::ConversationState& conversation, const LayoutState& layout,
                                   CreatedFilesActions& actions, QWidget* parent)
    : QWidget(parent), conversation_(conversation), layout_(layout), actions_(actions) {
  setObjectName("created-files");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(10, 8, 10, 8);
  col->setSpacing(4);

  col->addWidget(build_plan());

  auto* head = new QHBoxLayout;
  heading_ = plain_label({}, this);
  heading_->setObjectName("created-heading");
  heading_->setStyleSheet("font-weight: bold;");
  spinner_ = plain_label(QString::fromUtf8("⏳"), this);
  head->addWidget(heading_);
  head->addWidget(spinner_);
  head->addStretch(1);
  col->addLayout(head);
  col->addWidget(rule(this));

  empty_ = plain_label(q(conv::kCreatedFilesEmpty), this);
  empty_->setObjectName("weak");
  empty_->setWordWrap(true);
  col->addWidget(empty_);

  list_ = new QListWidget(this);
  list_->setObjectName("created-list");
  list_->setMaximumHeight(150);
  // The selected row keeps the text colour: the light theme's selection is pale.
  list_->setStyleSheet("QListWidget::item:selected { color: palette(text); }");
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    conversation_.selected_created_file = static_cast<std::size_t>(list_->row(item));
    if (changed) changed();
  });
  col->addWidget(list_);

  col->addWidget(build_selected_row());

  preview_ = new QTextEdit(this);
  preview_->setObjectName("created-preview");
  preview_->setReadOnly(true);
  preview_->setLineWrapMode(QTextEdit::NoWrap);
  col->addWidget(preview_, 1);
  col->addStretch(0);
  show_state();
}

// The plan the run follows, folded under its heading.
QWidget* CreatedFilesView::build_plan() {
  plan_box_ = new QWidget(this);
  auto* pcol = new QVBoxLayout(plan_box_);
  pcol->setContentsMargins(0, 0, 0, 0);
  plan_head_ = new QToolButton(plan_box_);
  plan_head_->setObjectName("plan-heading");
  plan_head_->setCheckable(true);
  plan_head_->setChecked(true);
  plan_head_->setArrowType(Qt::DownArrow);
  plan_head_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  plan_head_->setAutoRaise(true);
  plan_head_->setStyleSheet("QToolButton { border: none; font-weight: bold; }");
  plan_steps_ = plain_label({}, plan_box_);
  plan_steps_->setObjectName("plan-steps");
  plan_steps_->setWordWrap(true);
  plan_steps_->setTextFormat(Qt::RichText);
  connect(plan_head_, &QToolButton::toggled, this, [this](bool open) {
    plan_head_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    plan_steps_->setVisible(open);
  });
  pcol->addWidget(plan_head_);
  pcol->addWidget(plan_steps_);
  pcol->addSpacing(6);
  pcol->addWidget(rule(plan_box_));
  return plan_box_;
}

// The selected file's path, its line count and Open in editor.
QWidget* CreatedFilesView::build_selected_row() {
  selected_row_ = new QWidget(this);
  auto* srow = new QHBoxLayout(selected_row_);
  srow->setContentsMargins(0, 4, 0, 0);
  selected_path_ = plain_label({}, selected_row_);
  selected_path_->setObjectName("created-path");
  selected_path_->setStyleSheet("font-weight: bold;");
  selected_lines_ = plain_label({}, selected_row_);
  selected_lines_->setObjectName("weak");
  open_ = new QPushButton("Open in editor", selected_row_);
  open_->setObjectName("open-in-editor");
  connect(open_, &QPushButton::clicked, this, [this] {
    if (!conversation_.selected_created_file || *conversation_.selected_created_file >= conversation_.created_files.size()) return;
    actions_.open_in_editor(*conversation_.selected_created_file);
    if (changed) changed();
  });
  srow->addWidget(selected_path_);
  srow->addWidget(selected_lines_);
  srow->addStretch(1);
  srow->addWidget(open_);
  return selected_row_;
}

void CreatedFilesView::show_state() {
  const ChatColours colours = ChatColours::of_theme(layout_.dark_mode);
  const bool has_plan = conversation_.plan && !conversation_.plan->steps.empty();
  plan_box_->setVisible(has_plan);
  if (has_plan) {
    plan_head_->setText(q(conv::plan_heading(*conversation_.plan)));
    QStringList rows;
    for (const protocol::PlanStep& step : conversation_.plan->steps) {
      QString colour = colours.text.name();
      if (step.status == protocol::PlanStatus::Done) colour = qcolor(kSuccess).name();
      if (step.status == protocol::PlanStatus::Active) colour = qcolor(kAccent).name();
      rows << QString("<span style=\"color:%1\">%2 %3</span>")
                  .arg(colour, q(conv::plan_step_mark(step.status)), q(step.title).toHtmlEscaped());
    }
    plan_steps_->setText(rows.join("<br>"));
  }

  const auto& files = conversation_.created_files;
  heading_->setText(q(conv::created_files_heading(files.size())));
  spinner_->setVisible(conversation_.busy);
  empty_->setVisible(files.empty());
  list_->setVisible(!files.empty());
  if (list_->count() != static_cast<int>(files.size())) {
    list_->clear();
    for (const CreatedFile& f : files) list_->addItem(QString::fromUtf8("📄 ") + q(f.path));
  } else {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setText(QString::fromUtf8("📄 ") + q(files[i].path));
  }
  const bool selected = conversation_.selected_created_file && *conversation_.selected_created_file < files.size();
  if (selected) {
    list_->setCurrentRow(static_cast<int>(*conversation_.selected_created_file));
  } else {
    list_->clearSelection();
  }
  selected_row_->setVisible(selected);
  preview_->setVisible(selected);
  if (!selected) return;
  const CreatedFile& file = files[*conversation_.selected_created_file];
  selected_path_->setText(q(file.path));
  selected_lines_->setText(q(conv::created_file_lines(file.contents)));
  if (file.path == shown_path_ && file.contents == shown_contents_ && layout_.dark_mode == shown_dark_) return;
  shown_path_ = file.path;
  shown_contents_ = file.contents;
  shown_dark_ = layout_.dark_mode;
  preview_->clear();
  QTextCursor cursor(preview_->document());
  insert_highlighted_code(cursor, file.contents, code_language(extension_of(file.path)), colours, 10.5f);
  preview_->moveCursor(QTextCursor::Start);
}

}  // namespace orvek::desktop::ui
