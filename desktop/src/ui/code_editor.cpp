#include "ui/code_editor.hpp"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <utility>

#include "app/chat_look.hpp"
#include "app/editor_text.hpp"
#include "ui/code_editor_accessible.hpp"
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

QString shown_line(std::string_view line) { return q(display_from_buffer(line)); }

// Texts larger than this have their document made off the window's thread:
// laying out a few hundred thousand lines holds a window for a second.
constexpr std::size_t kBuildAsideBytes = 256 * 1024;

// Puts the highlighter's line end after each block into the block, from
// `seed` when it holds one for every block, else worked out.
void set_line_ends(QTextDocument* doc, intel::HighlightLanguage language, const std::vector<std::uint32_t>* seed) {
  const bool seeded = seed && seed->size() == static_cast<std::size_t>(doc->blockCount());
  intel::HighlightCarry carry;
  std::size_t i = 0;
  for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next(), ++i) {
    if (seeded) {
      b.setUserState(static_cast<int>((*seed)[i]));
    } else {
      const QByteArray line = b.text().toUtf8();
      (void)intel::highlight_line(std::string_view(line.constData(), static_cast<std::size_t>(line.size())), language,
                                  carry);
      b.setUserState(static_cast<int>(carry.code()));
    }
    b.setUserData(nullptr);
  }
}

// A document that shows `text` line for line, with its line ends and the
// layouts of its blocks made, so that showing it costs the window little.
// Any thread may make one; none when `stop` is set meanwhile.
std::unique_ptr<QTextDocument> make_document(const TextBuffer& text, const QFont& font,
                                             intel::HighlightLanguage language,
                                             const std::vector<std::uint32_t>* seed, const std::atomic<bool>& stop) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc.get()));
  doc->setDefaultFont(font);
  // The area's own option, set while the document is empty: set when the
  // area takes the document, it would pass over every line again.
  QTextOption option = doc->defaultTextOption();
  option.setWrapMode(QTextOption::NoWrap);
  doc->setDefaultTextOption(option);
  {
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    bool first = true;
    text.each_line([&](std::string_view line) {
      if (!first) shown += QChar('\n');
      first = false;
      shown += shown_line(line);
    });
    if (stop) return nullptr;
    doc->setPlainText(shown);
  }
  if (stop) return nullptr;
  set_line_ends(doc.get(), language, seed);
  for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) (void)b.layout();
  return doc;
}

