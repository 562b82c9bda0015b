/*
 * Draws a markdown reply into a QTextDocument and, while the reply streams in, redraws only its
 * tail. show compares the new text with what it drew last, erases from the start of the last piece
 * and draws the planned blocks from there, a Pen carrying the cursor and the gap owed from block
 * to block. The piece_ fields record the pen as it stood at that start, so they are saved and
 * restored together. An open code block is kept in code_ and loses only its unsettled end. The
 * saved positions hold only while nothing else edits the document between calls.
 */
#include "ui/reply_document.hpp"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/chat_look.hpp"
#include "app/conversation/inline_spans.hpp"
#include "app/conversation/reply_blocks.hpp"
#include "ui/form_widgets.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace conv = conversation;

namespace {

QTextCharFormat base_format(float size, const QColor& colour) {
  QTextCharFormat f;
  f.setFontPointSize(size);
  f.setForeground(colour);
  f.setFontWeight(QFont::Normal);
  f.setFontItalic(false);
  return f;
}

QTextBlockFormat spaced(float before, float after = 0) {
  QTextBlockFormat b;
  b.setTopMargin(before);
  b.setBottomMargin(after);
  return b;
}

}  // namespace

ChatColours ChatColours::of_theme(bool dark) {
  ChatColours c;
  c.dark = dark;
  if (dark) {
    c.text = QColor(200, 200, 200);
    c.strong = QColor(255, 255, 255);
    c.weak = QColor(140, 140, 140);
    c.extreme_bg = qcolor(DarkFills{}.darkest);
    c.stripe = qcolor(DarkFills{}.window);
  } else {
    c.text = QColor(60, 60, 60);
    c.strong = QColor(0, 0, 0);
    c.weak = QColor(120, 120, 120);
    c.extreme_bg = QColor(255, 255, 255);
    c.stripe = QColor(238, 238, 238);
  }
  return c;
}

QFont code_font() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

void insert_inline_markdown(QTextCursor& cursor, std::string_view text, float size, bool strong,
                            const ChatColours& colours) {
  for (const conv::InlineSpan& span : conv::split_inline_spans(text)) {
    const std::string_view piece = text.substr(span.begin, span.end - span.begin);
    // Each span starts from a new format, so italics or a code background do not run on into the
    // next one.
    QTextCharFormat f = base_format(size, strong ? colours.strong : colours.text);
    switch (span.kind) {
      case conv::InlineSpanKind::Plain:
        break;
      case conv::InlineSpanKind::Bold:
        // Bold is the strong colour, not a heavier face.
        f.setForeground(colours.strong);
        break;
      case conv::InlineSpanKind::Italic:
        f.setFontItalic(true);
        break;
      case conv::InlineSpanKind::Code:
        f.setFontFamilies({code_font().family()});
        f.setFontFixedPitch(true);
        // Code is set slightly smaller than the text around it: 12.5 points become 11.75.
        f.setFontPointSize(size * 0.94f);
        // In strong text, such as a heading or a table's first row, code keeps the strong colour
        // instead of the accent.
        f.setForeground(strong ? colours.strong : qcolor(kAccent));
        f.setBackground(colours.extreme_bg);
        break;
    }
    cursor.insertText(q(piece), f);
  }
}

namespace {

// Appends code[from, to) in the code font, coloured by `spans` (tokens of `code`).
void insert_code_run(QTextCursor& cursor, std::string_view code, const std::vector<ColouredToken>& spans,
                     std::size_t from, std::size_t to, const ChatColours& colours, float size) {
  QTextCharFormat plain = base_format(size, qcolor(code_text_colour(colours.dark)));
  plain.setFontFamilies({code_font().family()});
  plain.setFontFixedPitch(true);
  // `at` is the end of what has been inserted; gaps between tokens are drawn plain. For the range
  // 0 to 10 and one token from 3 to 5, this inserts 0 to 3 plain, 3 to 5 coloured and 5 to 10
  // plain.
  std::size_t at = from;
  for (const ColouredToken& span : spans) {
    // Tokens must come sorted by start, as the loop stops at the first one past `to`. `from` must
    // not fall inside a token, because a token is drawn from its own start; one that crosses `to`
    // is cut there.
    if (span.end <= from) continue;
    if (span.start >= to) break;
    if (span.start > at) cursor.insertText(q(code.substr(at, span.start - at)), plain);
    QTextCharFormat token = plain;
    token.setForeground(qcolor(span.colour));
    const std::size_t end = std::min(span.end, to);
    cursor.insertText(q(code.substr(span.start, end - span.start)), token);
    at = end;
  }
  if (at < to) cursor.insertText(q(code.substr(at, to - at)), plain);
}

constexpr float kCodeSize = 12.5f;

}  // namespace

