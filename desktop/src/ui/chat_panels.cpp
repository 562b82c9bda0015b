/*
 * Arranges the transcript with its neighbours in splitters and keeps the user's chosen sizes apart
 * from what the window has room for. ChatScreen remembers the wanted side widths and works out the
 * actual ones again at each resize, so a panel squeezed in a narrow window gets its width back in
 * a wide one. ChatSidePanel stacks the transcript over a scrolling composer, which grows with its
 * content until a drag stores a height in the layout. In both, show_state passes a refresh down to
 * the children, and set_changed hands them the callback.
 */
#include "ui/chat_panels.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/conversation/composer_texts.hpp"
#include "app/project.hpp"
#include "app/theme.hpp"
#include "ui/composer_box.hpp"
#include "ui/created_files_view.hpp"
#include "ui/form_widgets.hpp"
#include "ui/transcript_view.hpp"

namespace orvek::desktop::ui {

namespace conv = conversation;

// The panes are added in the order left, transcript, right, and the rest of the class finds the
// sides by index 0 and 2. right is placed only when files is false. The sizes list must get one
// entry per pane, in the same order.
ChatScreen::ChatScreen(conversation::ConversationState& conversation, const LayoutState& layout,
                       TranscriptActions& transcript, CreatedFilesActions& files_actions, QWidget* parent, QWidget* left,
                       bool files, int files_width, QWidget* right)
    : QSplitter(Qt::Horizontal, parent) {
  setObjectName("chat-screen");
  QList<int> sizes;
  if (left) {
    left->setParent(this);
    left->setMinimumWidth(96);
    addWidget(left);
    sizes << 260;
  }
  transcript_ = new TranscriptView(conversation, layout, transcript, this);
  // The transcript takes what the window gains or loses, but keeps room for
  // a reply's buttons when the window is at its smallest.
  transcript_->setMinimumWidth(240);
  addWidget(transcript_);
  setStretchFactor(indexOf(transcript_), 1);
  sizes << 700;
  if (files) {
    files_ = new CreatedFilesView(conversation, layout, files_actions, this);
    files_->setMinimumWidth(96);
    addWidget(files_);
    setStretchFactor(indexOf(files_), 0);
    sizes << files_width;
  } else if (right) {
    right->setParent(this);
    right->setMinimumWidth(96);
    addWidget(right);
    setStretchFactor(indexOf(right), 0);
    sizes << files_width;
  }
  setSizes(sizes);
  // Only a screen with three panes remembers side widths; with fewer, the splitter's own stretch
  // factors decide.
  if (count() == 3) set_side_widths(sizes[0], sizes[2]);
  // setSizes does not emit splitterMoved, so a squeeze made by place_sides never replaces the
  // wanted widths; a drag records both sides as they then stand.
  connect(this, &QSplitter::splitterMoved, this, [this](int, int) {
    if (count() != 3) return;
    left_wanted_ = this->sizes().at(0);
    right_wanted_ = this->sizes().at(2);
    if (left_dragged_) left_dragged_(left_wanted_);
  });
}

// An unchanged width returns early, and left_dragged_ is not called here, so screens that pass a
// width on to each other do not echo it back.
void ChatScreen::follow_left_width(int left) {
  if (count() != 3 || left <= 0 || left == left_wanted_) return;
  set_side_widths(left, right_wanted_);
}

void ChatScreen::set_side_widths(int left, int right) {
  left_wanted_ = left;
  right_wanted_ = right;
  place_sides();
}

void ChatScreen::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  place_sides();
}

// Fits the wanted widths into the room there is, without changing them. The total is the sum of
// the panes, which leaves out the handles: 260, 700 and 440 give 1400. Before the splitter has
// been laid out the sum can be zero, and nothing is done.
void ChatScreen::place_sides() {
  if (count() != 3 || width() <= 0) return;
  const QList<int> now = sizes();
  const int total = now[0] + now[1] + now[2];
  if (total <= 0) return;
  ZiruSplitLimits limits;
  // The limits come from the panes' own minimum widths, so they agree with what the splitter
  // itself enforces.
  limits.explorer_min = widget(0)->minimumWidth();
  limits.center_min = transcript_->minimumWidth();
  limits.chat_min = widget(2)->minimumWidth();
  const ZiruSplit split = ziru_split(total, left_wanted_, right_wanted_, limits);
  if (split.explorer != now[0] || split.chat != now[2]) setSizes({split.explorer, split.center, split.chat});
}

void ChatScreen::show_state() {
  transcript_->show_state();
  if (files_) files_->show_state();
}

// Replaces the earlier callback in each child; files_ is null on a screen without the
// created-files panel.
void ChatScreen::set_changed(const std::function<void()>& changed) {
  transcript_->changed = changed;
  if (files_) files_->changed = changed;
}

