// The inline span splitter and the reply block plan, case by case.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "conversation/inline_spans.hpp"
#include "conversation/reply_blocks.hpp"

namespace orvek::desktop::conversation {
namespace {

using K = InlineSpanKind;
using Run = std::pair<K, std::string>;

// Turns spans into pairs of kind and text that compare easily. A span holds byte offsets into the
// source with its markers left out, so "**bold**" yields "bold".
std::vector<Run> runs(std::string_view text) {
  std::vector<Run> out;
  for (const InlineSpan& s : split_inline_spans(text)) out.emplace_back(s.kind, std::string(text.substr(s.begin, s.end - s.begin)));
  return out;
}

struct SpanCase {
  std::string text;
  std::vector<Run> expected;
};

TEST(InlineSpans, SplitsMarkersAsTheTranscriptShowsThem) {
  // A marker with no partner stays as text, and so does a pair around nothing. Spans do not nest:
  // stars inside bold or code are literal. In "*a**b*" the second star closes the first, giving
  // two italics; in "**a*" no "**" closes, so one star is plain and the rest is italic.
  // Underscores mark nothing, and the é rows check that byte offsets do not cut a character of two
  // bytes.
  const std::vector<SpanCase> cases = {
      {"**bold** then *it* and `code`",
       {{K::Bold, "bold"}, {K::Plain, " then "}, {K::Italic, "it"}, {K::Plain, " and "}, {K::Code, "code"}}},
      {"a ** lonely", {{K::Plain, "a ** lonely"}}},
      {"a * lonely", {{K::Plain, "a * lonely"}}},
      {"****", {{K::Plain, "****"}}},
      {"``", {{K::Plain, "``"}}},
      {"**x *y* z**", {{K::Bold, "x *y* z"}}},
      {"`a*b*c`", {{K::Code, "a*b*c"}}},
      {"*a**b*", {{K::Italic, "a"}, {K::Italic, "b"}}},
      {"**a*", {{K::Plain, "*"}, {K::Italic, "a"}}},
      {"_a_ __b__", {{K::Plain, "_a_ __b__"}}},
      {"", {}},
      {"é**b**é", {{K::Plain, "é"}, {K::Bold, "b"}, {K::Plain, "é"}}},
      {"`x` y", {{K::Code, "x"}, {K::Plain, " y"}}},
  };
  for (const SpanCase& c : cases) EXPECT_EQ(runs(c.text), c.expected) << c.text;
}

// Leaves out the gaps so that a test of kinds and texts does not depend on the spacing around each
// block.
std::vector<ReplyBlock> without_spaces(const std::vector<ReplyBlock>& blocks) {
  std::vector<ReplyBlock> out;
  for (const ReplyBlock& b : blocks) {
    if (b.kind != BlockKind::Space) out.push_back(b);
  }
  return out;
}

TEST(ReplyBlocks, CodeFencesTakeTheirLanguageFromTheFirstWordAndAliases) {
  struct Case {
    std::string fence;
    std::string extension;
    intel::HighlightLanguage language;
  };
  using L = intel::HighlightLanguage;
  // Only the first word counts, in either case. Known names become their extension (rust to rs,
  // yml to yaml), and a name with a dot gives what follows it, so c.rs is rs, but a name that
  // starts with its dot has none. An unknown word such as bash is kept as the extension and
  // highlighted as plain text.
  const std::vector<Case> cases = {
      {"```rust", "rs", L::Rust},           {"```RUST", "rs", L::Rust},
      {"```Python extra words", "py", L::Python}, {"```", "", L::Plain},
      {"```bash", "bash", L::Plain},        {"```c.rs", "rs", L::Rust},
      {"```typescript", "ts", L::Script},   {"```tsx", "tsx", L::Script},
      {"```json", "json", L::Json},         {"  ```yml", "yaml", L::Plain},
      {"```a/.b", "", L::Plain},
  };
  for (const Case& c : cases) {
    const auto blocks = without_spaces(plan_reply_blocks(c.fence + "\nx = 1\n```\n"));
    ASSERT_EQ(blocks.size(), 1u) << c.fence;
    EXPECT_EQ(blocks[0].kind, BlockKind::Code);
    EXPECT_EQ(blocks[0].fence_extension, c.extension) << c.fence;
    EXPECT_EQ(blocks[0].language, c.language) << c.fence;
  }
}

TEST(ReplyBlocks, CodeBodyIsLiteralUntilAnIndentedOrPlainClosingFence) {
  // Inside the fence, lines that look like a heading, a table or an item stay text. The closing
  // fence may be indented, and it is not part of the block's text.
  const auto blocks = plan_reply_blocks("Intro\n```py\n# not a heading\n| not | table |\n- item\n   ```\nAfter");
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].kind, BlockKind::Paragraph);
  EXPECT_EQ(blocks[1].kind, BlockKind::Code);
  EXPECT_EQ(blocks[1].text, "# not a heading\n| not | table |\n- item");
  EXPECT_EQ(blocks[1].line, 6u);  // the line after the closing fence keys the block
  EXPECT_EQ(blocks[2].kind, BlockKind::Space);
  EXPECT_EQ(blocks[2].points, 4);
  EXPECT_EQ(blocks[3].text, "After");