// What the area typed, as the buffer keeps it: its line breaks as line
// feeds, its "␍" as carriage returns.
std::string typed_bytes(QString text) {
  text.replace(kParagraph, QChar('\n'));
  const QByteArray bytes = text.toUtf8();
  return buffer_from_display(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Where `units` UTF-16 units after `from` land in the text as the area
// shows it, each line break one unit.
TextBuffer::Place advance(const TextBuffer& buffer, TextBuffer::Place from, qsizetype units) {
  for (;;) {
    const QString line = shown_line(buffer.line(from.line));
    const qsizetype start = units_before(line, from.column);
    if (units <= line.size() - start || from.line + 1 >= buffer.line_count()) {
      return {from.line, chars_before(line, std::min(line.size(), start + units))};
    }
    units -= line.size() - start + 1;
    from = {from.line + 1, 0};
  }
}

// The text between two places as the area shows it.
QString shown_between(const TextBuffer& buffer, TextBuffer::Place from, TextBuffer::Place to) {
  QString out;
  for (std::size_t l = from.line; l <= to.line; ++l) {
    const QString line = shown_line(buffer.line(l));
    const qsizetype start = l == from.line ? units_before(line, from.column) : 0;
    const qsizetype end = l == to.line ? units_before(line, to.column) : line.size();
    if (l != from.line) out += kParagraph;
    out += line.mid(start, std::max<qsizetype>(0, end - start));
  }
  return out;
}

// A block's colours belong to this generation of the look.
struct Coloured : QTextBlockUserData {
  explicit Coloured(std::uint64_t g) : generation(g) {}
  std::uint64_t generation;
};

bool coloured_in(const QTextBlock& block, std::uint64_t generation) {
  const auto* c = static_cast<const Coloured*>(block.userData());
  return c && c->generation == generation;
}

intel::HighlightCarry carry_into(const QTextBlock& block) {
  const QTextBlock previous = block.previous();
  if (!previous.isValid() || previous.userState() < 0) return {};
  return intel::HighlightCarry::from_code(static_cast<std::uint32_t>(previous.userState()));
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

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
  install_code_editor_accessibility();
  setObjectName("code-editor");
  setAccessibleName("Code editor");
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setTabChangesFocus(false);
  setWordWrapMode(QTextOption::NoWrap);
  gutter_ = new Gutter(this);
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

CodeEditor::~CodeEditor() {
  // A document still being made is not wanted: its maker stops at the next
  // step and nothing it made reaches this area.
  stop_builders_->store(true);
  for (auto& [number, builder] : builders_) builder.join();
}

bool CodeEditor::building() const {
  const auto it = tabs_.find(key_);
  return it != tabs_.end() && it->second.building != 0;
}

QTextDocument* CodeEditor::attach(QTextDocument* doc) {
  doc->setParent(this);
  connect(doc, &QTextDocument::contentsChange, this,
          [this, doc](int from, int removed, int added) { on_contents_change(doc, from, removed, added); });
  return doc;
}

void CodeEditor::start_building(const std::string& key, Tab& tab, const TextBuffer& buffer, const ColourSeed* seed) {
  tab.building = buffer.revision();
  std::optional<std::vector<std::uint32_t>> ends;
  if (seed && seed->revision == buffer.revision() && seed->language == tab.language) ends = seed->line_ends;
  // The copy shares the text's lines, which no edit changes in place.
  const std::uint64_t build = ++builds_;
  builders_[build] = std::thread([this, build, key, revision = buffer.revision(), text = buffer, font = font(),
                                  language = tab.language, ends = std::move(ends), stop = stop_builders_,
                                  window = thread()] {
    std::unique_ptr<QTextDocument> doc = make_document(text, font, language, ends ? &*ends : nullptr, *stop);
    if (!doc) return;
    doc->moveToThread(window);
    // Owned until the area takes it; an area gone meanwhile drops it.
    auto made = std::make_shared<std::unique_ptr<QTextDocument>>(std::move(doc));
    QMetaObject::invokeMethod(
        this, [this, build, key, revision, made] { adopt(build, key, revision, made->release()); },
        Qt::QueuedConnection);
  });
}

void CodeEditor::adopt(std::uint64_t build, const std::string& key, std::uint64_t revision, QTextDocument* doc) {
  // Its maker has sent it and only returns.
  if (auto done = builders_.find(build); done != builders_.end()) {
    done->second.join();
    builders_.erase(done);
  }
  auto it = tabs_.find(key);
  if (it == tabs_.end() || it->second.building != revision) {
    delete doc;  // the tab closed, or wants a newer text
    return;
  }
  Tab& tab = it->second;
  tab.building = 0;
  QTextDocument* old = std::exchange(tab.doc, attach(doc));
  tab.revision = revision;
  if (key == key_ && document() == old) {
    syncing_ = true;
    setDocument(doc);
    syncing_ = false;
    if (pending_selection_) select(*pending_selection_);
    update_gutter_width();
  }
  if (key == key_) pending_selection_.reset();
  delete old;
  colour_visible();
  if (built) built();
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

void CodeEditor::set_look(bool dark) {
  if (look_set_ && dark == dark_) return;
  look_set_ = true;
  QPalette p = palette();
  p.setColor(QPalette::Text, qcolor(code_text_colour(dark)));
  setPalette(p);
  dark_ = dark;
  ++generation_;  // every block is coloured again when it is next shown
  viewport()->update();
}

CodeEditor::Tab& CodeEditor::tab_for(const std::string& key, TextBuffer& buffer, intel::HighlightLanguage language,
                                     const ColourSeed* seed) {
  auto it = tabs_.find(key);
  if (it != tabs_.end()) {
    if (it->second.language != language) {
      // The file's language changed (a rename): its line ends are worked out again.
      it->second.language = language;
      seed_line_ends(it->second, nullptr);
      ++generation_;
    }
    return it->second;
  }
  Tab tab;
  tab.language = language;
  const bool fits = seed && seed->revision == buffer.revision() && seed->language == language;
  if (buffer.size() > kBuildAsideBytes) {
    // Empty until its document is made.
    auto empty = std::make_unique<QTextDocument>();
    empty->setDocumentLayout(new QPlainTextDocumentLayout(empty.get()));
    empty->setDefaultFont(font());
    tab.doc = attach(empty.release());
    Tab& kept = tabs_.emplace(key, tab).first->second;
    start_building(key, kept, buffer, seed);
    return kept;
  }
  tab.doc = attach(make_document(buffer, font(), language, fits ? &seed->line_ends : nullptr, *stop_builders_).release());
  tab.revision = buffer.revision();
  return tabs_.emplace(key, tab).first->second;
}

void CodeEditor::keep_documents(const std::vector<std::string>& keys) {
  for (auto it = tabs_.begin(); it != tabs_.end();) {
    if (it->first == key_ || std::find(keys.begin(), keys.end(), it->first) != keys.end()) {
      ++it;
      continue;
    }
    delete it->second.doc;
    it = tabs_.erase(it);
  }
}

void CodeEditor::show_buffer(const std::string& key, TextBuffer& buffer, intel::HighlightLanguage language,
                             bool dark, const ColourSeed* seed, const std::optional<TextSelection>& kept) {
  set_look(dark);
  buffer_ = &buffer;
  crlf_ = buffer.line_count() > 1 && buffer.line(0).ends_with('\r');
  Tab& tab = tab_for(key, buffer, language, seed);
  language_ = language;
  if (key == key_ && document() == tab.doc) {
    if (tab.revision != buffer.revision()) follow_buffer(tab, seed);
    colour_visible();
    return;
  }
  // Nothing is remembered per file: the cursor and the scroll position stay
  // where they were, limited to the new text.
  const int h = horizontalScrollBar()->value();
  const int v = verticalScrollBar()->value();
  syncing_ = true;
  setDocument(tab.doc);
  syncing_ = false;
  key_ = key;
  pending_selection_.reset();
  if (tab.revision != buffer.revision()) follow_buffer(tab, seed);
  if (kept) {
    const std::size_t n = buffer.char_count();
    select(TextSelection{std::min(kept->anchor, n), std::min(kept->cursor, n)});
  }
  horizontalScrollBar()->setValue(h);
  verticalScrollBar()->setValue(v);
  update_gutter_width();
  colour_visible();
}

void CodeEditor::follow_buffer(Tab& tab, const ColourSeed* seed) {
  // A document being made follows once it is in.
  if (tab.building) return;
  TextBuffer& buffer = *buffer_;
  QTextDocument* doc = tab.doc;
  QTextCursor edit(doc);
  const auto& change = buffer.last_change();
  syncing_ = true;
  if (change && change->before == tab.revision) {
    // The state's own edit, applied to the lines it touched.
    auto position = [&](TextBuffer::Place p) {
      const QTextBlock block = doc->findBlockByNumber(static_cast<int>(p.line));
      return block.position() + static_cast<int>(units_before(block.text(), p.column));
    };
    edit.beginEditBlock();
    edit.setPosition(position(change->from));
    edit.setPosition(position(change->to), QTextCursor::KeepAnchor);
    edit.insertText(q(display_from_buffer(change->text)));
    edit.endEditBlock();
  } else if (doc->isEmpty() && buffer.size() > kBuildAsideBytes) {
    // A large text read after the tab opened: made aside, then put in.
    syncing_ = false;
    start_building(key_, tab, buffer, seed);
    return;
  } else if (doc->isEmpty()) {
    // A text read after the tab opened: nothing to undo back to.
    colouring_ = true;
    doc->setPlainText(q(display_from_buffer(buffer.str())));
    colouring_ = false;
    seed_line_ends(tab, seed && seed->revision == buffer.revision() ? seed : nullptr);
    // It starts at its first line, where the view is.
    if (doc == document()) setTextCursor(QTextCursor(doc));
  } else {
    // A change of the whole text (a reload, Format, Replace all): only the
    // lines between the first and the last that differ are replaced, as
    // one step that undo takes back.
    const std::size_t have = static_cast<std::size_t>(doc->blockCount()), want = buffer.line_count();
    std::size_t top = 0;
    QTextBlock a = doc->firstBlock();
    while (top < std::min(have, want) && a.text() == shown_line(buffer.line(top))) {
      a = a.next();
      ++top;
    }
    std::size_t bottom = 0;
    QTextBlock b = doc->lastBlock();
    while (bottom < std::min(have, want) - top && b.text() == shown_line(buffer.line(want - 1 - bottom))) {
      b = b.previous();
      ++bottom;
    }
    const std::size_t old_lines = have - bottom - top, new_lines = want - bottom - top;
    if (old_lines > 0 || new_lines > 0) {
      QString middle;
      for (std::size_t l = top; l < want - bottom; ++l) {
        if (l > top) middle += QChar('\n');
        middle += shown_line(buffer.line(l));
      }
      const QTextBlock before = doc->findBlockByNumber(static_cast<int>(top) - 1);
      const QTextBlock first = doc->findBlockByNumber(static_cast<int>(top));
      const QTextBlock last = doc->findBlockByNumber(static_cast<int>(top + old_lines) - 1);
      const int end_of_before = before.isValid() ? before.position() + before.length() - 1 : 0;
      edit.beginEditBlock();
      if (old_lines > 0 && new_lines > 0) {
        edit.setPosition(first.position());
        edit.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        edit.insertText(middle);
      } else if (new_lines > 0) {
        // Lines only added: after the last line kept at the top.
        edit.setPosition(end_of_before);
        edit.insertText(before.isValid() ? QChar('\n') + middle : middle + QChar('\n'));
      } else if (before.isValid()) {
        // Lines only taken away, with the line break before them.
        edit.setPosition(end_of_before);
        edit.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        edit.removeSelectedText();
      } else {
        edit.setPosition(0);
        edit.setPosition(last.next().position(), QTextCursor::KeepAnchor);
        edit.removeSelectedText();
      }
      edit.endEditBlock();
    }
  }
  syncing_ = false;
  tab.revision = buffer.revision();
}

void CodeEditor::on_contents_change(QTextDocument* doc, int from, int removed, int added) {
  if (colouring_) return;
  const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& t) { return t.second.doc == doc; });
  if (it == tabs_.end()) return;
  Tab& tab = it->second;
  // The document's last block end is not text; a change reported up to it
  // covers one unit less on both sides.
  const int end = doc->characterCount() - 1;
  if (from + added > end) {
    const int excess = from + added - end;
    added -= excess;
    removed = std::max(0, removed - excess);
  }
  const QTextBlock first = doc->findBlock(from);
  const int last = doc->findBlock(from + std::max(added, 0)).blockNumber();
  if (!syncing_ && buffer_ && doc == document() && tab.revision == buffer_->revision()) {
    // The area's own edit, told as the units it replaced: the buffer, which
    // still holds the text as it was, says which characters they were.
    TextBuffer::Place start{static_cast<std::size_t>(first.blockNumber()),
                            chars_before(first.text(), from - first.position())};
    QTextCursor range(doc);
    range.setPosition(from);
    range.setPosition(from + std::max(added, 0), QTextCursor::KeepAnchor);
    QString now = range.selectedText();
    QString was = shown_between(*buffer_, start, advance(*buffer_, start, removed));
    // A report may be wider than the edit (an undo, colours): what did not
    // change keeps its bytes.
    qsizetype prefix = 0;
    while (prefix < std::min(now.size(), was.size()) && now.at(prefix) == was.at(prefix)) ++prefix;
    if (prefix > 0 && was.at(prefix - 1).isHighSurrogate()) --prefix;
    qsizetype suffix = 0;
    while (suffix < std::min(now.size(), was.size()) - prefix &&
           now.at(now.size() - 1 - suffix) == was.at(was.size() - 1 - suffix)) {
      ++suffix;
    }
    if (suffix > 0 && was.at(was.size() - suffix).isLowSurrogate()) --suffix;
    if (now.size() != was.size() || prefix < now.size()) {
      const TextBuffer::Place head = advance(*buffer_, start, prefix);
      const TextBuffer::Place tail = advance(*buffer_, start, was.size() - suffix);
      buffer_->replace(head, tail, typed_bytes(now.mid(prefix, now.size() - suffix - prefix)));
      tab.revision = buffer_->revision();
      if (edited) edited();
    }
  }
  if (doc == document()) colour_from(first.blockNumber(), last);
}

void CodeEditor::seed_line_ends(Tab& tab, const ColourSeed* seed) {
  set_line_ends(tab.doc, tab.language, seed && seed->language == tab.language ? &seed->line_ends : nullptr);
}

bool CodeEditor::colour_block(const QTextBlock& block, bool apply) {
  const int before = block.userState();
  intel::HighlightCarry carry = carry_into(block);
  const QString text = block.text();
  const QByteArray utf8 = text.toUtf8();
  const std::string_view line(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  const auto runs = highlight_line_runs(line, language_, dark_, carry);
  const int after = static_cast<int>(carry.code());
  QTextBlock writable = block;
  writable.setUserState(after);
  if (!apply) {
    writable.setUserData(nullptr);  // coloured when it is next shown
    return after != before;
  }
  QList<QTextLayout::FormatRange> ranges;
  std::size_t byte = 0;
  int unit = 0;
  const Rgba plain = code_text_colour(dark_);
  for (const HighlightRun& run : runs) {
    unit += static_cast<int>(utf16_length(line.substr(byte, run.start - byte)));
    const int start = unit;
    unit += static_cast<int>(utf16_length(line.substr(run.start, run.end - run.start)));
    byte = run.end;
    if (run.colour == plain || unit == start) continue;  // plain text keeps the area's own colour
    QTextLayout::FormatRange range;
    range.start = start;
    range.length = unit - start;
    range.format.setForeground(qcolor(run.colour));
    ranges << range;
  }
  const QColor faint = dark_ ? QColor(110, 110, 110) : QColor(170, 170, 170);
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != kShownCr) continue;
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(i);
    range.length = 1;
    range.format.setForeground(faint);
    ranges << range;
  }
  writable.layout()->setFormats(ranges);
  writable.setUserData(new Coloured(generation_));
  return after != before;
}

std::pair<int, int> CodeEditor::visible_blocks() const {
  const int top = firstVisibleBlock().blockNumber();
  const int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 2;
  return {top, top + lines};
}

void CodeEditor::colour_from(int first, int last) {
  const auto [top, bottom] = visible_blocks();
  // Lines on screen are coloured now, the others when they are shown; the
  // line ends go on past the edit only while they change.
  for (QTextBlock b = document()->findBlockByNumber(first); b.isValid(); b = b.next()) {
    const int n = b.blockNumber();
    const bool changed = colour_block(b, n >= top && n <= bottom);
    if (n >= last && !changed) break;
  }
}

void CodeEditor::colour_visible() {
  const auto [top, bottom] = visible_blocks();
  QTextBlock b = document()->findBlockByNumber(top);
  bool any = false;
  QTextCursor batch(document());
  for (; b.isValid() && b.blockNumber() <= bottom; b = b.next()) {
    if (coloured_in(b, generation_)) continue;
    if (!any) {
      // One step that the document takes in at once, as colours, not text.
      colouring_ = true;
      batch.beginEditBlock();
      any = true;
    }
    if (colour_block(b, true)) {
      const int n = b.blockNumber();
      // What this line leaves open changed: the lines after it follow.
      for (QTextBlock next = b.next(); next.isValid(); next = next.next()) {
        if (!colour_block(next, next.blockNumber() <= bottom) && next.blockNumber() > n) break;
      }
    }
  }
  if (any) {
    batch.endEditBlock();
    colouring_ = false;
  }
}

void CodeEditor::paintEvent(QPaintEvent* event) {
  colour_visible();
  QPlainTextEdit::paintEvent(event);
}

void CodeEditor::insert_line_break() {
  QTextCursor c = textCursor();
  c.beginEditBlock();
  c.removeSelectedText();
  if (!crlf_) {
    c.insertText(QString(QChar('\n')));
  } else {
    // Lines of this file end in CR LF, and so does each one typed; the
    // line's own "␍" stays at its end.
    const QString text = c.block().text();
    const int at = c.positionInBlock();
    if (at > 0 && at == text.size() && text.at(at - 1) == kShownCr) {
      c.insertText(QString(QChar('\n')) + kShownCr);
      c.movePosition(QTextCursor::Left);
    } else {
      c.insertText(QString(kShownCr) + QChar('\n'));
    }
  }
  c.endEditBlock();
  setTextCursor(c);
  ensureCursorVisible();
}

namespace {

// Whether the key would change the text of an editable area: a character,
// a line break, a deletion, or a cut or paste.
bool edits_text(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
      return true;
    default:
      break;
  }
  if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) return true;
  const QString text = event->text();
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }) &&
         !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

}  // namespace

