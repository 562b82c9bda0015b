/*
 * Builds the labels, rows, fields and indicators that panels share, and holds the filter that
 * drops repeated clicks. Most functions create one configured widget under the given parent, which
 * then owns it. Text fields work as a pair: follow_text reports every change, while set_text
 * writes without reporting, so state can be pushed into a field without coming back as an edit.
 */
#include "ui/form_widgets.hpp"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace orvek::desktop::ui {

QLabel* plain_label(const QString& text, QWidget* parent, const char* object) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  if (object && *object) l->setObjectName(object);
  return l;
}

QString plain_tip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // pre-wrap keeps the line breaks and runs of spaces that rich text would otherwise fold
  // together.
  return "<p style=\"white-space:pre-wrap\">" + text.toHtmlEscaped() + "</p>";
}

QByteArray path_bytes(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::filesystem::path path_of(const QByteArray& bytes) {
  return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QVBoxLayout* group_column(QFrame* frame) {
  frame->setProperty("group", true);
  frame->setContentsMargins(0, 0, 0, 0);
  auto* col = new QVBoxLayout(frame);
  col->setContentsMargins(6, 6, 6, 6);
  return col;
}

QHBoxLayout* hrow() {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  return row;
}

namespace {

QFrame* line_of(QFrame::Shape shape, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(shape);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet("color: palette(mid);");
  return line;
}

}  // namespace

QFrame* rule(QWidget* parent) { return line_of(QFrame::HLine, parent); }
QFrame* vertical_rule(QWidget* parent) { return line_of(QFrame::VLine, parent); }

QLabel* heading_label(const QString& text, QWidget* parent) {
  auto* l = plain_label(text, parent);
  QFont f = l->font();
  f.setPointSizeF(f.pointSizeF() * 1.5);
  f.setBold(true);
  l->setFont(f);
  return l;
}

QLabel* strong_label(const QString& text, QWidget* parent) {
  auto* l = plain_label(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QLabel* weak_label(const QString& text, QWidget* parent) {
  auto* l = plain_label(text, parent);
  l->setProperty("weak", true);
  l->setWordWrap(true);
  return l;
}

void set_tone(QLabel* label, Rgba c) {
  label->setStyleSheet(QString("color: rgb(%1,%2,%3);").arg(c.r).arg(c.g).arg(c.b));
}

// The field must already have its parent, because the label is created under the same one. The
// buddy link ties the label to the field for keyboard mnemonics.
void add_row(QGridLayout* grid, int row, const QString& label, QWidget* field) {
  auto* l = plain_label(label, field->parentWidget());
  l->setBuddy(field);
  if (field->accessibleName().isEmpty()) field->setAccessibleName(label);
  grid->addWidget(l, row, 0);
  grid->addWidget(field, row, 1, Qt::AlignLeft);
}

QGridLayout* form_grid() {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  return grid;
}

void follow_text(QLineEdit* field, std::function<void(const QString&)> follow) {
  // The field is also the context object, so the connection ends with it.
  QObject::connect(field, &QLineEdit::textChanged, field, std::move(follow));
}

// `text` is written on every change and must stay valid for as long as the field exists.
QLineEdit* bound_line(QWidget* parent, const char* object_name, int width, std::string* text,
                      std::function<void()> changed) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(object_name);
  field->setFixedWidth(width);
  follow_text(field, [text, changed = std::move(changed)](const QString& t) {
    *text = t.toStdString();
    if (changed) changed();
  });
  return field;
}

void set_text(QLineEdit* field, const std::string& text) {
  if (!field || field->text().toStdString() == text) return;
  // Blocks textChanged during the update, so handlers set through follow_text do not run.
  QSignalBlocker quiet(field);
  field->setText(q(text));
}

void clear_layout(QLayout* layout, int from) {
  // The index stays at `from` because each removal moves the later items down by one.
  while (QLayoutItem* item = layout->takeAt(from)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      // A nested layout is emptied from its start, whatever `from` was here. The layout is its own
      // item, so the delete below frees it; for a widget that delete frees only the wrapper.
      clear_layout(inner);
    }
    delete item;
  }
}

void RepeatClickGuard::watch(QWidget* button) { button->installEventFilter(this); }

// Returning true swallows the event and false lets it through to the button. Only the left button
// is looked at.
bool RepeatClickGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease) {
    return false;
  }
  const auto* mouse = static_cast<const QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  if (type == QEvent::MouseButtonRelease) {
    // A release is dropped only on the widget whose press was dropped; otherwise the button would
    // miss the end of a press it had accepted.
    if (!dropping_ || dropping_ != watched) return false;
    dropping_.clear();
    return true;
  }
  const QPoint at = mouse->globalPosition().toPoint();
  const quint64 now = mouse->timestamp();
  // Each press is measured against the one just before it, dropped or not. With an interval of 400
  // ms, presses at 0, 300 and 600 let only the first through, though the third comes 600 after it.
  // Checking `now >= last_press_` first keeps the unsigned subtraction from wrapping.
  const bool repeated = pressed_before_ && now >= last_press_ &&
                        now - last_press_ <= static_cast<quint64>(QApplication::doubleClickInterval()) &&
                        (at - last_at_).manhattanLength() <= QApplication::startDragDistance();
  // A quick run of clicks counts as one, however long it goes on.
  pressed_before_ = true;
  last_press_ = now;
  last_at_ = at;
  // A double click event is dropped even when the measurements above do not call it a repeat.
  if (!repeated && type == QEvent::MouseButtonPress) return false;
  // Held in a QPointer, so it turns null if the button is deleted before its release arrives.
  dropping_ = watched;
  return true;
}

QScrollArea* capped_scroll_area(QWidget* parent, const char* object_name, int max_height) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(object_name);
  area->setWidgetResizable(true);
  area->setMaximumHeight(max_height);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

QProgressBar* spinner(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, with no percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(36, 10);
  bar->setAccessibleName("Working");
  return bar;
}

QPushButton* link_button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton { border: none; background: none; padding: 0; color: rgb(%1,%2,%3); "
                           "text-decoration: underline; }")
                       .arg(kAccent.r)
                       .arg(kAccent.g)
                       .arg(kAccent.b));
  return b;
}

}  // namespace orvek::desktop::ui
