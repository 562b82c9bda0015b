/*
 * Shows a welcome page with a few texts, three clickable task cards and two buttons, and turns
 * whichever the user picks into one WelcomeChoice. A card only reports its index through a signal;
 * the view makes the choice from it, and choose hands it to act_ to be applied. The constructor
 * lays out empty labels, and show_state fills both texts and cards from the project, so it has to
 * run before the page has anything to read.
 */
#include "ui/welcome_view.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/welcome.hpp"
#include "ui/flow_layout.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

// The index is fixed for the card's life and is what activated sends, while the task shown can
// change with each show_task.
StarterCard::StarterCard(int index, QWidget* parent) : QFrame(parent), index_(index) {
  setObjectName("card");
  // Focus by Tab as well as by click, without which keyPressEvent would not be reached from the
  // keyboard.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setMaximumWidth(700);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 16, 18, 16);
  row->setSpacing(6);
  icon_ = plain_label({}, this);
  QFont big = icon_->font();
  big.setPixelSize(24);
  icon_->setFont(big);
  row->addWidget(icon_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  auto* head = new QHBoxLayout;
  title_ = plain_label({}, this);
  QFont tf = title_->font();
  tf.setPixelSize(15);
  tf.setBold(true);
  title_->setFont(tf);
  estimate_ = plain_label({}, this, "weak");
  QFont small = estimate_->font();
  // Scaled from the label's own size, unlike the fixed pixel sizes above. This needs a font sized
  // in points, as pointSizeF gives -1 for one sized in pixels.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  estimate_->setFont(small);
  head->addWidget(title_);
  head->addStretch(1);
  head->addWidget(estimate_);
  column->addLayout(head);
  description_ = plain_label({}, this, "weak");
  description_->setWordWrap(true);
  column->addWidget(description_);
  row->addLayout(column, 1);
  // The labels let the mouse through, so a click on a text arrives at the card itself, with its
  // position in the card's coordinates.
  for (auto* child : {icon_, title_, estimate_, description_}) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StarterCard::show_task(const StarterTask& task) {
  icon_->setText(QString::fromUtf8(task.icon));
  title_->setText(QString::fromUtf8(task.title));
  estimate_->setText(QString::fromUtf8(task.estimate));
  description_->setText(QString::fromUtf8(task.description));
  // The card is a plain frame without text of its own, so assistive technology gets the title as
  // its name.
  setAccessibleName(QString::fromUtf8(task.title));
}

// Acts on release, and only inside the card: the release still arrives here after a drag off the
// card, and the rect test then lets the user back out.
void StarterCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit activated(index_);
}

void StarterCard::keyPressEvent(QKeyEvent* event) {
  // Return is the main key and Enter the one on the keypad. Other keys go to the base class, which
  // leaves them for the parent widgets.
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit activated(index_);
    return;
  }
  QFrame::keyPressEvent(event);
}

WelcomeView::WelcomeView(const ProjectState& project, WelcomeActions& actions,
                         std::function<void(const std::function<void()>&)> act, QWidget* parent)
    : QScrollArea(parent), project_(project), actions_(actions), act_(std::move(act)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // The cards wrap their text to the width there is; only height scrolls.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget(this);
  auto* outer = new QHBoxLayout(page);
  auto* column_widget = new QWidget(page);
  column_widget->setMaximumWidth(760);
  // The column gets 100 of 102 parts of the width until it reaches its maximum of 760; the two
  // stretches then share the rest evenly. With 1160 to divide, about 200 stays free on each side.
  outer->addStretch(1);
  outer->addWidget(column_widget, 100);
  outer->addStretch(1);
  auto* col = new QVBoxLayout(column_widget);
  col->setSpacing(0);
  col->addSpacing(26);
  add_texts(column_widget, col);
  col->addSpacing(22);
  for (int i = 0; i < 3; ++i) {
    cards_[i] = new StarterCard(i, column_widget);
    connect(cards_[i], &StarterCard::activated, this,
            [this](int index) { choose(WelcomeChoice{false, false, static_cast<std::size_t>(index)}); });
    col->addWidget(cards_[i]);
    col->addSpacing(10);
  }
  col->addSpacing(14);
  col->addWidget(build_buttons(column_widget));
  col->addSpacing(10);
  auto* footer = plain_label(QString::fromUtf8(kWelcomeFooter), column_widget, "weak");
  footer->setAlignment(Qt::AlignHCenter);
  footer->setWordWrap(true);
  QFont ff = footer->font();
  ff.setPointSizeF(ff.pointSizeF() * 0.85);
  footer->setFont(ff);
  col->addWidget(footer);
  col->addSpacing(30);
  col->addStretch(1);
  // Set before the page's minimum size is read below, so that the cards' 220 counts towards the
  // view's own minimum width.
  for (auto* card : cards_) card->setMinimumWidth(220);
  setWidget(page);
  // Only height scrolls: the view is never narrower than its cards.
  setMinimumWidth(page->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width());
}

