/*
 * Turns the conversation into a scrolling column of widgets and keeps the two in step.
 * show_state() compares the transcript with entries_, which holds the built messages from index
 * first_ onwards, and builds, grows, replaces or drops entries to match; then it sets the thinking
 * line, the run notice and the read buttons. build_entry() chooses a look from the role and, for
 * replies, from the shape of the text. While a run is busy or a reading plays, a timer calls
 * tick() for the parts that change with time. Clicks that edit, send again or read go through
 * request(), which acts and then calls `changed`.
 */
#include "ui/transcript_view.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/chat_look.hpp"
#include "app/conversation/composer_actions.hpp"
#include "app/conversation/run_controls.hpp"
#include "app/conversation/transcript_texts.hpp"
#include "app/conversation_bridge.hpp"
#include "app/mark.hpp"
#include "app/read_aloud.hpp"
#include "ui/form_widgets.hpp"
#include "ui/reply_document.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace conv = conversation;

namespace {

// Weak has no fixed colour: it leaves the switch and takes the weak colour of the chat colours
// passed in, so it follows the dark or light look.
Rgba tone_colour(conv::Tone tone, const ChatColours& colours) {
  switch (tone) {
    case conv::Tone::Error: return kError;
    case conv::Tone::Warning: return kWarning;
    case conv::Tone::Success: return kSuccess;
    case conv::Tone::Weak: break;
  }
  const QColor w = colours.weak;
  return Rgba{static_cast<std::uint8_t>(w.red()), static_cast<std::uint8_t>(w.green()),
              static_cast<std::uint8_t>(w.blue())};
}

constexpr const char* kCopySign = "⧉";

// A reply's read-aloud button: Stop while any reading plays.
// The property that holds the number of a reply's message on its buttons.
constexpr const char* kMessageNumber = "message-number";

// Numbers count from 1: callers pass the transcript index plus one, so the message at index 0 is
// "message 1".
QString message_name(std::size_t number) { return QString("message %1").arg(number); }

// Reads the message number back from the button's property, so that property has to be set before
// the first call; without it the name would say "message 0".
void show_read_button(QToolButton* read, bool playing) {
  read->setText(QString::fromUtf8(playing ? "■" : "🔊"));
  read->setToolTip(playing ? "Stop reading" : "Read this aloud");
  const auto number = read->property(kMessageNumber).toULongLong();
  read->setAccessibleName(playing ? QString("Stop reading") : "Read " + message_name(number) + " aloud");
}

QToolButton* small_button(const char* text, const char* tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(QString::fromUtf8(text));
  b->setToolTip(QString::fromUtf8(tip));
  // Named by what it does: its face is a single sign.
  b->setAccessibleName(b->toolTip());
  b->setAutoRaise(true);
  b->setStyleSheet("QToolButton { padding: 1px 5px; }");
  return b;
}

// The QImage only borrows the bytes of mark_rgba(), four to a pixel, so copy() gives the picture
// pixels of its own before it is scaled.
QPixmap mark_pixmap(int side) {
  const std::string& rgba = mark_rgba();
  QImage image(reinterpret_cast<const uchar*>(rgba.data()), kMarkSide, kMarkSide, kMarkSide * 4,
               QImage::Format_RGBA8888);
  return QPixmap::fromImage(image.copy()).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A read-only text that is exactly as tall as its document: the transcript
// scrolls, not each reply. Code lines that do not fit scroll sideways.
class FitText : public QTextEdit {
 public:
  explicit FitText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("QTextEdit { background: transparent; border: none; }");
    // Text that grows or wraps anew changes the document's size, and the height follows from there
    // without a call from outside.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF&) { fit(); });
  }
  // The height is the document's, rounded up, plus 2 and the sideways scroll bar when it shows:
  // 57.3 gives 60, or 72 with a bar 12 high. Without the bar's share it would cover the last line.
  void fit() {
    const int bar = horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0;
    setFixedHeight(static_cast<int>(std::ceil(document()->size().height())) + 2 + bar);
  }

 protected:
  // A new width wraps the text anew, and a scroll bar that comes or goes resizes the viewport,
  // which also arrives here. Setting the same height again changes nothing, so this settles.
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    fit();
  }
  // The wheel scrolls the transcript, not this text.
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }
  // A reply is drawn from its own text: nothing it names is ever fetched.
  // An empty answer would make the document read the file itself, so an
  // image is a blank dot and anything else is empty.
  QVariant loadResource(int type, const QUrl&) override {
    if (type != QTextDocument::ImageResource) return QByteArray();
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
  }
};