void insert_highlighted_code(QTextCursor& cursor, std::string_view code, intel::HighlightLanguage language,
                             const ChatColours& colours, float size) {
  insert_code_run(cursor, code, coloured_tokens(code, language, colours.dark), 0, code.size(), colours, size);
}

// Where the next block goes: `fresh` while the cursor's block is empty and
// can be used as it is; `space` the gap owed to the next block.
struct ReplyRenderer::Pen {
  QTextCursor cursor;
  bool fresh = true;
  float space = 0;
  // Hands over the gap and sets it to zero, so it is paid once. Space blocks of 4 and 6 in a row
  // give the next block a top margin of 10.
  float take_space() { return std::exchange(space, 0.0f); }
  void next_block(const QTextBlockFormat& format = QTextBlockFormat()) {
    // An empty document already has one block, and so has the place after a frame; inserting
    // another there would leave a blank line.
    if (fresh) {
      cursor.setBlockFormat(format);
      fresh = false;
    } else {
      cursor.insertBlock(format);
    }
  }
  void after_frame(QTextDocument& doc) {
    // Leaves the frame or table for the empty block Qt keeps after it. This fits only while the
    // frame is the last thing in the document.
    cursor = doc.rootFrame()->lastCursorPosition();
    fresh = true;
  }
};

// A code block still streaming in: its text up to the last point where
// highlighting can resume is drawn for good and ends at `settled_end`.
struct ReplyRenderer::OpenCode {
  QTextFrame* frame = nullptr;
  std::string fence;
  intel::HighlightLanguage language = intel::HighlightLanguage::Plain;
  std::string settled;
  int settled_end = 0;
};

ReplyRenderer::ReplyRenderer(QTextDocument& doc, const ChatColours& colours) : doc_(doc), colours_(colours) {}

// code_ owns an OpenCode, which is a complete type only from here on, so the destructor has to be
// defined after it.
ReplyRenderer::~ReplyRenderer() = default;

// Empties the document together with all that describes positions in it. piece_fresh_ becomes true
// because a cleared document still holds one empty block.
void ReplyRenderer::restart() {
  doc_.clear();
  doc_.setDocumentMargin(2);
  shown_.clear();
  piece_ = {};
  piece_position_ = 0;
  piece_fresh_ = true;
  piece_space_ = 0;
  code_.reset();
}