// The heading, the title and the text above the cards.
void WelcomeView::add_texts(QWidget* column_widget, QVBoxLayout* col) {
  heading_ = plain_label({}, column_widget, "accent");
  QFont hf = heading_->font();
  hf.setPointSizeF(hf.pointSizeF() * 0.85);
  hf.setBold(true);
  heading_->setFont(hf);
  title_ = plain_label({}, column_widget);
  QFont tf = title_->font();
  tf.setPointSizeF(tf.pointSizeF() * 1.6);
  tf.setBold(true);
  title_->setFont(tf);
  body_ = plain_label({}, column_widget, "weak");
  body_->setWordWrap(true);
  // All three wrap, since a line too wide for the view could not be scrolled to sideways.
  for (auto* l : {heading_, title_, body_}) {
    l->setAlignment(Qt::AlignHCenter);
    l->setWordWrap(true);
  }
  col->addWidget(heading_);
  col->addSpacing(6);
  col->addWidget(title_);
  col->addSpacing(6);
  col->addWidget(body_);
}

// Open a project… and Skip, centred, wrapping in a narrow view.
QWidget* WelcomeView::build_buttons(QWidget* column_widget) {
  auto* button_row = new QWidget(column_widget);
  auto* buttons = new FlowLayout(button_row, 6, 6);
  auto* open = new QPushButton(QString::fromUtf8("📂 Open a project…"), button_row);
  open->setObjectName("welcome-open");
  auto* skip_button = new QPushButton("Skip", button_row);
  skip_button->setObjectName("welcome-skip");
  // Neither button names a card, so the index stays nullopt; the first flag marks opening a
  // project, the second skipping.
  connect(open, &QPushButton::clicked, this, [this] { choose(WelcomeChoice{true, false, std::nullopt}); });
  connect(skip_button, &QPushButton::clicked, this, [this] { choose(WelcomeChoice{false, true, std::nullopt}); });
  buttons->addStretch();
  buttons->addWidget(open);
  buttons->addWidget(skip_button);
  buttons->addStretch();
  return button_row;
}

// Every card and button ends here. The choice is captured by value because the callers pass
// temporaries, which are gone once this returns.
void WelcomeView::choose(const WelcomeChoice& choice) {
  act_([this, choice] { actions_.apply(choice); });
}

void WelcomeView::show_state() {
  const auto texts = welcome_texts(project_);
  heading_->setText(QString::fromUtf8(texts.heading));
  title_->setText(QString::fromUtf8(texts.title));
  body_->setText(QString::fromUtf8(texts.body));
  // The project decides which group of tasks is shown. It is indexed from 0 to 2, so a group must
  // hold at least three tasks, and a card's index is the task's place in it.
  const auto& group = shown_starters(project_);
  for (int i = 0; i < 3; ++i) cards_[i]->show_task(group[static_cast<std::size_t>(i)]);
}

}  // namespace orvek::desktop::ui