// A click on a label that stands as a button's text clicks the button.
class ClickThrough : public QObject {
 public:
  // The button is the parent, so the filter lives as long as the button it clicks.
  explicit ClickThrough(QAbstractButton* button) : QObject(button), button_(button) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (!press && event->type() != QEvent::MouseButtonRelease) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    // Taking the press keeps the release with the label.
    if (!press) button_->click();
    return true;
  }

 private:
  QAbstractButton* button_;
};

// A reply's text in a smaller size that wraps and can be selected: run
// output and status lines.
QLabel* small_text(const std::string& text, QWidget* parent, double scale, const char* object = nullptr) {
  auto* label = plain_label(q(text), parent, object);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Scaled from the label's own font, so the text keeps its proportion to the rest: 0.85 of 10
  // points is 8.5.
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * scale);
  label->setFont(small);
  return label;
}

}  // namespace

// The thinking line's frame: its stroke and fill pulse with the clock.
class PulseFrame : public QFrame {
 public:
  explicit PulseFrame(QWidget* parent) : QFrame(parent) { clock_.start(); }

 protected:
  // The colours depend only on the time since the frame was made, so the pulse moves just when the
  // frame is repainted; tick() asks for that while a request runs.
  void paintEvent(QPaintEvent*) override {
    const double t = static_cast<double>(clock_.elapsed()) / 1000.0;
    const Rgba stroke = pulse_stroke(t);
    const Rgba fill = scale_components(stroke, 0.18f);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Moved in by half a pixel so that the line, one pixel wide, lies wholly inside the widget: at
    // a width of 200 it runs from 0.5 to 199.5 and is not cut at the edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(path, straight_qcolor(fill));
    p.setPen(QPen(straight_qcolor(stroke), 1));
    p.drawPath(path);
  }

 private:
  QElapsedTimer clock_;
};

// Builds the parts that stay for the life of the view, from top to bottom, and leaves
// entries_layout_ empty for the messages. What they show, and which of them are visible, is set by
// show_state().
TranscriptView::TranscriptView(const conversation::ConversationState& conversation, const LayoutState& layout,
                               TranscriptActions& actions, QWidget* parent)
    : QScrollArea(parent), conversation_(conversation), layout_(layout), actions_(actions) {
  setObjectName("transcript");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  content_ = new QWidget(this);
  content_->setObjectName("transcript-content");
  // Never wider than the view: a long unbroken word in a reply is cut at the
  // view's edge rather than pushing every reply's buttons out of sight.
  content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(12, 6, 12, 10);
  col->setSpacing(0);
  hint_ = plain_label(q(conv::kEmptyTranscriptHint), content_);
  hint_->setObjectName("weak");
  hint_->setWordWrap(true);
  col->addWidget(hint_);
  earlier_ = new QPushButton(content_);
  earlier_->setObjectName("transcript-earlier");
  earlier_->setFlat(true);
  earlier_->setVisible(false);
  connect(earlier_, &QPushButton::clicked, this, [this] { show_earlier(); });
  col->addWidget(earlier_, 0, Qt::AlignHCenter);
  entries_layout_ = new QVBoxLayout;
  entries_layout_->setSpacing(0);
  col->addLayout(entries_layout_);

  col->addSpacing(10);
  col->addWidget(build_thinking());

  col->addSpacing(12);
  col->addWidget(build_run_notice());
  // Takes up the spare height, so a short conversation stays at the top instead of being spread
  // over the view.
  col->addStretch(1);
  setWidget(content_);

  // Sticks to the bottom: at the end it follows new content; scrolled up it stays.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { stick_ = value >= verticalScrollBar()->maximum() - 4; });
  // Content that grows changes the range before the value, so stick_ still tells whether the view
  // was at the end before the growth. The end has a margin of 4: with a maximum of 1000, a value
  // of 996 sticks and 995 does not.
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    if (stick_) verticalScrollBar()->setValue(max);
  });

  // Runs only while a request runs or a reading plays: the pulse, the
  // phrase, the timer and the read button move on; idle, nothing ticks.
  animation_ = new QTimer(this);
  animation_->setInterval(100);
  connect(animation_, &QTimer::timeout, this, [this] { tick(); });
  // Comes last, since it uses the widgets built above and starts or stops animation_.
  show_state();
}