void ReplyRenderer::show(std::string_view reply) {
  // "Hel" followed by "Hello" grows, while "Hello" followed by "Help" starts over. drawn_ is
  // needed for the first call: an empty reply equals the empty shown_ and would return before the
  // document had been cleared.
  const bool grows = drawn_ && reply.starts_with(shown_);
  if (grows && reply.size() == shown_.size()) return;
  if (!grows) restart();
  drawn_ = true;
  shown_.append(reply.substr(shown_.size()));
  const conv::ReplyTail tail = conv::plan_reply_tail(reply, piece_);
  Pen pen;
  std::size_t first = 0;
  // The code block that was streaming, its settled text kept.
  const bool same_code = code_ && !tail.blocks.empty() && tail.blocks[0].kind == conv::BlockKind::Code &&
                         tail.blocks[0].fence_extension == code_->fence &&
                         conv::code_goes_on(code_->settled, tail.blocks[0].text);
  if (same_code) {
    // The code block that was streaming goes on where its colours settled.
    const bool still_last = tail.last_piece_block == 0;
    // Once a later piece has begun, the code is complete: its rest is drawn with nothing left
    // open, and code_ is dropped so that no later call resumes it.
    update_code(tail.blocks[0].text, still_last && tail.open_code);
    if (!still_last) code_.reset();
    pen.after_frame(doc_);
    // Block 0 is done. If it is still the last piece, the loop also passes over saving the piece,
    // which is right because its start has not moved.
    first = 1;
  } else {
    // Must go before the erasing below, which can remove the frame that code_ points to.
    code_.reset();
    // Erasing joins the block before the piece with what follows it; that
    // block keeps its own formats.
    QTextCursor erase(&doc_);
    erase.setPosition(piece_position_);
    const QTextBlockFormat block = erase.blockFormat();
    const QTextCharFormat chars = erase.blockCharFormat();
    erase.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    erase.removeSelectedText();
    erase.setBlockFormat(block);
    erase.setBlockCharFormat(chars);
    // Puts the pen back as it was before the last piece was drawn, with the same gap owed, so the
    // redrawn blocks get the same spacing.
    pen.cursor = QTextCursor(&doc_);
    pen.cursor.setPosition(piece_position_);
    pen.fresh = piece_fresh_;
    pen.space = piece_space_;
  }
  // Runs one step past the last block, so a last piece that starts after all of them is saved too.
  // Saving comes before drawing, as the position wanted is where the piece begins.
  for (std::size_t i = first; i <= tail.blocks.size(); ++i) {
    if (i == tail.last_piece_block) {
      piece_ = tail.last_piece;
      piece_position_ = pen.cursor.position();
      piece_fresh_ = pen.fresh;
      piece_space_ = pen.space;
    }
    if (i < tail.blocks.size()) draw(tail.blocks[i], pen, i == tail.last_piece_block && tail.open_code);
  }
}

