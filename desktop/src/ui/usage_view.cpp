/*
 * Builds a scrolling page of usage figures once, with empty labels, and fills it from the state
 * each time show_state runs. The constructor never fills the labels itself, so the owner has to
 * call show_state before the page has figures to show. The view only reads the usage and
 * conversation it refers to; an export or a refresh is wrapped in a callable and handed to act_,
 * which decides how it runs. The table of models is rebuilt only when its rows differ from those
 * last shown.
 */
#include "ui/usage_view.hpp"

#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/usage_view.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

// The usage, the conversation and the actions are kept as references, so they must outlive the
// view. The widgets made here are placed once; later updates change only text, visibility and the
// grid's cells.
UsageView::UsageView(const UsageState& usage, const conversation::ConversationState& conv,
                     UsageActions& actions, std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QScrollArea(parent), usage_(usage), conversation_(conv), actions_(actions), act_(std::move(act)) {
  setObjectName("usage-screen");
  setStyleSheet(kGroupStyle);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // A cancelled dialog gives an empty string, which becomes nullopt so that the click handler can
  // stop there. As a replaceable member, it is looked up at each click, not bound to the button.
  choose_export_path = [this]() -> std::optional<std::filesystem::path> {
    const QString path = QFileDialog::getSaveFileName(this, {}, kUsageCsvName);
    if (path.isEmpty()) return std::nullopt;
    return std::filesystem::path(path.toStdString());
  };
  auto* body = new QWidget(this);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 6, 16, 8);
  col->setSpacing(0);

  auto* header = hrow();
  header->addWidget(heading_label(QString::fromUtf8(kUsageHeading), body));
  header->addStretch(1);
  export_ = new QPushButton(QString::fromUtf8("⬇ Export CSV"), body);
  export_->setObjectName("usage-export");
  connect(export_, &QPushButton::clicked, this, [this] {
    // Asked again at the click, because the button's enabled state dates from the last show_state
    // and the usage may have changed since.
    if (!can_export_usage(usage_)) return;
    // The dialog first, outside the operation: it runs its own event loop.
    std::optional<std::filesystem::path> path = choose_export_path();
    if (!path) return;
    // The callable carries its own copy of the path, so it does not depend on this handler's local
    // variable.
    act_([this, p = *path] { actions_.export_csv(p); });
  });
  auto* refresh = new QPushButton(QString::fromUtf8("⟳ Refresh"), body);
  refresh->setObjectName("usage-refresh");
  connect(refresh, &QPushButton::clicked, this, [this] { act_([this] { actions_.refresh(); }); });
  header->addWidget(export_);
  header->addWidget(refresh);
  col->addLayout(header);
  col->addWidget(weak_label(kUsageNote, body));
  col->addSpacing(8);

  auto* conversation = new QFrame(body);
  {
    QVBoxLayout* c = group_column(conversation);
    c->setSpacing(0);
    c->addWidget(strong_label("This conversation", conversation));
    c->addSpacing(2);
    conversation_tokens_ = plain_label({}, conversation);
    conversation_tokens_->setObjectName("usage-conversation-tokens");
    conversation_cost_ = plain_label({}, conversation);
    conversation_cost_->setObjectName("usage-conversation-cost");
    conversation_saving_ = plain_label({}, conversation);
    conversation_saving_->setObjectName("usage-conversation-saving");
    set_tone(conversation_saving_, kSuccess);
    c->addWidget(conversation_tokens_);
    c->addWidget(conversation_cost_);
    c->addWidget(conversation_saving_);
  }
  col->addWidget(conversation);
  col->addSpacing(10);

  auto* all_time = new QFrame(body);
  {
    QVBoxLayout* c = group_column(all_time);
    c->setSpacing(0);
    all_time_heading_ = strong_label({}, all_time);
    all_time_heading_->setObjectName("usage-all-time");
    c->addWidget(all_time_heading_);
    c->addSpacing(2);
    all_time_tokens_ = plain_label({}, all_time);
    all_time_tokens_->setObjectName("usage-all-time-tokens");
    all_time_cost_ = plain_label({}, all_time);
    all_time_cost_->setObjectName("usage-all-time-cost");
    all_time_saving_ = plain_label({}, all_time);
    all_time_saving_->setObjectName("usage-all-time-saving");
    set_tone(all_time_saving_, kSuccess);
    c->addWidget(all_time_tokens_);
    c->addWidget(all_time_cost_);
    c->addWidget(all_time_saving_);
  }
  col->addWidget(all_time);
  col->addSpacing(10);

  by_model_ = new QWidget(body);
  by_model_->setObjectName("usage-by-model");
  {
    auto* c = new QVBoxLayout(by_model_);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    c->addWidget(strong_label("By model", by_model_));
    c->addSpacing(4);
    // The grid sits in a box of its own, aligned left, so the columns keep their natural width
    // instead of spreading over the page. show_state finds this box again as the grid's parent
    // widget.
    auto* grid_box = new QWidget(by_model_);
    grid_ = new QGridLayout(grid_box);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(4);
    c->addWidget(grid_box, 0, Qt::AlignLeft);
  }
  col->addWidget(by_model_);
  nothing_ = weak_label(kNoUsageYet, body);
  nothing_->setObjectName("usage-nothing");
  col->addWidget(nothing_);
  col->addStretch(1);
  // The scroll area takes ownership of the body here, once its layout is complete.
  setWidget(body);
}