  // A fence that is never closed takes the rest of the reply. Carriage returns and the blanks at
  // the end of the text are dropped, and the block is keyed by the number of lines, here 4.
  const auto open = plan_reply_blocks("```\nline one\r\nline two  \n\n");
  ASSERT_EQ(without_spaces(open).size(), 1u);
  EXPECT_EQ(open[0].text, "line one\nline two");
  EXPECT_EQ(open[0].line, 4u);
}

TEST(ReplyBlocks, TablesDropAlignmentRowsAndEndAtABlankLine) {
  // The seven blocks are a gap, the first table, a gap, the blank line's own gap, then a gap, the
  // second table and a gap.
  const auto blocks = plan_reply_blocks("| A | B |\n|:--|--:|\n| 1 | **2** | 3 |\n\n|x|\n  | y\n");
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[0].points, 4);
  EXPECT_EQ(blocks[1].kind, BlockKind::Table);
  EXPECT_EQ(blocks[1].rows, (std::vector<std::vector<std::string>>{{"A", "B"}, {"1", "**2**", "3"}}));
  // The widest row sets the number of columns: the header has two cells but the last row has
  // three.
  EXPECT_EQ(blocks[1].columns, 3u);
  EXPECT_EQ(blocks[1].line, 3u);
  EXPECT_EQ(blocks[2].points, 6);
  EXPECT_EQ(blocks[3].points, 5);  // the blank line
  EXPECT_EQ(blocks[5].kind, BlockKind::Table);
  // A row may be indented and may lack its closing bar.
  EXPECT_EQ(blocks[5].rows, (std::vector<std::vector<std::string>>{{"x"}, {"y"}}));
  EXPECT_EQ(blocks[5].line, 6u);

  // With nothing but alignment rows and empty cells there is no table, and the gaps around it are
  // left out as well.
  EXPECT_TRUE(plan_reply_blocks("|---|:-:|\n| | |\n|\n").empty());
}

TEST(ReplyBlocks, LineRulesPickHeadingsRulesQuotesAndItems) {
  struct Case {
    std::string line;
    BlockKind kind;
    std::string text;
    std::string marker = {};
    int level = 0;
  };
  // One to four # followed by a blank make a heading, and only that one blank is removed, so "#
  // Title" keeps the other. A rule is exactly three marks, which leaves "----" a paragraph and "-
  // - -" an item. A numbered item needs digits, a dot and a blank: "1.5" has no blank and "a1." is
  // not all digits, while no digits at all, as in ". bare", still passes.
  const std::vector<Case> cases = {
      {"# Title", BlockKind::Heading, "Title", "", 1},
      {"#  Title", BlockKind::Heading, " Title", "", 1},
      {"#### Four", BlockKind::Heading, "Four", "", 4},
      {"##### Five", BlockKind::Paragraph, "##### Five"},
      {"#NoBlank", BlockKind::Paragraph, "#NoBlank"},
      {"---", BlockKind::Rule, ""},
      {"***", BlockKind::Rule, ""},
      {"___", BlockKind::Rule, ""},
      {"----", BlockKind::Paragraph, "----"},
      {"- - -", BlockKind::ListItem, "- -", "•"},
      {"   - indented", BlockKind::ListItem, "indented", "•"},
      {"* star", BlockKind::ListItem, "star", "•"},
      {"> quoted *text*", BlockKind::Quote, "quoted *text*"},
      {"10. tenth", BlockKind::ListItem, "tenth", "10."},
      {". bare", BlockKind::ListItem, "bare", "."},
      {"1.5 litres", BlockKind::Paragraph, "1.5 litres"},
      {"a1. word", BlockKind::Paragraph, "a1. word"},
      {"plain words", BlockKind::Paragraph, "plain words"},
  };
  for (const Case& c : cases) {
    // A heading or a rule brings gaps of its own, which would break the count of one block.
    const auto blocks = without_spaces(plan_reply_blocks(c.line));
    ASSERT_EQ(blocks.size(), 1u) << c.line;
    EXPECT_EQ(blocks[0].kind, c.kind) << c.line;
    EXPECT_EQ(blocks[0].text, c.text) << c.line;
    EXPECT_EQ(blocks[0].marker, c.marker) << c.line;
    EXPECT_EQ(blocks[0].level, c.level) << c.line;
  }
}