// The line that pulses while a request runs, with its phrase, the time and
// the text streaming in.
QWidget* TranscriptView::build_thinking() {
  // The labels start empty; tick() writes them while the conversation is busy, and show_state()
  // hides the whole frame otherwise.
  thinking_ = new PulseFrame(content_);
  thinking_->setObjectName("thinking");
  auto* tcol = new QVBoxLayout(thinking_);
  tcol->setContentsMargins(10, 7, 10, 7);
  auto* trow = new QHBoxLayout;
  spinner_ = plain_label({}, thinking_);
  thinking_text_ = plain_label({}, thinking_);
  thinking_text_->setObjectName("thinking-text");
  thinking_text_->setWordWrap(true);
  thinking_text_->setStyleSheet(QString("color: %1; font-weight: bold;").arg(css(kAccent)));
  elapsed_ = plain_label({}, thinking_);
  elapsed_->setObjectName("weak");
  // Digits of one width keep the time from shifting the row as it counts.
  elapsed_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  trow->addWidget(spinner_);
  trow->addWidget(thinking_text_, 1);
  trow->addWidget(elapsed_);
  tcol->addLayout(trow);
  live_ = plain_label({}, thinking_);
  live_->setObjectName("live");
  live_->setWordWrap(true);
  live_->setStyleSheet("color: palette(placeholder-text); font-style: italic;");
  tcol->addWidget(live_);
  return thinking_;
}

// The frame after a run with its outcome and numbers.
QWidget* TranscriptView::build_run_notice() {
  notice_ = new QFrame(content_);
  // The style sheet that show_state() sets selects the frame by this name, so the two have to
  // change together.
  notice_->setObjectName("run-notice");
  auto* ncol = new QVBoxLayout(notice_);
  ncol->setContentsMargins(12, 9, 12, 9);
  notice_title_ = plain_label({}, notice_);
  notice_title_->setWordWrap(true);
  notice_numbers_ = plain_label({}, notice_);
  notice_numbers_->setObjectName("run-numbers");
  notice_numbers_->setWordWrap(true);
  notice_numbers_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  ncol->addWidget(notice_title_);
  ncol->addSpacing(3);
  ncol->addWidget(notice_numbers_);
  return notice_;
}

// Takes an index into the whole transcript. With first_ at 40 and 20 entries built, 45 gives the
// sixth entry, while 39 and 60 give null. The test against first_ comes first because the unsigned
// subtraction would wrap below it. Only add_reply_text() sets a document, and it belongs to the
// entry's widget, so the pointer is good only until that entry is built again or dropped.
const QTextDocument* TranscriptView::reply_document(std::size_t index) const {
  return index >= first_ && index - first_ < entries_.size() ? entries_[index - first_].document : nullptr;
}

// Runs `fill` at once, before it returns, which is why callers may capture their locals by
// reference. `changed` follows the action, so whoever listens sees its result.
void TranscriptView::request(std::function<void()> fill) {
  fill();
  if (changed) changed();
}

