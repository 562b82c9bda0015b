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

ProblemsView::ProblemsView(QWidget* parent) : QWidget(parent) {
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
  connect(recheck, &QPushButton::clicked, this, &ProblemsView::recheck);
  header->addWidget(heading_);
  header->addWidget(checker_);
  header->addStretch(1);
  header->addWidget(recheck);
  col->addLayout(header);
  col->addWidget(rule(this));
  empty_ = plain_label(QString::fromUtf8(kNoProblems), this);
  empty_->setObjectName("weak");
  col->addWidget(empty_);
  rows_ = new QListWidget(this);
  rows_->setObjectName("problems-rows");
  rows_->setFrameShape(QFrame::NoFrame);
  rows_->setCursor(Qt::PointingHandCursor);
  connect(rows_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit open(rows_->row(item)); });
  connect(rows_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { emit open(rows_->row(item)); });
  col->addWidget(rows_, 1);
  col->addStretch(0);
}

void ProblemsView::show_state(const App& app) {
  heading_->setText(q(problems_heading(app.project.problems.size())));
  checker_->setText(q(checker_suffix(project_checker(app))));
  empty_->setVisible(app.project.problems.empty());
  rows_->setVisible(!app.project.problems.empty());
  std::vector<std::string> rows;
  for (const auto& p : app.project.problems) rows.push_back(problem_row_text(p));
  if (rows == shown_) return;
  shown_ = rows;
  rows_->clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool error = is_error(app.project.problems[i]);
    auto* item = new QListWidgetItem(q(rows[i]), rows_);
    item->setForeground(error ? QColor(220, 100, 100) : QColor(220, 150, 80));
    item->setToolTip(plain_tip(QString::fromUtf8("Open ") + q(app.project.problems[i].file)));
  }
}

}  // namespace orvek::desktop::ui
