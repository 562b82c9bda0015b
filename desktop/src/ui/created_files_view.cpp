/*
 * Shows a run's plan and the files it created, with a preview of the selected one, all read from
 * the shared conversation state. show_state() redraws the whole view, the plan first and the
 * preview last. A click on a row stores its index in the conversation and calls `changed`; the
 * preview follows at the next show_state(). Since that runs often, the file rows, the preview and
 * most style sheets are remade only when what they show has changed. Between redraws a timer
 * recolours just the marks of the pulsing steps.
 */
#include "ui/created_files_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/conversation/reply_blocks.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/conversation/composer_actions.hpp"
#include "app/chat_look.hpp"
#include "app/plan_view.hpp"
#include "ui/form_widgets.hpp"
#include "ui/reply_document.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace conv = conversation;

namespace {

// A style sheet is applied again only when it changes: the view is drawn
// anew on every event of a run.
void set_sheet(QWidget* w, const QString& sheet) {
  if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

// Gives the extension without its dot: "src/main.cpp" gives "cpp", while "Makefile" and
// ".gitignore" give an empty string. The check for empty is needed, as substr(1) on an empty
// string throws.
std::string extension_of(const std::string& path) {
  const std::filesystem::path p(path);
  std::string ext = p.extension().string();
  return ext.empty() ? std::string() : ext.substr(1);
}

}  // namespace

// show_state() at the end uses widgets made by the code above it, so new parts have to be built
// before that call. The conversation, layout and actions are held by reference and must outlive
// the view.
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
  list_->setAccessibleName("Files created");
  list_->setMaximumHeight(150);
  // Lets Qt measure one row and use its height for the others, which matters for very long lists.
  list_->setUniformItemSizes(true);
  // The selected row keeps the text colour: the light theme's selection is pale.
  list_->setStyleSheet("QListWidget::item:selected { color: palette(text); }");
  // Sent for mouse clicks only, so setCurrentRow() in show_state() does not come back here. The
  // row number serves as the file's index because the rows are made in the order of created_files.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    conversation_.selected_created_file = static_cast<std::size_t>(list_->row(item));
    if (changed) changed();
  });
  col->addWidget(list_);

  col->addWidget(build_selected_row());

  preview_ = new QTextEdit(this);
  preview_->setObjectName("created-preview");
  preview_->setAccessibleName("Preview");
  preview_->setReadOnly(true);
  preview_->setLineWrapMode(QTextEdit::NoWrap);
  col->addWidget(preview_, 1);
  col->addStretch(0);
  show_state();
}