// Makes the widget for one message and fills in the parts of `entry` that belong to it. The caller
// puts the widget in the layout, stores it in the entry and moves the entry into entries_, so no
// click handler may keep a reference to `entry`.
QWidget* TranscriptView::build_entry(std::size_t index, Entry& entry) {
  const ChatColours colours = ChatColours::of_theme(layout_.dark_mode);
  auto* box = new QWidget(content_);
  box->setObjectName(entry.role == "user" ? "user-entry" : "reply-entry");
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  const std::string content = entry.content;
  // A streaming reply grows in place: its buttons take the text it has when clicked.
  auto now = [this, index] {
    // Looked up by transcript index at each click, which stays right when earlier messages are
    // added in front: index 45 is entry 5 while first_ is 40 and entry 25 once first_ is 20. An
    // index that is no longer built gives an empty text.
    return index >= first_ && index - first_ < entries_.size() ? entries_[index - first_].content : std::string();
  };
  auto copy = [now] { QApplication::clipboard()->setText(q(now())); };

  if (entry.role == "user") {
    add_user_entry(box, col, content, copy, index + 1);
    return box;
  }
  add_reply_buttons(entry, box, col, now, copy, index + 1);
  const conv::ReplyLook look = conv::classify_reply(content);
  // Kept for grow_entry(), which may add text in place only while the reply still has this shape.
  entry.shape = look.shape;
  if (look.shape == conv::ReplyShape::RunOutput) {
    add_run_output(box, col, content, look, tone_colour(look.tone, colours));
  } else if (look.shape == conv::ReplyShape::Status) {
    add_status_line(box, col, content, tone_colour(look.tone, colours));
  } else {
    add_reply_text(entry, box, col, content, colours, index + 1);
  }
  return box;
}

// The buttons keep the text the entry was built with. That is enough here, since a user message
// has no renderer: if its text changes, grow_entry() refuses and show_entries() builds the entry
// again.
void TranscriptView::add_user_entry(QWidget* box, QVBoxLayout* col, const std::string& content,
                                    const std::function<void()>& copy, std::size_t number) {
  col->addSpacing(10);
  auto* row = new QHBoxLayout;
  auto* who = plain_label(q(conv::kYouLabel), box);
  who->setStyleSheet(QString("color: rgb(%1,%2,%3); font-weight: bold;")
                         .arg(conv::kUserName.r)
                         .arg(conv::kUserName.g)
                         .arg(conv::kUserName.b));
  row->addWidget(who);
  row->addStretch(1);
  auto* copy_btn = small_button(kCopySign, "Copy", box);
  auto* edit_btn = small_button("✎", "Put it back in the box to edit", box);
  auto* again_btn = small_button("⟲", "Send this again", box);
  copy_btn->setAccessibleName("Copy " + message_name(number));
  edit_btn->setAccessibleName("Edit " + message_name(number));
  again_btn->setAccessibleName("Send " + message_name(number) + " again");
  row->addWidget(copy_btn);
  row->addWidget(edit_btn);
  row->addWidget(again_btn);
  connect(copy_btn, &QToolButton::clicked, box, copy);
  connect(edit_btn, &QToolButton::clicked, box, [this, content] {
    request([&] {
      actions_.edit(content);
    });
  });
  connect(again_btn, &QToolButton::clicked, box, [this, content] {
    request([&] {
      actions_.send_again(content);
    });
  });
  col->addLayout(row);
  auto* text = plain_label(q(content), box);
  text->setObjectName("user-text");
  // Keeps Qt from taking markup in a message for rich text: typed tags show as typed.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  col->addWidget(text);
}

void TranscriptView::add_reply_buttons(Entry& entry, QWidget* box, QVBoxLayout* col,
                                       const std::function<std::string()>& now, const std::function<void()>& copy,
                                       std::size_t number) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  entry.read = small_button("🔊", "Read this aloud", box);
  // Has to come before show_read_button(), which puts this number in the button's name.
  entry.read->setProperty(kMessageNumber, QVariant::fromValue<qulonglong>(number));
  // Starts as not playing whatever the true state is; show_state() and show_earlier() set it right
  // after building.
  show_read_button(entry.read, false);
  auto* copy_btn = small_button(kCopySign, "Copy this reply", box);
  copy_btn->setAccessibleName("Copy " + message_name(number));
  row->addWidget(entry.read);
  row->addWidget(copy_btn);
  connect(copy_btn, &QToolButton::clicked, box, copy);
  connect(entry.read, &QToolButton::clicked, box, [this, now] {
    const std::string content = now();
    request([&] {
      // One reading plays at a time for the whole view, so while it plays a click on the button of
      // any reply stops it and starts nothing new.
      if (read_aloud_playing()) {
        stop_read_aloud();
        return;
      }
      // Made at the first reading and kept for the later ones.
      if (!reader_) reader_ = actions_.make_reader();
      actions_.read_aloud(content, *reader_);
      // Needed even when no request runs: only tick() notices that a reading has ended by itself
      // and turns the buttons back. It also stops the timer then.
      animation_->start();
    });
  });
  col->addLayout(row);
}

