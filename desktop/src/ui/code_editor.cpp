#include "ui/code_editor.hpp"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "app/chat_look.hpp"
#include "app/editor_text.hpp"
#include "ui/form_widgets.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace {

constexpr QChar kParagraph(0x2029);
constexpr QChar kShownCr(0x240D);

// Characters (not UTF-16 units) in `text` before unit `units`.
std::size_t chars_before(const QString& text, qsizetype units) {
  units = std::clamp<qsizetype>(units, 0, text.size());
  std::size_t chars = 0;
  for (qsizetype i = 0; i < units; ++i) {
    if (!text.at(i).isLowSurrogate()) ++chars;
  }
  return chars;
}

// The UTF-16 unit where character `chars` starts (the end when shorter).
qsizetype units_before(const QString& text, std::size_t chars) {
  qsizetype i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    i += text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
  }
  return i;
}

// The state's text as the document holds it: each line feed a paragraph
// break, each carriage return its visible stand-in.
QString as_document(const std::string& buffer) {
  QString out = q(display_from_buffer(buffer));
  out.replace(QChar('\n'), kParagraph);
  return out;
}

class Gutter : public QWidget {
 public:
  explicit Gutter(CodeEditor* editor) : QWidget(editor), editor_(editor) {}
  QSize sizeHint() const override { return {editor_->gutter_width(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->gutter_paint(event); }

 private:
  CodeEditor* editor_;
};

}  // namespace

SyntaxColours::SyntaxColours(QTextDocument* document) : QSyntaxHighlighter(document) {}

void SyntaxColours::set_look(intel::HighlightLanguage language, bool dark) {
  if (language == language_ && dark == dark_) return;
  language_ = language;
  dark_ = dark;
  runs_valid_ = false;
  rehighlight();
}

void SyntaxColours::refresh_runs() {
  // Replacing the whole text clears it first and colours the empty line, so
  // a change of length also means new text.
  const int length = document()->characterCount();
  if (runs_valid_ && length == runs_length_) return;
  runs_valid_ = true;
  runs_length_ = length;
  runs_.clear();
  QString raw = document()->toRawText();
  raw.replace(kParagraph, QChar('\n'));
  const QByteArray utf8 = raw.toUtf8();
  const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  std::size_t byte = 0;
  int position = 0;
  for (const HighlightRun& run : highlight_layout(text, language_, dark_)) {
    position += static_cast<int>(utf16_length(text.substr(byte, run.start - byte)));
    const int start = position;
    position += static_cast<int>(utf16_length(text.substr(run.start, run.end - run.start)));
    byte = run.end;
    if (run.colour == code_text_colour(dark_)) continue;  // plain text keeps the area's own colour
    runs_.push_back({start, position, qcolor(run.colour)});
  }
}

void SyntaxColours::highlightBlock(const QString& text) {
  refresh_runs();
  const QTextBlock block = currentBlock();
  const int from = block.position();
  const int to = from + static_cast<int>(text.size());
  auto it = std::lower_bound(runs_.begin(), runs_.end(), from, [](const Run& r, int pos) { return r.end <= pos; });
  int state = 0;
  for (; it != runs_.end() && it->start < to + 1; ++it) {
    const int start = std::max(it->start, from);
    const int end = std::min(it->end, to);
    if (end > start) setFormat(start - from, end - start, it->colour);
    // A run that goes on past this line's break (a comment or a string over
    // several lines) decides how the next line begins.
    if (it->start <= to && it->end > to + 1) state = static_cast<int>(it->colour.rgb() & 0xFFFFFF) + 1;
  }
  const QColor faint = dark_ ? QColor(110, 110, 110) : QColor(170, 170, 170);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) == kShownCr) setFormat(static_cast<int>(i), 1, faint);
  }
  setCurrentBlockState(state);
}

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("code-editor");
  setAccessibleName("Code editor");
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTabChangesFocus(false);
  setWordWrapMode(QTextOption::NoWrap);
  gutter_ = new Gutter(this);
  // Connected before the highlighter, so that it sees a change of the text
  // before it colours the changed lines.
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int from, int removed, int added) { on_contents_change(from, removed, added); });
  colours_ = new SyntaxColours(document());
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this](int) { update_gutter_width(); });
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    if (dy != 0) {
      gutter_->scroll(0, dy);
    } else {
      gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    }
    if (rect.contains(viewport()->rect())) update_gutter_width();
  });
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    if (!syncing_ && cursor_moved) cursor_moved();
  });
  connect(this, &QPlainTextEdit::selectionChanged, this, [this] {
    if (!syncing_ && cursor_moved) cursor_moved();
  });
  update_gutter_width();
}

QString CodeEditor::document_text() const {
  QString raw = document()->toRawText();
  if (raw.size() >= document()->characterCount()) raw.chop(1);  // the last block's own end
  return raw;
}

int CodeEditor::gutter_width() const {
  const int digits = static_cast<int>(line_number_label(1, static_cast<std::size_t>(blockCount())).size());
  return 10 + fontMetrics().horizontalAdvance(QChar('9')) * digits;
}

void CodeEditor::update_gutter_width() { setViewportMargins(gutter_width() + 8, 0, 0, 0); }

void CodeEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  gutter_->setGeometry(QRect(area.left(), area.top(), gutter_width(), area.height()));
}

