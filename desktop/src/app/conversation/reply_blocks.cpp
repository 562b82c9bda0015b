/*
 * Turns an assistant reply into a flat list of drawable blocks, working piece by piece: a fenced
 * code block, a run of table lines, or one other line. Code and tables are gathered in the main
 * loop because they span lines; other lines go to a helper that picks the block kind from the
 * line's first characters. Before reading a piece the loop records where it starts, both in the
 * reply and in the block list, so a caller with a growing reply can keep the earlier blocks and
 * plan again from that cut.
 */
#include "reply_blocks.hpp"

#include <algorithm>
#include <utility>

#include "base/lines.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop::conversation {

namespace {

constexpr std::string_view kFence = "```";

// A text shorter than the prefix is compared whole and simply does not match, since substr clamps
// its length.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

ReplyBlock space(float points) {
  ReplyBlock b;
  b.kind = BlockKind::Space;
  b.points = points;
  return b;
}

ReplyBlock text_block(BlockKind kind, std::string_view text) {
  ReplyBlock b;
  b.kind = kind;
  b.text = std::string(text);
  return b;
}

// The step is at least one byte, so the loop still ends if decoding reports a length of zero.
std::string_view first_word(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t len = 0;
    const char32_t cp = utf8::decode_at(text, end, &len);
    if (utf8::is_white_space(cp)) break;
    end += std::max<std::size_t>(len, 1);
  }
  return text.substr(0, end);
}

// The extension of a path's last component ("/" and "\" both separate);
// none for ".." or a name whose only dot is its first character.
std::string_view path_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Bars at both ends are stripped first, so "| a | b |" gives "a" and "b" with no empty cells at
// the edges. A line of bars alone still gives one empty cell.
std::vector<std::string> table_row(std::string_view line) {
  std::string_view t = utf8::trim(line);
  while (!t.empty() && t.front() == '|') t.remove_prefix(1);
  while (!t.empty() && t.back() == '|') t.remove_suffix(1);
  std::vector<std::string> cells;
  for (;;) {
    const std::size_t bar = t.find('|');
    cells.emplace_back(utf8::trim(t.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    t.remove_prefix(bar + 1);
  }
  return cells;
}

// True for cells such as "---" and ":-:", and also for a row whose cells are all empty, so blank
// rows are dropped from a table along with the alignment row.
bool is_alignment_row(const std::vector<std::string>& cells) {
  for (const std::string& cell : cells) {
    if (cell.find_first_not_of(" -:") != std::string::npos) return false;
  }
  return true;
}

struct HeadingStyle {
  float space_before;
  float size;
};
// Indexed by heading level minus one: "## " takes the second entry, 8 points above and size 16.5.
constexpr HeadingStyle kHeadingStyles[] = {{8, 19.0f}, {8, 16.5f}, {5, 14.5f}, {5, 13.5f}};

// Rule 3's line kinds for one trimmed line, appended to `out`.
void plan_line(std::string_view t, std::vector<ReplyBlock>& out) {
  if (t.empty()) {
    out.push_back(space(5));
    return;
  }
  if (t == "---" || t == "***" || t == "___") {
    out.push_back(space(3));
    ReplyBlock rule;
    rule.kind = BlockKind::Rule;
    out.push_back(std::move(rule));
    return;
  }
  // The space is part of the prefix, so "## x" cannot match level 1, and five or more "#" match no
  // level and end up as a paragraph.
  for (int level = 4; level >= 1; --level) {
    const std::string prefix = std::string(static_cast<std::size_t>(level), '#') + " ";
    if (!starts_with(t, prefix)) continue;
    const HeadingStyle style = kHeadingStyles[level - 1];
    out.push_back(space(style.space_before));
    ReplyBlock heading = text_block(BlockKind::Heading, t.substr(prefix.size()));
    heading.level = level;
    heading.size = style.size;
    out.push_back(std::move(heading));
    out.push_back(space(2));
    return;
  }
  if (starts_with(t, "> ")) {
    out.push_back(text_block(BlockKind::Quote, t.substr(2)));
    return;
  }
  if (starts_with(t, "- ") || starts_with(t, "* ")) {
    ReplyBlock item = text_block(BlockKind::ListItem, t.substr(2));
    item.marker = "•";
    out.push_back(std::move(item));
    return;
  }
  const std::size_t dot = t.find(". ");
  if (dot != std::string_view::npos) {
    const std::string_view digits = t.substr(0, dot);
    // Only digits may stand before the first ". ": "12. Install" becomes marker "12." with text
    // "Install", while "See v1. Then" stays a paragraph.
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      ReplyBlock item = text_block(BlockKind::ListItem, t.substr(dot + 2));
      item.marker = std::string(digits) + ".";
      out.push_back(std::move(item));
      return;
    }
  }
  out.push_back(text_block(BlockKind::Paragraph, t));
}

}  // namespace