void TranscriptView::add_run_output(QWidget* box, QVBoxLayout* col, const std::string& content,
                                    const conv::ReplyLook& look, Rgba colour) {
  col->addSpacing(6);
  // The arrow opens and closes the output; the summary beside it wraps in
  // a narrow column, where a button holding it would be cut off.
  auto* head_row = new QHBoxLayout;
  head_row->setSpacing(4);
  auto* head = new QToolButton(box);
  head->setObjectName("run-output");
  head->setCheckable(true);
  // Set before the toggled handler is connected, so the arrow and the body's visibility are set by
  // hand for the first state.
  head->setChecked(look.open);
  head->setArrowType(look.open ? Qt::DownArrow : Qt::RightArrow);
  head->setAutoRaise(true);
  head->setToolTip(plain_tip(q(look.title)));
  head->setStyleSheet(QString("QToolButton { border: none; }"));
  auto* title = plain_label(q(look.title), box);
  title->setObjectName("run-output-title");
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  title->setStyleSheet(QString("color: %1;").arg(css(colour)));
  title->setCursor(Qt::PointingHandCursor);
  // A click on the title clicks the arrow button, which is checkable, so it toggles and the
  // handler below turns the arrow and shows or hides the body.
  title->installEventFilter(new ClickThrough(head));
  head_row->addWidget(head, 0, Qt::AlignTop);
  head_row->addWidget(title, 1);
  auto* body = small_text(content, box, 0.85);
  body->setVisible(look.open);
  connect(head, &QToolButton::toggled, box, [head, body](bool open) {
    head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    body->setVisible(open);
  });
  col->addLayout(head_row);
  col->addWidget(body);
}

void TranscriptView::add_status_line(QWidget* box, QVBoxLayout* col, const std::string& content, Rgba colour) {
  col->addSpacing(3);
  auto* line = small_text(content, box, 0.9, "status-line");
  line->setStyleSheet(QString("color: %1; padding-left: 2px;").arg(css(colour)));
  col->addWidget(line);
}

// The renderer writes into the document of the FitText, so the text widget has to exist first. The
// entry keeps the renderer for text that streams in later; having one is also what marks the entry
// as able to grow.
void TranscriptView::add_reply_text(Entry& entry, QWidget* box, QVBoxLayout* col, const std::string& content,
                                    const ChatColours& colours, std::size_t number) {
  col->addSpacing(10);
  auto* who = new QHBoxLayout;
  auto* mark = plain_label({}, box);
  mark->setPixmap(mark_pixmap(14));
  auto* name = plain_label(QString::fromUtf8(kApplicationName), box);
  name->setObjectName("accent");
  who->addWidget(mark);
  who->addWidget(name);
  who->addStretch(1);
  col->addLayout(who);
  auto* text = new FitText(box);
  text->setObjectName("reply-text");
  text->setAccessibleName("Message " + QString::number(number));
  entry.renderer = std::make_unique<ReplyRenderer>(*text->document(), colours);
  entry.renderer->show(content);
  entry.document = text->document();
  col->addWidget(text);
}

// Takes new text into an existing entry and returns false when it has to be built again instead.
// The shape is checked on the whole new text, as a reply that began as plain text may turn out to
// be run output or a status line. The caller has already matched the role and the look.
bool TranscriptView::grow_entry(Entry& entry, const std::string& content) {
  if (!entry.renderer) return false;  // only a markdown reply has one
  if (conv::classify_reply(content).shape != entry.shape) return false;
  // The renderer itself tells text that grew from text that changed.
  entry.content = content;
  entry.renderer->show(entry.content);
  return true;
}