void CodeEditor::gutter_paint(QPaintEvent* event) {
  QPainter painter(gutter_);
  painter.fillRect(event->rect(), palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  painter.setFont(font());
  const auto largest = static_cast<std::size_t>(blockCount());
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  while (block.isValid() && top <= event->rect().bottom()) {
    if (block.isVisible() && bottom >= event->rect().top()) {
      const QString number = q(line_number_label(static_cast<std::size_t>(block.blockNumber()) + 1, largest));
      painter.drawText(0, top, gutter_->width() - 4, fontMetrics().height(), Qt::AlignRight, number);
    }
    block = block.next();
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
  }
}

void CodeEditor::set_look(intel::HighlightLanguage language, bool dark) {
  QPalette p = palette();
  p.setColor(QPalette::Text, qcolor(code_text_colour(dark)));
  setPalette(p);
  colours_->set_look(language, dark);
}

void CodeEditor::show_buffer(const std::string& file_key, const std::string& buffer) {
  if (file_key == file_key_ && buffer == buffer_) return;
  const QString want = as_document(buffer);
  syncing_ = true;
  colours_->text_changed();
  if (file_key != file_key_) {
    // Nothing is remembered per file: the cursor and the scroll position stay
    // where they were, limited to the new text.
    const TextSelection kept = selection();
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    QString plain = want;
    plain.replace(kParagraph, QChar('\n'));
    setPlainText(plain);
    const std::size_t n = chars_before(want, want.size());
    select(TextSelection{std::min(kept.anchor, n), std::min(kept.cursor, n)});
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
  } else {
    const QString have = document_text();
    qsizetype prefix = 0;
    const qsizetype limit = std::min(have.size(), want.size());
    while (prefix < limit && have.at(prefix) == want.at(prefix)) ++prefix;
    if (prefix > 0 && have.at(prefix - 1).isHighSurrogate()) --prefix;
    qsizetype suffix = 0;
    while (suffix < limit - prefix && have.at(have.size() - 1 - suffix) == want.at(want.size() - 1 - suffix)) ++suffix;
    if (suffix > 0 && have.at(have.size() - suffix).isLowSurrogate()) --suffix;
    QTextCursor edit(document());
    edit.beginEditBlock();
    edit.setPosition(static_cast<int>(prefix));
    edit.setPosition(static_cast<int>(have.size() - suffix), QTextCursor::KeepAnchor);
    QString middle = want.mid(prefix, want.size() - suffix - prefix);
    middle.replace(kParagraph, QChar('\n'));
    edit.insertText(middle);
    edit.endEditBlock();
  }
  syncing_ = false;
  file_key_ = file_key;
  buffer_ = buffer;
  shown_ = document_text();
}

void CodeEditor::on_contents_change(int from, int removed, int added) {
  if (syncing_) return;
  if (removed == added) {
    // The highlighter reports each line it colours this way; only a look at
    // that stretch tells a new colour from new text, and it costs no more
    // than the stretch.
    QTextCursor range(document());
    const int last = document()->characterCount() - 1;
    range.setPosition(std::clamp(from, 0, last));
    range.setPosition(std::clamp(from + added, 0, last), QTextCursor::KeepAnchor);
    const QString now = range.selectedText();
    if (now == shown_.mid(from, now.size())) return;
  }
  const QString now = document_text();
  if (now == shown_) return;
  colours_->text_changed();
  qsizetype prefix = 0;
  const qsizetype limit = std::min(now.size(), shown_.size());
  while (prefix < limit && now.at(prefix) == shown_.at(prefix)) ++prefix;
  if (prefix > 0 && shown_.at(prefix - 1).isHighSurrogate()) --prefix;
  qsizetype suffix = 0;
  while (suffix < limit - prefix && now.at(now.size() - 1 - suffix) == shown_.at(shown_.size() - 1 - suffix)) {
    ++suffix;
  }
  if (suffix > 0 && shown_.at(shown_.size() - suffix).isLowSurrogate()) --suffix;
  const std::size_t start = chars_before(shown_, prefix);
  const std::size_t gone = chars_before(shown_, shown_.size() - suffix) - start;
  QString typed = now.mid(prefix, now.size() - suffix - prefix);
  typed.replace(kParagraph, QChar('\n'));
  const QByteArray bytes = typed.toUtf8();
  buffer_ = replace_char_range(buffer_, start, start + gone,
                               buffer_from_display(std::string_view(bytes.constData(), bytes.size())));
  shown_ = now;
  if (edited) edited(buffer_);
}

TextSelection CodeEditor::selection() const {
  const QTextCursor c = textCursor();
  const QString text = document_text();
  return TextSelection{chars_before(text, c.anchor()), chars_before(text, c.position())};
}

void CodeEditor::select(const TextSelection& s) {
  const QString text = document_text();
  QTextCursor c(document());
  c.setPosition(static_cast<int>(units_before(text, s.anchor)));
  c.setPosition(static_cast<int>(units_before(text, s.cursor)), QTextCursor::KeepAnchor);
  const bool was = syncing_;
  syncing_ = true;
  setTextCursor(c);
  syncing_ = was;
  ensureCursorVisible();
}

void CodeEditor::contextMenuEvent(QContextMenuEvent* event) {
  if (context_menu) context_menu(event->globalPos());
  event->accept();
}

bool CodeEditor::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

void CodeEditor::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  if (paste) {
    paste(source->text());
  } else {
    QPlainTextEdit::insertFromMimeData(source);
  }
}

}  // namespace orvek::desktop::ui