TEST(ReplyBlocks, SpacingAroundHeadingsRulesAndBlankLines) {
  // Lists the gaps of a plan in order, with -1 standing for any block that is not a gap.
  const auto gaps = [](std::string_view reply) {
    std::vector<float> out;
    for (const ReplyBlock& b : plan_reply_blocks(reply)) out.push_back(b.kind == BlockKind::Space ? b.points : -1);
    return out;
  };
  EXPECT_EQ(gaps("# a"), (std::vector<float>{8, -1, 2}));
  EXPECT_EQ(gaps("## a"), (std::vector<float>{8, -1, 2}));
  EXPECT_EQ(gaps("### a"), (std::vector<float>{5, -1, 2}));
  EXPECT_EQ(gaps("---"), (std::vector<float>{3, -1}));
  // Three blank lines give three gaps of 5; the final line feed does not start a fourth line.
  EXPECT_EQ(gaps("\n\n  \n"), (std::vector<float>{5, 5, 5}));
  // Each heading plans as gap, heading, gap, which puts the four headings at 1, 4, 7 and 10.
  const auto sizes = plan_reply_blocks("# a\n## b\n### c\n#### d");
  EXPECT_EQ(sizes[1].size, 19.0f);
  EXPECT_EQ(sizes[4].size, 16.5f);
  EXPECT_EQ(sizes[7].size, 14.5f);
  EXPECT_EQ(sizes[10].size, 13.5f);
}

// A reply streams in a few characters at a time and is planned again from
// the start of its last piece: the plan must always be the whole reply's.
TEST(ReplyBlocks, PlanningFromTheLastPieceGivesTheWholeReplysPlan) {
  const std::vector<std::string> replies = {
      "## Done\n\nI wrote **greet.py**.\r\n\n```python\ndef greet():\n    return 1\n\n```\n- one\n- two\n\n"
      "| File | Lines |\n|---|---|\n| greet.py | 7 |\n\n> quoted\n---\n1. first\n``` \nopen code",
      "```\n```\n|\n|---|\n\n\n# h\n  ```rs\n  x\n    ```  \ntext",
      "| a |\n| b |\nafter\n```js\nlet ``` = 1;\n``\n```",
  };
  for (const std::string& reply : replies) {
    ReplyCut cut;
    std::vector<ReplyBlock> kept;  // the blocks before the last piece, planned for good
    // The reply grows by one byte at a time, from empty to whole, so it is also cut inside a
    // fence, a table row and a "\r\n" pair.
    for (std::size_t k = 0; k <= reply.size(); ++k) {
      const std::string_view prefix = std::string_view(reply).substr(0, k);
      // Planning starts at the cut found for the shorter prefix. Those blocks, put after the kept
      // ones, must equal a plan of the whole prefix.
      const ReplyTail tail = plan_reply_tail(prefix, cut);
      std::vector<ReplyBlock> joined = kept;
      joined.insert(joined.end(), tail.blocks.begin(), tail.blocks.end());
      ASSERT_EQ(joined, plan_reply_blocks(prefix)) << "[" << prefix << "] from byte " << cut.byte;
      // This index may equal the number of blocks, since a last piece can plan to no block at all,
      // as a table with only an alignment row does.
      ASSERT_LE(tail.last_piece_block, tail.blocks.size());
      ASSERT_TRUE(tail.last_piece.byte == 0 || prefix[tail.last_piece.byte - 1] == '\n');
      // The blocks before the last piece are settled and kept. The last piece is planned again
      // next time, because more text can still change it. The kept blocks and the cut must move on
      // together, or blocks would be lost or doubled.
      kept.insert(kept.end(), tail.blocks.begin(), tail.blocks.begin() + static_cast<long>(tail.last_piece_block));
      cut = tail.last_piece;
    }
  }
}

TEST(ReplyBlocks, TheLastPieceIsALineACodeBlockOrATable) {
  struct Case {
    std::string reply;
    std::size_t byte, line;
    bool open_code;
  };
  // A final line feed does not start a new piece, so "one\ntwo\n" still cuts at byte 4. A code
  // block or a table is one piece from its first line on. Once "three" follows the closed fence,
  // the cut moves past it: 4 + 6 + 6 + 4 = 20 bytes and four lines. open_code holds only while the
  // closing fence has not come.
  const std::vector<Case> cases = {
      {"", 0, 0, false},
      {"one\ntwo", 4, 1, false},
      {"one\ntwo\n", 4, 1, false},
      {"one\n```py\nx = 1\ny", 4, 1, true},
      {"one\n```py\nx = 1\n```", 4, 1, false},
      {"one\n```py\nx = 1\n```\n", 4, 1, false},
      {"one\n```py\nx = 1\n```\nthree", 20, 4, false},
      {"one\n| a |\n|---|\n| b", 4, 1, false},
  };
  for (const Case& c : cases) {
    const ReplyTail tail = plan_reply_tail(c.reply, {});
    EXPECT_EQ(tail.last_piece, (ReplyCut{c.byte, c.line})) << c.reply;
    EXPECT_EQ(tail.open_code, c.open_code) << c.reply;
  }
}

// A blank line in the middle counts, so "a\n\nb" has three, while the line feed that ends the text
// adds none.
TEST(ReplyBlocks, CountLinesIgnoresAFinalLineFeed) {
  EXPECT_EQ(count_lines(""), 0u);
  EXPECT_EQ(count_lines("a"), 1u);
  EXPECT_EQ(count_lines("a\nb\n"), 2u);
  EXPECT_EQ(count_lines("a\n\nb"), 3u);
}

}  // namespace
}  // namespace orvek::desktop::conversation