// An entry does not delete its widget, so that is done here before the entry goes; Qt takes a
// deleted widget out of its layout. first_ stays as it was and the caller sets it anew.
void TranscriptView::clear_entries() {
  while (!entries_.empty()) {
    delete entries_.back().widget;
    entries_.pop_back();
  }
}

void TranscriptView::show_entries() {
  const auto& transcript = conversation_.transcript;
  // A page's first message that changed (never the one streaming) tells of
  // another conversation taken up.
  const bool another = first_ >= transcript.size() ||
                       (entries_.size() > 1 && (entries_.front().role != transcript[first_].role ||
                                                entries_.front().content != transcript[first_].content));
  // Messages past the built end are new: with first_ at 40, 20 entries and 63 messages, 3 were
  // added. The comparison before the subtraction keeps a shortened transcript from wrapping to a
  // huge count.
  const std::size_t built_end = first_ + entries_.size();
  const std::size_t added = transcript.size() > built_end ? transcript.size() - built_end : 0;
  // Starts afresh with the last page when nothing is built, when another conversation is shown, or
  // when more than a page arrived at once, so that a long transcript is not built whole.
  if (entries_.empty() || another || added > conv::kTranscriptPage) {
    clear_entries();
    first_ = conv::transcript_page_start(transcript, transcript.size());
  }
  // Entries that changed (a streaming reply, a theme switch) are built again;
  // the rest keep their widgets, scroll offsets and open sections.
  while (first_ + entries_.size() > transcript.size()) {
    delete entries_.back().widget;
    entries_.pop_back();
  }
  for (std::size_t i = first_; i < transcript.size(); ++i) {
    const protocol::ChatMessage& m = transcript[i];
    const std::size_t at = i - first_;
    // The look has to match too, since an entry's colours are fixed when it is built. Equal text
    // is passed over before grow_entry() is tried, so unchanged replies are not rendered again.
    if (at < entries_.size() && entries_[at].role == m.role && entries_[at].dark == layout_.dark_mode) {
      if (entries_[at].content == m.content || grow_entry(entries_[at], m.content)) continue;
    }
    Entry fresh{.role = m.role, .content = m.content, .dark = layout_.dark_mode};
    QWidget* widget = build_entry(i, fresh);
    fresh.widget = widget;
    if (at < entries_.size()) {
      // replaceWidget() hands back the layout item of the old widget, which is then the caller's
      // to delete. The old widget itself is not deleted by it, hence the second delete.
      delete entries_layout_->replaceWidget(entries_[at].widget, widget);
      delete entries_[at].widget;
      entries_[at] = std::move(fresh);
    } else {
      entries_layout_->addWidget(widget);
      entries_.push_back(std::move(fresh));
    }
  }
  show_earlier_button();
}

// first_ is also the number of messages above the page, so it decides whether the button shows and
// what it says. Visibility is asked relative to content_, because isVisible() would be false as
// long as the window itself is not shown.
void TranscriptView::show_earlier_button() {
  earlier_->setVisible(first_ > 0 && !entries_.empty());
  if (!earlier_->isVisibleTo(content_)) return;
  earlier_->setText(q(conv::earlier_messages_text(first_)));
  earlier_->setAccessibleName(earlier_->text());
}