void UsageView::show_state() {
  const UsageTexts t = usage_texts(usage_, conversation_);
  export_->setEnabled(can_export_usage(usage_));
  conversation_tokens_->setText(q(t.conversation_tokens));
  conversation_cost_->setText(q(t.conversation_cost));
  // A saving is optional: without one the line is hidden, and its text is emptied so that no
  // earlier figure stays in the label.
  conversation_saving_->setVisible(t.conversation_saving.has_value());
  conversation_saving_->setText(q(t.conversation_saving.value_or("")));
  all_time_heading_->setText(q(t.all_time_heading));
  all_time_tokens_->setText(q(t.all_time_tokens));
  all_time_cost_->setText(q(t.all_time_cost));
  all_time_saving_->setVisible(t.all_time_saving.has_value());
  all_time_saving_->setText(q(t.all_time_saving.value_or("")));

  by_model_->setVisible(!t.by_model.empty());
  nothing_->setVisible(t.by_model.empty());
  // Equal rows keep their cells, which spares rebuilding the grid at each update. The visibility
  // above is set before this return, so it is right on the first call too, when both lists may be
  // empty.
  if (t.by_model == shown_rows_) return;
  shown_rows_ = t.by_model;
  // takeAt hands over the item but not its widget's deletion, so both are deleted here, the widget
  // first because it is reached through the item.
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (t.by_model.empty()) return;
  QWidget* box = grid_->parentWidget();
  const char* heads[5] = {"Model", "Requests", "Input", "Output", "Cost"};
  for (int c = 0; c < 5; ++c) grid_->addWidget(strong_label(heads[c], box), 0, c);
  for (std::size_t r = 0; r < t.by_model.size(); ++r) {
    for (int c = 0; c < 5; ++c) {
      // Row 0 of the grid holds the headings, so model r goes to grid row r + 1: the cost of the
      // first model is named usage-cell-0-4 and stands in row 1, column 4.
      auto* cell = plain_label(q(t.by_model[r][static_cast<std::size_t>(c)]), box);
      cell->setObjectName(QString("usage-cell-%1-%2").arg(r).arg(c));
      if (r % 2 == 1) {
        // The background role paints nothing unless the cell fills its own background. Odd r
        // shades the second, fourth and later even-numbered models.
        cell->setAutoFillBackground(true);
        cell->setBackgroundRole(QPalette::AlternateBase);
      }
      if (c > 0) cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid_->addWidget(cell, static_cast<int>(r) + 1, c);
    }
  }
}

}  // namespace orvek::desktop::ui
