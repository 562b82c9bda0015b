/*
 * Lists the project's problems as one-line rows and turns a click on a row or on Re-check into an
 * action, run through the `act` function the owner supplies. show_state reads the project anew,
 * but rebuilds the list only when the row texts differ from those kept in shown_. Row n of the
 * list stands for problem n of the project, which is what lets open work from an index.
 */
#include "ui/problems_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/problems.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

ProblemsView::ProblemsView(const ProjectState& project, ProblemsActions& actions,
                           std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QWidget(parent), project_(project), actions_(actions), act_(std::move(act)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 4, 0, 0);
  auto* header = new QHBoxLayout;
  heading_ = plain_label({}, this);
  heading_->setObjectName("problems-heading");
  QFont f = heading_->font();
  f.setBold(true);
  heading_->setFont(f);
  checker_ = plain_label({}, this);
  checker_->setObjectName("weak");
  auto* recheck = new QPushButton(QString::fromUtf8("⚠ Re-check"), this);
  recheck->setObjectName("problems-recheck");
  connect(recheck, &QPushButton::clicked, this, [this] { act_([this] { actions_.recheck(); }); });
  header->addWidget(heading_);
  header->addWidget(checker_);
  header->addStretch(1);
  header->addWidget(recheck);
  col->addLayout(header);
  col->addWidget(rule(this));
  empty_ = plain_label(QString::fromUtf8(kNoProblems), this, "problems-empty");
  empty_->setProperty("weak", true);
  empty_->setWordWrap(true);  // a checker's complaint can be long
  col->addWidget(empty_);
  rows_ = new QListWidget(this);
  rows_->setObjectName("problems-rows");
  rows_->setFrameShape(QFrame::NoFrame);
  rows_->setCursor(Qt::PointingHandCursor);
  connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
  // The activation key, Enter on most platforms, sends itemActivated and not itemClicked, so the
  // keyboard needs this second connection.
  connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { open(rows_->row(item)); });
  col->addWidget(rows_, 1);
  // Takes up the spare height while the list is hidden, so the header and the message stay at the
  // top.
  col->addStretch(0);
}

void ProblemsView::open(int index) {
  // The index comes from the drawn list but is checked against the project as it is now: a click
  // on row 4 when only 3 problems remain does nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= project_.problems.size()) return;
  act_([this, index] { actions_.open(static_cast<std::size_t>(index)); });
}

void ProblemsView::show_state() {
  heading_->setText(q(problems_heading(project_.problems.size())));
  checker_->setText(q(checker_suffix(project_checker(project_))));
  // A check whose checker never ran says so where the list would be.
  empty_->setText(project_.problems_failure.empty() ? QString::fromUtf8(kNoProblems) : q(project_.problems_failure));
  empty_->setVisible(project_.problems.empty());
  rows_->setVisible(!project_.problems.empty());
  std::vector<std::string> rows;
  for (const auto& p : project_.problems) rows.push_back(problem_row_text(p));
  // Rebuilding would lose the selection and the scroll position, so equal rows are left alone. The
  // heading and message are set before this return because they can change while the rows do not.
  if (rows == shown_) return;
  shown_ = rows;
  rows_->clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool error = is_error(project_.problems[i]);
    // Giving the list as parent appends the item and hands over its ownership; clear() deletes it.
    auto* item = new QListWidgetItem(q(rows[i]), rows_);
    item->setForeground(error ? QColor(220, 100, 100) : QColor(220, 150, 80));
    item->setToolTip(plain_tip(QString::fromUtf8("Open ") + q(project_.problems[i].file)));
  }
}

}  // namespace orvek::desktop::ui