std::string fence_extension(std::string_view fence_line_rest) {
  std::string word(first_word(utf8::ascii_lower(utf8::trim(fence_line_rest))));
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"rust", "rs"},     {"yml", "yaml"},       {"python", "py"},
      {"markdown", "md"}, {"typescript", "ts"}, {"javascript", "js"},
  };
  for (const auto& [alias, extension] : kAliases) {
    if (word == alias) {
      word = std::string(extension);
      break;
    }
  }
  // The "x." in front gives a bare word a dot to be cut at: "rs" becomes "x.rs" and yields "rs",
  // "c.rs" yields "rs" too, and an empty word yields an empty extension.
  return std::string(path_extension("x." + word));
}

std::size_t count_lines(std::string_view text) { return split_lines(text).size(); }

std::vector<ReplyBlock> plan_reply_blocks(std::string_view reply) { return plan_reply_tail(reply, {}).blocks; }

// With `before` "a\n" and `now` "a" the lost tail is only white space, so the code goes on; with
// `before` "ab" and `now` "a" it does not.
bool code_goes_on(std::string_view before, std::string_view now) {
  if (now.starts_with(before)) return true;
  return before.starts_with(now) && utf8::trim(before.substr(now.size())).empty();
}

ReplyTail plan_reply_tail(std::string_view reply, ReplyCut from) {
  const std::string_view rest = reply.substr(std::min(from.byte, reply.size()));
  const std::vector<std::string_view> lines = split_lines(rest);
  ReplyTail tail;
  // Covers an empty rest, where the loop never runs: the cut handed in is returned unchanged.
  tail.last_piece = from;
  std::vector<ReplyBlock>& out = tail.blocks;
  std::size_t i = 0;
  while (i < lines.size()) {
    tail.last_piece = {from.byte + static_cast<std::size_t>(lines[i].data() - rest.data()), from.line + i};
    tail.last_piece_block = out.size();
    // Reset for each piece, so an open fence is reported only when it belongs to the last one.
    tail.open_code = false;
    const std::string_view trimmed = utf8::trim(lines[i]);
    if (starts_with(trimmed, kFence)) {
      ReplyBlock code;
      code.kind = BlockKind::Code;
      code.fence_extension = fence_extension(trimmed.substr(kFence.size()));
      code.language = intel::highlight_language(code.fence_extension);
      std::string body;
      ++i;
      // Trimming serves only the fence test; the line is appended as it came, which keeps the
      // code's indentation. Text after the closing backticks does not stop them from closing the
      // block.
      while (i < lines.size() && !starts_with(utf8::trim_start(lines[i]), kFence)) {
        body.append(lines[i]);
        body.push_back('\n');
        ++i;
      }
      if (i < lines.size()) {
        ++i;  // the closing fence
      } else {
        tail.open_code = true;
      }
      // Removes the line feed added after the last line, along with blank lines at the block's
      // end.
      code.text = std::string(utf8::trim_end(body));
      code.line = from.line + i;
      out.push_back(std::move(code));
      out.push_back(space(4));
      continue;
    }
    if (starts_with(utf8::trim_start(lines[i]), "|")) {
      std::vector<std::vector<std::string>> rows;
      while (i < lines.size() && starts_with(utf8::trim_start(lines[i]), "|")) {
        std::vector<std::string> row = table_row(lines[i]);
        if (!is_alignment_row(row)) rows.push_back(std::move(row));
        ++i;
      }
      // A table made up only of alignment or blank rows adds no blocks, yet it still counts as the
      // last piece, so `last_piece_block` can equal the number of blocks.
      if (rows.empty()) continue;
      ReplyBlock table;
      table.kind = BlockKind::Table;
      // Rows may differ in length; the widest sets the column count and shorter ones are not
      // padded.
      for (const auto& row : rows) table.columns = std::max(table.columns, row.size());
      table.rows = std::move(rows);
      table.line = from.line + i;
      out.push_back(space(4));
      out.push_back(std::move(table));
      out.push_back(space(6));
      continue;
    }
    ++i;
    plan_line(trimmed, out);
  }
  return tail;
}

}  // namespace orvek::desktop::conversation
