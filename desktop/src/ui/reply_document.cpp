#include "ui/reply_document.hpp"

#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <string>
#include <utility>

#include "app/chat_look.hpp"
#include "app/conversation/inline_spans.hpp"
#include "app/conversation/reply_blocks.hpp"
#include "ui/theme.hpp"

namespace orvek::desktop::ui {

namespace conv = conversation;

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QTextCharFormat base_format(float size, const QColor& colour) {
  QTextCharFormat f;
  f.setFontPointSize(size);
  f.setForeground(colour);
  f.setFontWeight(QFont::Normal);
  f.setFontItalic(false);
  return f;
}

// A fresh block for the next piece, except the document's very first one.
void next_block(QTextCursor& cursor, bool& first, const QTextBlockFormat& format = QTextBlockFormat()) {
  if (first) {
    cursor.setBlockFormat(format);
    first = false;
  } else {
    cursor.insertBlock(format);
  }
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
        f.setFontPointSize(size * 0.94f);
        f.setForeground(strong ? colours.strong : qcolor(kAccent));
        f.setBackground(colours.extreme_bg);
        break;
    }
    cursor.insertText(q(piece), f);
  }
}

void insert_highlighted_code(QTextCursor& cursor, std::string_view code, intel::HighlightLanguage language,
                             const ChatColours& colours, float size) {
  QTextCharFormat plain = base_format(size, qcolor(code_text_colour(colours.dark)));
  plain.setFontFamilies({code_font().family()});
  plain.setFontFixedPitch(true);
  std::size_t at = 0;
  for (const ColouredToken& span : coloured_tokens(code, language, colours.dark)) {
    if (span.start > at) cursor.insertText(q(code.substr(at, span.start - at)), plain);
    QTextCharFormat token = plain;
    token.setForeground(qcolor(span.colour));
    cursor.insertText(q(code.substr(span.start, span.end - span.start)), token);
    at = span.end;
  }
  if (at < code.size()) cursor.insertText(q(code.substr(at)), plain);
}

void fill_reply_document(QTextDocument& doc, std::string_view reply, const ChatColours& colours) {
  doc.clear();
  doc.setDocumentMargin(2);
  QTextCursor cursor(&doc);
  bool fresh = true;  // the cursor's block is empty and can be used as it is
  float pending_space = 0;
  auto take_space = [&] { return std::exchange(pending_space, 0.0f); };
  auto after_frame = [&] {
    cursor = doc.rootFrame()->lastCursorPosition();
    fresh = true;
  };
  for (const conv::ReplyBlock& block : conv::plan_reply_blocks(reply)) {
    switch (block.kind) {
      case conv::BlockKind::Space:
        pending_space += block.points;
        break;
      case conv::BlockKind::Code: {
        next_block(cursor, fresh, spaced(take_space()));
        QTextFrameFormat frame;
        frame.setBackground(colours.extreme_bg);
        frame.setBorder(0);
        frame.setPadding(7);
        frame.setMargin(0);
        cursor.insertFrame(frame);
        QTextBlockFormat lines;
        lines.setNonBreakableLines(true);  // code does not wrap
        cursor.setBlockFormat(lines);
        insert_highlighted_code(cursor, block.text, block.language, colours, 12.5f);
        after_frame();
        break;
      }
      case conv::BlockKind::Table: {
        next_block(cursor, fresh, spaced(take_space()));
        QTextTableFormat format;
        format.setBorder(0);
        format.setCellSpacing(0);
        format.setCellPadding(4);
        format.setHeaderRowCount(1);
        QTextTable* table = cursor.insertTable(static_cast<int>(block.rows.size()),
                                               static_cast<int>(std::max<std::size_t>(1, block.columns)), format);
        for (std::size_t r = 0; r < block.rows.size(); ++r) {
          for (std::size_t c = 0; c < block.rows[r].size(); ++c) {
            QTextTableCell cell = table->cellAt(static_cast<int>(r), static_cast<int>(c));
            if (r % 2 == 1) {
              QTextCharFormat stripe = cell.format();
              stripe.setBackground(colours.stripe);
              cell.setFormat(stripe);
            }
            QTextCursor at = cell.firstCursorPosition();
            insert_inline_markdown(at, block.rows[r][c], conv::kTableCellSize, r == 0, colours);
          }
        }
        after_frame();
        break;
      }
      case conv::BlockKind::Rule: {
        QTextBlockFormat rule = spaced(take_space() + 3, 3);
        rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                         QTextLength(QTextLength::PercentageLength, 100));
        next_block(cursor, fresh, rule);
        break;
      }
      case conv::BlockKind::Heading:
        next_block(cursor, fresh, spaced(take_space()));
        insert_inline_markdown(cursor, block.text, block.size, true, colours);
        break;
      case conv::BlockKind::Quote: {
        next_block(cursor, fresh, spaced(take_space()));
        QTextCharFormat bar = base_format(conv::kQuoteSize, qcolor(kAccent));
        cursor.insertText(QString::fromUtf8("▏ "), bar);
        insert_inline_markdown(cursor, block.text, conv::kQuoteSize, false, colours);
        break;
      }
      case conv::BlockKind::ListItem: {
        QTextBlockFormat item = spaced(take_space());
        // A long item wraps under its own first line, not under the marker.
        item.setLeftMargin(22);
        item.setTextIndent(-14);
        next_block(cursor, fresh, item);
        QTextCharFormat marker = base_format(conv::kListMarkerSize, qcolor(kAccent));
        cursor.insertText(q(block.marker) + " ", marker);
        insert_inline_markdown(cursor, block.text, conv::kListItemSize, false, colours);
        break;
      }
      case conv::BlockKind::Paragraph:
        next_block(cursor, fresh, spaced(take_space()));
        insert_inline_markdown(cursor, block.text, conv::kParagraphSize, false, colours);
        break;
    }
  }
}

}  // namespace orvek::desktop::ui