// Builds the page that ends just before first_ and puts it above the entries already there, which
// keep their widgets.
void TranscriptView::show_earlier() {
  const auto& transcript = conversation_.transcript;
  if (first_ == 0 || first_ > transcript.size() || entries_.empty()) return;
  const std::size_t start = conv::transcript_page_start(transcript, first_);
  // What the view shows stays in place: the page goes above it, and the
  // distance to the bottom is what does not change.
  QScrollBar* bar = verticalScrollBar();
  // With a maximum of 1000 and a value of 200 the distance is 800; if the new page raises the
  // maximum to 1600, the value becomes 800 and the same text stays in view.
  const int from_bottom = bar->maximum() - bar->value();
  std::vector<Entry> page(first_ - start);
  for (std::size_t i = start; i < first_; ++i) {
    Entry& fresh = page[i - start];
    fresh = Entry{.role = transcript[i].role, .content = transcript[i].content, .dark = layout_.dark_mode};
    fresh.widget = build_entry(i, fresh);
    if (fresh.read) show_read_button(fresh.read, playing_);
  }
  // Each widget goes in at position 0, so they are taken from last to first: of three, 2, then 1,
  // then 0, which leaves them in reading order.
  for (std::size_t k = page.size(); k-- > 0;) entries_layout_->insertWidget(0, page[k].widget);
  // entries_ and first_ have to change together, before any event is handled: the lookups use
  // index - first_ and would find the wrong message in between.
  entries_.insert(entries_.begin(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  first_ = start;
  show_earlier_button();
  // The new page is laid out now (a fitted reply asks again once it knows
  // its height), so the offset is set against the whole of it.
  for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  bar->setValue(bar->maximum() - from_bottom);
}

// Brings the whole view up to date and can be called after any change. Entries come before the
// read buttons, so freshly built replies get the right sign as well. The notice of the last run
// stays hidden while a new one is busy.
void TranscriptView::show_state() {
  hint_->setVisible(conversation_.transcript.empty());
  show_entries();

  thinking_->setVisible(conversation_.busy);
  const auto& summary = conversation_.last_run_summary;
  notice_->setVisible(!conversation_.busy && summary.has_value());
  if (!conversation_.busy && summary) {
    const Rgba colour = summary->finished ? kSuccess : kWarning;
    const Rgba fill = scale_components(colour, 0.1f);
    const Rgba stroke = scale_linear(colour, 0.7f);
    notice_->setStyleSheet(QString("QFrame#run-notice { background: %1; border: 1px solid %2; border-radius: 6px; }")
                               .arg(css(fill), css(stroke)));
    notice_title_->setText(q(conv::run_notice_title(*summary)));
    notice_title_->setStyleSheet(QString("color: %1; font-weight: bold;").arg(css(colour)));
    notice_numbers_->setText(q(conv::run_numbers_line(*summary)));
  }
  // Read before tick(), which then finds no change. The loop covers each reply, not only a changed
  // state, because a new button starts as not playing.
  playing_ = read_aloud_playing();
  for (Entry& e : entries_) {
    if (!e.read) continue;
    show_read_button(e.read, playing_);
  }
  tick();
  if (conversation_.busy || playing_) {
    // start() on a running timer begins its interval again, so calls that come in quick succession
    // while text streams could hold off the next tick.
    if (!animation_->isActive()) animation_->start();
  } else {
    animation_->stop();
  }
}

// Called by the timer and by show_state(), so the texts are right at once and not only after the
// first interval.
void TranscriptView::tick() {
  if (conversation_.busy) {
    static const char* kSpinner[] = {"◐", "◓", "◑", "◒"};
    // Each sign stays for two calls: steps 0 and 1 show the first, 2 and 3 the second, and step 8
    // is back at the first. At one tick each 100 ms a turn takes about 0.8 seconds.
    spinner_->setText(QString::fromUtf8(kSpinner[spinner_step_++ / 2 % 4]));
    const float e = conv::elapsed_seconds(conversation_, conv::Clock::now());
    thinking_text_->setText(q(conv::thinking_text(conversation_.run_status, e, !conversation_.live_text.empty())));
    elapsed_->setText(q(conv::format_elapsed(e)));
    live_->setVisible(!conversation_.live_text.empty());
    live_->setText(q(conversation_.live_text));
    thinking_->update();
  }
  const bool playing = read_aloud_playing();
  // Catches a reading that started or ended since the last look, and touches the buttons only
  // then.
  if (playing != playing_) {
    playing_ = playing;
    for (Entry& e : entries_) {
      if (!e.read) continue;
      show_read_button(e.read, playing_);
    }
  }
  // The timer ends itself here, as the end of a reading need not bring a call to show_state().
  if (!conversation_.busy && !playing_) animation_->stop();
}

}  // namespace orvek::desktop::ui