// The plan the run follows, folded under its heading: the goal, a progress
// bar and one row per step.
QWidget* CreatedFilesView::build_plan() {
  plan_box_ = new QWidget(this);
  auto* pcol = new QVBoxLayout(plan_box_);
  pcol->setContentsMargins(0, 0, 0, 0);
  pcol->setSpacing(0);
  plan_head_ = new QToolButton(plan_box_);
  plan_head_->setObjectName("plan-heading");
  plan_head_->setCheckable(true);
  // Open at first. The slot for `toggled` is connected further down and does not run for this
  // call, so the arrow is set by hand. Whether the plan is folded is kept only in this button;
  // redraws leave it alone, so a folded plan stays folded during a run.
  plan_head_->setChecked(true);
  plan_head_->setArrowType(Qt::DownArrow);
  plan_head_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  plan_head_->setAutoRaise(true);
  plan_head_->setStyleSheet("QToolButton { border: none; font-weight: bold; }");
  plan_body_ = new QWidget(plan_box_);
  auto* body = new QVBoxLayout(plan_body_);
  body->setContentsMargins(0, 2, 0, 0);
  body->setSpacing(0);
  plan_goal_ = plain_label({}, plan_body_, "plan-goal");
  plan_goal_->setWordWrap(true);
  plan_goal_->setProperty("weak", true);
  QFont italic = plan_goal_->font();
  italic.setItalic(true);
  plan_goal_->setFont(italic);
  // The space under the goal goes with it.
  plan_goal_->setContentsMargins(0, 0, 0, 4);
  plan_progress_ = new QProgressBar(plan_body_);
  plan_progress_->setObjectName("plan-progress");
  plan_progress_->setAccessibleName("Plan progress");
  plan_progress_->setTextVisible(false);
  plan_progress_->setFixedHeight(6);
  plan_progress_->setStyleSheet(
      QString("QProgressBar { border: none; border-radius: 3px; background: palette(midlight); }"
              "QProgressBar::chunk { border-radius: 3px; background: %1; }")
          .arg(css(kAccent)));
  plan_steps_ = new QVBoxLayout;
  plan_steps_->setSpacing(2);
  body->addWidget(plan_goal_);
  body->addWidget(plan_progress_);
  body->addSpacing(6);
  body->addLayout(plan_steps_);
  pulse_timer_ = new QTimer(this);
  // About 30 steps a second, enough for a smooth change of colour.
  pulse_timer_->setInterval(33);
  connect(pulse_timer_, &QTimer::timeout, this, &CreatedFilesView::pulse);
  // Started once and not reset, so the pulse carries on in phase after the timer has been stopped
  // and started again.
  clock_.start();
  connect(plan_head_, &QToolButton::toggled, this, [this](bool open) {
    plan_head_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    plan_body_->setVisible(open);
  });
  pcol->addWidget(plan_head_);
  pcol->addWidget(plan_body_);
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
    // The index is checked again at the click, because the conversation's list may have changed
    // since the row was drawn.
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

void CreatedFilesView::show_plan() {
  const bool has_plan = conversation_.plan && !conversation_.plan->steps.empty();
  plan_box_->setVisible(has_plan);
  // These are plain pointers to labels that may be deleted further down. Emptying the list first
  // means pulse() cannot reach a deleted one.
  pulsing_marks_.clear();
  if (!has_plan) {
    pulse_timer_->stop();
    return;
  }
  const protocol::Plan& plan = *conversation_.plan;
  const PlanViewLook look = plan_view_look(plan);
  plan_head_->setText(q(conv::plan_heading(plan)));
  plan_goal_->setVisible(look.goal_shown);
  plan_goal_->setText(q(plan.goal));
  plan_progress_->setRange(0, look.steps);
  // QProgressBar ignores a value above its maximum and would keep the old one; with 5 done of 4
  // steps the bar is set to 4.
  plan_progress_->setValue(std::min(look.done, look.steps));

  // Rows are reused from one call to the next and only the difference is removed or added: going
  // from 5 steps to 3 deletes the last two. Deleting the row widget also deletes its labels and
  // takes it out of the layout.
  while (step_rows_.size() > plan.steps.size()) {
    delete step_rows_.back().row;
    step_rows_.pop_back();
  }
  while (step_rows_.size() < plan.steps.size()) {
    auto* row = new QWidget(plan_body_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* mark = plain_label({}, row, "plan-step-mark");
    auto* title = plain_label({}, row, "plan-step-title");
    title->setWordWrap(true);
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(title, 1);
    plan_steps_->addWidget(row);
    step_rows_.push_back({row, mark, title});
  }
  const ChatColours colours = ChatColours::of_theme(layout_.dark_mode);
  // Ordinary gives an empty style sheet, which leaves the label in the normal text colour.
  auto ink = [&](StepInk i) -> QString {
    switch (i) {
      case StepInk::Weak: return "color: " + colours.weak.name() + ";";
      case StepInk::Accent: return "color: " + css(kAccent) + ";";
      case StepInk::Success: return "color: " + css(kSuccess) + ";";
      case StepInk::Pulsing:
      case StepInk::Ordinary: break;
    }
    return {};
  };
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const PlanStepLook step = plan_step_look(plan.steps[i].status);
    const StepRow& row = step_rows_[i];
    row.mark->setText(q(step.mark));
    // A pulsing mark gets its colour from pulse(); setting a sheet here would blank it at each
    // redraw. Once the step stops pulsing, its sheet differs from the last pulse colour and is
    // replaced.
    if (step.mark_ink != StepInk::Pulsing) set_sheet(row.mark, ink(step.mark_ink));
    row.title->setText(q(plan.steps[i].title));
    set_sheet(row.title, ink(step.title_ink));
    // Bold and strike-out are set both ways each time, since a reused row may have had another
    // status before.
    QFont font = row.title->font();
    font.setBold(step.title_strong);
    font.setStrikeOut(step.title_struck);
    row.title->setFont(font);
    if (step.mark_ink == StepInk::Pulsing) pulsing_marks_.push_back(row.mark);
  }
  if (look.pulsing) {
    // Colours the marks at once instead of waiting for the first tick. The timer is started only
    // if it is idle: start() begins the interval anew, so events closer together than 33 ms would
    // keep it from ever firing.
    pulse();
    if (!pulse_timer_->isActive()) pulse_timer_->start();
  } else {
    pulse_timer_->stop();
  }
}

void CreatedFilesView::pulse() {
  // Nothing to colour while the plan is folded or the view is hidden. The timer keeps running, so
  // the pulse resumes within a tick of being shown.
  if (!plan_body_->isVisible()) return;
  const double t = static_cast<double>(clock_.elapsed()) / 1000.0;
  // The name is written with its alpha as #AARRGGBB, so a partly transparent colour keeps its
  // transparency in the style sheet.
  const QString colour = straight_qcolor(plan_active_mark(t)).name(QColor::HexArgb);
  for (QLabel* mark : pulsing_marks_) mark->setStyleSheet("color: " + colour + ";");
}

void CreatedFilesView::show_state() {
  const ChatColours colours = ChatColours::of_theme(layout_.dark_mode);
  show_plan();

  const auto& files = conversation_.created_files;
  heading_->setText(q(conv::created_files_heading(files.size())));
  spinner_->setVisible(conversation_.busy);
  empty_->setVisible(files.empty());
  list_->setVisible(!files.empty());
  // The view is drawn on every event of a run, and a stored conversation may
  // list tens of thousands of files: the rows are made again only when the
  // paths changed.
  const bool same = shown_files_.size() == files.size() &&
                    std::equal(files.begin(), files.end(), shown_files_.begin(),
                               [](const CreatedFile& f, const std::string& shown) { return f.path == shown; });
  // Only paths are compared, so new contents in a listed file leave the rows alone and are picked
  // up by the preview check below. clear() also drops the current row, which is set again after
  // this block.
  if (!same) {
    shown_files_.clear();
    QStringList rows;
    rows.reserve(static_cast<qsizetype>(files.size()));
    for (const CreatedFile& f : files) {
      shown_files_.push_back(f.path);
      rows << QString::fromUtf8("📄 ") + q(f.path);
    }
    list_->clear();
    list_->addItems(rows);
  }
  // An index beyond the end, left from a longer list, counts as no selection: the row with the
  // path and the preview are then hidden.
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
  preview_->setAccessibleName("Preview of " + q(file.path));
  selected_lines_->setText(q(conv::created_file_lines(file.contents)));
  // Highlighting a file again would cost time and throw the reader back to the top, so it is
  // skipped while path, contents and theme are the same. The theme counts because the colours are
  // written into the document. These shown_ values outlast a cleared selection, so choosing the
  // same unchanged file again reuses the document.
  if (file.path == shown_path_ && file.contents == shown_contents_ && layout_.dark_mode == shown_dark_) return;
  shown_path_ = file.path;
  shown_contents_ = file.contents;
  shown_dark_ = layout_.dark_mode;
  preview_->clear();
  QTextCursor cursor(preview_->document());
  insert_highlighted_code(cursor, file.contents, code_language(extension_of(file.path)), colours, 10.5f);
  // The text went in through a separate cursor; this puts the editor's own cursor, and with it the
  // view, at the first line.
  preview_->moveCursor(QTextCursor::Start);
}

}  // namespace orvek::desktop::ui
