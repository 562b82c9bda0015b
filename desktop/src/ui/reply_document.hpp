#pragma once
// An assistant reply as a rich text document: the reply's blocks (headings,
// paragraphs, list items, quotes, rules, tables and code blocks with syntax
// colours) with their running text split into plain, bold, italic and code
// runs. The transcript shows the document; tests read its text and formats.
#include <QColor>
#include <QFont>
#include <memory>
#include <string>
#include <string_view>

#include "app/chat_look.hpp"
#include "app/conversation/reply_blocks.hpp"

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

// Keeps a document showing a reply that grows while it streams in. Text
// appended to the reply redraws only the reply's last piece (its last line,
// code block or table), and in a code block that is still open only the
// lines whose colours can still change, so a reply costs its length about
// once, not its whole length again at every piece. Any other change draws
// the whole reply again.
class ReplyRenderer {
 public:
  ReplyRenderer(QTextDocument& doc, const ChatColours& colours);
  ~ReplyRenderer();
  ReplyRenderer(const ReplyRenderer&) = delete;
  ReplyRenderer& operator=(const ReplyRenderer&) = delete;
  void show(std::string_view reply);

 private:
  struct Pen;
  struct OpenCode;
  void restart();
  void draw(const conversation::ReplyBlock& block, Pen& pen, bool open_code);
  void update_code(std::string_view code, bool open);

  QTextDocument& doc_;
  ChatColours colours_;
  bool drawn_ = false;
  std::string shown_;
  // Where the last piece starts, in the reply and in the document, and the
  // drawing state there.
  conversation::ReplyCut piece_;
  int piece_position_ = 0;
  bool piece_fresh_ = true;
  float piece_space_ = 0;
  std::unique_ptr<OpenCode> code_;  // the last piece, while it is a code block
};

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
