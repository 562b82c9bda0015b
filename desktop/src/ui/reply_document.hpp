#pragma once
// An assistant reply as a rich text document: the reply's blocks (headings,
// paragraphs, list items, quotes, rules, tables and code blocks with syntax
// colours) with their running text split into plain, bold, italic and code
// runs. The transcript shows the document; tests read its text and formats.
#include <QColor>
#include <QFont>
#include <string_view>

#include "app/chat_look.hpp"

class QTextDocument;
class QTextCursor;

namespace orvek::desktop::ui {

// The theme's colours the chat draws with.
struct ChatColours {
  bool dark = true;
  QColor text;        // running text
  QColor strong;      // bold runs, headings, the first table row
  QColor weak;        // hints and secondary lines
  QColor extreme_bg;  // behind code: the colour of text fields
  QColor stripe;      // every other table row
  static ChatColours of_theme(bool dark);
};

// Clears `doc` and fills it with the reply. Sizes are in points.
void fill_reply_document(QTextDocument& doc, std::string_view reply, const ChatColours& colours);

// One line of running text appended at the cursor as plain, bold, italic and
// code runs; `strong` paints every run in the strong colour.
void insert_inline_markdown(QTextCursor& cursor, std::string_view text, float size, bool strong,
                            const ChatColours& colours);

// A source text appended at the cursor in the code font, coloured by the
// core highlighter.
void insert_highlighted_code(QTextCursor& cursor, std::string_view code, intel::HighlightLanguage language,
                             const ChatColours& colours, float size);

QFont code_font();

}  // namespace orvek::desktop::ui