ChatSidePanel::ChatSidePanel(conversation::ConversationState& conversation, LayoutState& layout,
                             TranscriptActions& transcript, ComposerActions& composer, LayoutActions& layout_actions,
                             QWidget* parent)
    : QWidget(parent), layout_(layout), layout_actions_(layout_actions) {
  setObjectName("chat-side-panel");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 4, 0, 0);
  col->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(10, 0, 6, 0);
  auto* title = plain_label("Chat", this);
  title->setStyleSheet("font-weight: bold;");
  subtitle_ = plain_label("same conversation as the Chat tab", this);
  subtitle_->setObjectName("weak");
  auto* hide = new QToolButton(this);
  hide->setObjectName("hide-chat");
  hide->setText(QString::fromUtf8("×"));
  hide->setToolTip("Hide (Ctrl+J)");
  hide->setAccessibleName("Hide the chat");
  hide->setAutoRaise(true);
  // The layout is changed and stored before changed_ runs, so whoever it tells already finds the
  // panel marked as hidden. changed_ is empty until set_changed is called.
  connect(hide, &QToolButton::clicked, this, [this] {
    layout_.chat_beside_editor = false;
    layout_actions_.save_layout();
    if (changed_) changed_();
  });
  head->setSpacing(8);
  head->addWidget(title);
  head->addWidget(subtitle_);
  head->addStretch(1);
  head->addWidget(hide);
  col->addLayout(head);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet("color: palette(mid);");
  col->addSpacing(6);
  col->addWidget(line);

  split_ = new QSplitter(Qt::Vertical, this);
  transcript_ = new TranscriptView(conversation, layout, transcript, split_);
  auto* scroll = new QScrollArea(split_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  composer_ = new ComposerBox(conversation, layout, composer, scroll);
  composer_->text_box()->setObjectName("composer-side");
  scroll->setWidget(composer_);
  composer_->installEventFilter(this);
  // These bounds hold for a drag of the handle too; a composer taller than the area scrolls inside
  // it.
  scroll->setMinimumHeight(static_cast<int>(conv::kComposeMinHeight));
  scroll->setMaximumHeight(static_cast<int>(conv::kComposeMaxHeight));
  split_->addWidget(transcript_);
  split_->addWidget(scroll);
  split_->setStretchFactor(0, 1);
  split_->setChildrenCollapsible(false);
  // Storing a height above zero also ends the automatic growth in fit_composer.
  connect(split_, &QSplitter::splitterMoved, this, [this](int, int) {
    layout_.compose_height = static_cast<float>(split_->sizes().at(1));
    layout_actions_.save_layout();
  });
  col->addWidget(split_, 1);
}

// At a width of 280 the subtitle is hidden, at 281 it shows.
void ChatSidePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // "Chat" and the × always; the subtitle only with room to spare.
  subtitle_->setVisible(event->size().width() - 60 > 220);
  // The stored height is applied once, at the first resize with a real height; later resizes leave
  // the split to the splitter. With 600 for the split and 150 for the composer, the transcript
  // gets 450.
  if (!sized_ && event->size().height() > 0) {
    sized_ = true;
    const int composer = static_cast<int>(conv::compose_height(layout_.compose_height));
    split_->setSizes({std::max(100, split_->height() - composer), composer});
  }
  fit_composer();
}

bool ChatSidePanel::eventFilter(QObject* watched, QEvent* event) {
  // The composer's layout has just been worked out again (a card shown, a
  // line added, at any time, not only with a resize of the window): the
  // area follows what it now wants.
  if (watched == composer_ && event->type() == QEvent::LayoutRequest) fit_composer();
  return QWidget::eventFilter(watched, event);
}

void ChatSidePanel::fit_composer() {
  // Until the user drags its edge, the area grows to show the whole
  // composer (within its limits, and leaving the transcript 100 points)
  // when a notice, another line or cards are added.
  if (!sized_ || layout_.compose_height > 0 || split_->count() != 2) return;
  // The cast relies on the constructor adding the scroll area second.
  auto* area = static_cast<QScrollArea*>(split_->widget(1));
  const int width = area->viewport()->width();
  const int whole = composer_->hasHeightForWidth() ? composer_->heightForWidth(width) : composer_->sizeHint().height();
  // What the area needs beyond its viewport is added, so that the viewport itself can hold the
  // whole composer.
  const int frame = area->height() - area->viewport()->height();
  const QList<int> sizes = split_->sizes();
  // With panes of 400 and 120, a composer of 180 and no frame, wanted is 180 if the maximum allows
  // it, and the panes become 340 and 180.
  const int wanted = std::min({whole + frame, static_cast<int>(conv::kComposeMaxHeight), sizes[0] + sizes[1] - 100});
  // The area only grows here, so it keeps its height when the composer shrinks, and repeated
  // layout requests come to rest.
  if (sizes[1] >= wanted) return;
  split_->setSizes({sizes[0] + sizes[1] - wanted, wanted});
}

// The fit comes last, since the refreshed composer may want another height.
void ChatSidePanel::show_state() {
  transcript_->show_state();
  composer_->show_state();
  fit_composer();
}

void ChatSidePanel::set_changed(const std::function<void()>& changed) {
  changed_ = changed;
  transcript_->changed = changed;
  composer_->changed = changed;
}

}  // namespace orvek::desktop::ui