void CodeEditor::keyPressEvent(QKeyEvent* event) {
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (isReadOnly() && edits_text(event)) {
    // Dropped without a word, the user would take the text as typed.
    if (typing_refused) typing_refused();
    event->accept();
    return;
  }
  if (!isReadOnly() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
    // Shift+Enter too: a line of its own, never a line separator character.
    insert_line_break();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Y && mods == Qt::ControlModifier) {
    // Redo on Ctrl+Y on every desktop, not only where the platform says so.
    redo();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

TextSelection CodeEditor::selection() const {
  if (!buffer_) return {};
  if (building()) return pending_selection_.value_or(TextSelection{});
  auto chars = [&](int position) {
    const QTextBlock block = document()->findBlock(position);
    return buffer_->offset_of({static_cast<std::size_t>(std::max(0, block.blockNumber())),
                               chars_before(block.text(), position - block.position())});
  };
  const QTextCursor c = textCursor();
  return TextSelection{chars(c.anchor()), chars(c.position())};
}

void CodeEditor::select(const TextSelection& s) {
  if (!buffer_) return;
  if (building()) {
    pending_selection_ = s;
    return;
  }
  auto position = [&](std::size_t offset) {
    const TextBuffer::Place p = buffer_->place_of(offset);
    const QTextBlock block = document()->findBlockByNumber(static_cast<int>(p.line));
    if (!block.isValid()) return document()->characterCount() - 1;
    return block.position() + static_cast<int>(units_before(block.text(), p.column));
  };
  QTextCursor c(document());
  c.setPosition(position(s.anchor));
  c.setPosition(position(s.cursor), QTextCursor::KeepAnchor);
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

QMimeData* CodeEditor::createMimeDataFromSelection() const {
  const QTextCursor c = textCursor();
  auto* data = new QMimeData;
  data->setText(own_text(c.selectionStart(), c.selectionEnd()));
  return data;
}

QString CodeEditor::own_text(int from, int to) const {
  QTextDocument* doc = document();
  const int end = doc->characterCount() - 1;
  from = std::clamp(from, 0, end);
  to = std::clamp(to, from, end);
  const auto it = tabs_.find(key_);
  const bool current = buffer_ && it != tabs_.end() && it->second.doc == doc && it->second.building == 0 &&
                       it->second.revision == buffer_->revision();
  if (current) {
    // The buffer shows character for character what the area shows.
    auto offset = [&](int position) {
      const QTextBlock block = doc->findBlock(position);
      return buffer_->offset_of({static_cast<std::size_t>(std::max(0, block.blockNumber())),
                                 chars_before(block.text(), position - block.position())});
    };
    if (from == 0 && to == end) return q(buffer_->str());
    return q(buffer_->slice(offset(from), offset(to)));
  }
  // Not yet the buffer's text: the area's own, its signs read back.
  QTextCursor range(doc);
  range.setPosition(from);
  range.setPosition(to, QTextCursor::KeepAnchor);
  return q(typed_bytes(range.selectedText()));
}

void CodeEditor::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  if (paste) {
    paste(source->text());
  } else {
    QPlainTextEdit::insertFromMimeData(source);
  }
}

}  // namespace orvek::desktop::ui