// Rewrites the open frame from settled_end on. With 100 bytes settled, 140 in `code` and 30 more
// settling, bytes 100 to 130 are now drawn for good, and 130 to 140 are drawn again next time.
void ReplyRenderer::update_code(std::string_view code, bool open) {
  if (code.size() < code_->settled.size()) {
    // settled holds bytes but settled_end is a document position, so the byte count cannot be
    // subtracted: "é" is two bytes and one position.
    code_->settled_end -= static_cast<int>(q(std::string_view(code_->settled).substr(code.size())).size());
    code_->settled.resize(code.size());
  }
  QTextCursor cursor(&doc_);
  cursor.setPosition(code_->settled_end);
  // Selects only up to the frame's last position, so the frame itself and the settled text before
  // the selection survive.
  cursor.setPosition(code_->frame->lastPosition(), QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  const std::string_view rest = code.substr(code_->settled.size());
  const SettlingCode colouring = colour_settling_code(rest, code_->language, colours_.dark);
  // A closed block settles nothing more: the first run below inserts nothing and the second draws
  // all of the rest.
  const std::size_t settle = open ? colouring.settled : 0;
  insert_code_run(cursor, rest, colouring.tokens, 0, settle, colours_, kCodeSize);
  code_->settled.append(rest.substr(0, settle));
  // Has to be read between the two runs, after the settled text and before the part that will be
  // erased next time.
  code_->settled_end = cursor.position();
  insert_code_run(cursor, rest, colouring.tokens, settle, rest.size(), colours_, kCodeSize);
}

void ReplyRenderer::draw(const conv::ReplyBlock& block, Pen& pen, bool open_code) {
  switch (block.kind) {
    case conv::BlockKind::Space:
      pen.space += block.points;
      break;
    case conv::BlockKind::Code: {
      pen.next_block(spaced(pen.take_space()));
      QTextFrameFormat frame;
      frame.setBackground(colours_.extreme_bg);
      frame.setBorder(0);
      frame.setPadding(7);
      frame.setMargin(0);
      // insertFrame leaves the cursor inside the frame, so the block format and the code that
      // follow land there.
      QTextFrame* inserted = pen.cursor.insertFrame(frame);
      QTextBlockFormat lines;
      lines.setNonBreakableLines(true);  // code does not wrap
      // Set before any text goes in, as the blocks that line breaks in the code create take over
      // this format.
      pen.cursor.setBlockFormat(lines);
      if (open_code) {
        code_ = std::make_unique<OpenCode>();
        code_->frame = inserted;
        code_->fence = block.fence_extension;
        code_->language = block.language;
        // Nothing is settled yet, so this is the frame's first position. update_code reads both
        // the frame and this position, so they are set before the call.
        code_->settled_end = pen.cursor.position();
        update_code(block.text, true);
      } else {
        insert_highlighted_code(pen.cursor, block.text, block.language, colours_, kCodeSize);
      }
      pen.after_frame(doc_);
      break;
    }
    case conv::BlockKind::Table: {
      pen.next_block(spaced(pen.take_space()));
      QTextTableFormat format;
      format.setBorder(0);
      format.setCellSpacing(0);
      format.setCellPadding(4);
      format.setHeaderRowCount(1);
      // Qt makes no table with zero columns, so at least one is asked for.
      QTextTable* table = pen.cursor.insertTable(static_cast<int>(block.rows.size()),
                                                 static_cast<int>(std::max<std::size_t>(1, block.columns)), format);
      for (std::size_t r = 0; r < block.rows.size(); ++r) {
        for (std::size_t c = 0; c < block.rows[r].size(); ++c) {
          QTextTableCell cell = table->cellAt(static_cast<int>(r), static_cast<int>(c));
          // Row 0 is the header, drawn strong without a stripe; rows 1, 3, 5 and so on get the
          // stripe.
          if (r % 2 == 1) {
            QTextCharFormat stripe = cell.format();
            stripe.setBackground(colours_.stripe);
            cell.setFormat(stripe);
          }
          QTextCursor at = cell.firstCursorPosition();
          insert_inline_markdown(at, block.rows[r][c], conv::kTableCellSize, r == 0, colours_);
        }
      }
      pen.after_frame(doc_);
      break;
    }
    case conv::BlockKind::Rule: {
      // Adds its own 3 points to the gap owed: with 8 owed, 11 above the line and 3 below.
      QTextBlockFormat rule = spaced(pen.take_space() + 3, 3);
      rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
      pen.next_block(rule);
      break;
    }
    case conv::BlockKind::Heading:
      pen.next_block(spaced(pen.take_space()));
      insert_inline_markdown(pen.cursor, block.text, block.size, true, colours_);
      break;
    case conv::BlockKind::Quote: {
      pen.next_block(spaced(pen.take_space()));
      QTextCharFormat bar = base_format(conv::kQuoteSize, qcolor(kAccent));
      pen.cursor.insertText(QString::fromUtf8("▏ "), bar);
      insert_inline_markdown(pen.cursor, block.text, conv::kQuoteSize, false, colours_);
      break;
    }
    case conv::BlockKind::ListItem: {
      QTextBlockFormat item = spaced(pen.take_space());
      // A long item wraps under its own first line, not under the marker.
      item.setLeftMargin(22);
      // The marker line starts at 22 - 14 = 8, and wrapped lines start at 22.
      item.setTextIndent(-14);
      pen.next_block(item);
      QTextCharFormat marker = base_format(conv::kListMarkerSize, qcolor(kAccent));
      pen.cursor.insertText(q(block.marker) + " ", marker);
      insert_inline_markdown(pen.cursor, block.text, conv::kListItemSize, false, colours_);
      break;
    }
    case conv::BlockKind::Paragraph:
      pen.next_block(spaced(pen.take_space()));
      insert_inline_markdown(pen.cursor, block.text, conv::kParagraphSize, false, colours_);
      break;
  }
}

void fill_reply_document(QTextDocument& doc, std::string_view reply, const ChatColours& colours) {
  // A new renderer has drawn nothing, so show clears `doc` first and replaces what it held. The
  // streaming state goes with the temporary, so each call draws the whole reply.
  ReplyRenderer(doc, colours).show(reply);
}

}  // namespace orvek::desktop::ui
