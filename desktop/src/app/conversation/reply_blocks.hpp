#pragma once
// An assistant reply read line by line into the blocks the transcript draws:
// code blocks, tables, headings, rules, quotes, list items, paragraphs and
// the vertical gaps between them. Nothing nests; indentation is ignored.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "intel/syntax.hpp"

namespace orvek::desktop::conversation {

enum class BlockKind { Space, Code, Table, Rule, Heading, Quote, ListItem, Paragraph };

struct ReplyBlock {
  BlockKind kind = BlockKind::Paragraph;
  // Space: the gap in points.
  float points = 0;
  // Heading, Quote, ListItem, Paragraph: the running text (inline markers
  // still in it). Code: the shown text.
  std::string text;
  // Heading: 1 to 4 and its font size; the text is drawn strong.
  int level = 0;
  float size = 0;
  // ListItem: "•" or the item's digits and ".".
  std::string marker;
  // Code: the fence word after the alias table, and its highlighting.
  std::string fence_extension;
  intel::HighlightLanguage language = intel::HighlightLanguage::Plain;
  // Table: rows of trimmed cells (alignment rows dropped), the widest row's
  // cell count; the first row is drawn strong.
  std::vector<std::vector<std::string>> rows;
  std::size_t columns = 0;
  // Code and Table: the line index after the block; with the entry index it
  // keys the toolkit's remembered scroll offset.
  std::size_t line = 0;
  bool operator==(const ReplyBlock&) const = default;
};

// Text sizes in points.
inline constexpr float kParagraphSize = 13.5f;
inline constexpr float kListItemSize = 13.5f;
inline constexpr float kListMarkerSize = 13.0f;
inline constexpr float kQuoteSize = 13.0f;
inline constexpr float kTableCellSize = 13.0f;

std::vector<ReplyBlock> plan_reply_blocks(std::string_view reply);

// A line start of a reply outside any code block or table, where planning
// can begin again.
struct ReplyCut {
  std::size_t byte = 0;  // offset into the reply
  std::size_t line = 0;  // index of the line that starts there
  bool operator==(const ReplyCut&) const = default;
};

// The blocks of a reply from a cut on. A reply is read in pieces: one line,
// or a whole code block or table. Text appended to the reply can change only
// its last piece, so a reply that streams in is planned again from there.
struct ReplyTail {
  std::vector<ReplyBlock> blocks;  // `line` fields count from the reply's start
  std::size_t last_piece_block = 0;  // the first block of the last piece
  ReplyCut last_piece;               // where the last piece starts
  bool open_code = false;            // the last piece is a code block whose closing fence has not come
};
ReplyTail plan_reply_tail(std::string_view reply, ReplyCut from);
// True when a streaming code block's text `now` goes on from `before`: more
// text came, or the closing fence took back the white space at its end.
bool code_goes_on(std::string_view before, std::string_view now);

// The file extension a code fence word stands for: lower-cased first word,
// mapped through the alias table ("rust" → "rs", "python" → "py", …), then
// the text after its last "." ("c.rs" → "rs").
std::string fence_extension(std::string_view fence_line_rest);

// Lines counted as the transcript counts them: a final line feed starts no
// new line, and an empty text has none.
std::size_t count_lines(std::string_view text);

}  // namespace orvek::desktop::conversation
