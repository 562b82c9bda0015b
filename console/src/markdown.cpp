/*
 * Turns markdown into styled terminal text one source line at a time. render_markdown tries the
 * block forms in a fixed order and hands most of the remaining text to render_inline; table rows
 * get there through table_cells. The only state between lines is the caller's in_code flag, so
 * lines must come in order and with the same flag. Markers that do not form a complete span or
 * block stay in the output as typed.
 */
#include "markdown.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

// Decodes to code points so that the index arithmetic in render_inline cannot land inside a
// multi-byte character.
std::u32string to_u32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    out.push_back(utf8::decode_at(s, i, &len));
    i += len;
  }
  return out;
}

std::string to_u8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

bool all_of(std::string_view s, std::string_view allowed) {
  return std::all_of(s.begin(), s.end(), [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

}  // namespace

// A marker with a matching end is replaced by the styled text between; otherwise one character is
// copied and the scan moves on by one. Text inside a span is not scanned again, so stars within
// backticks stay as they are.
std::string render_inline(std::string_view text, bool color) {
  const std::u32string t = to_u32(text);
  std::string out;
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = t[i];
    if (c == U'`') {
      const auto close = t.find(U'`', i + 1);
      if (close != std::u32string::npos) {
        out += cyan(color, to_u8(std::u32string_view(t).substr(i + 1, close - i - 1)));
        i = close + 1;
        continue;
      }
      out += "`";
      ++i;
      continue;
    }
    if (c == U'*') {
      // Two opening and two closing stars need four characters. In "**bold**" the close is found
      // at 6, four characters from 2 are styled and the scan goes on at 8. "**a" fails here and
      // below, and is printed as typed.
      if (i + 1 < n && t[i + 1] == U'*' && n - i >= 4) {
        const auto close = t.find(U"**", i + 2);
        if (close != std::u32string::npos) {
          out += bold(color, to_u8(std::u32string_view(t).substr(i + 2, close - i - 2)));
          i = close + 2;
          continue;
        }
      }
      // A blank just inside either star rules out emphasis, so "2 * 3 * 4" keeps its stars.
      if (i + 1 < n && t[i + 1] != U' ') {
        const auto close = t.find(U'*', i + 1);
        if (close != std::u32string::npos && close > i + 1 && t[close - 1] != U' ') {
          out += bold(color, to_u8(std::u32string_view(t).substr(i + 1, close - i - 1)));
          i = close + 1;
          continue;
        }
      }
      out += "*";
      ++i;
      continue;
    }
    utf8::append(out, c);
    ++i;
  }
  return out;
}

// Outer bars are dropped first, so "| a | b |" gives "a" and "b" with no empty cells at the ends.
// The split comes before the inline rendering, so a bar inside backticks separates cells too.
std::vector<std::string> table_cells(std::string_view row, bool color) {
  while (!row.empty() && row.front() == '|') row.remove_prefix(1);
  while (!row.empty() && row.back() == '|') row.remove_suffix(1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (;;) {
    const auto bar = row.find('|', start);
    const std::string_view cell = row.substr(start, bar == std::string_view::npos ? row.npos : bar - start);
    cells.push_back(render_inline(utf8::trim(cell), color));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

std::optional<std::string> render_markdown(std::string_view line, bool& in_code, bool color, bool truecolor) {
  const std::string_view e = utf8::trim_end(line);
  const std::string_view t = utf8::trim_start(e);
  const std::size_t indent = e.size() - t.size();

  // Tested before in_code, or a closing fence would be shown as code and the block would not end.
  // Text after the backticks, such as a language name, is dropped with the line.
  if (t.substr(0, 3) == "```") {
    in_code = !in_code;
    return std::nullopt;
  }
  if (in_code) return "    " + cyan(color, e);
  // A blank line gives an empty string, which is still a line to show, unlike the nullopt of a
  // fence. It also guarantees that t.front() and t.back() below have a character.
  if (t.empty()) return std::string();

  // Heading: one to six '#' and a blank.
  {
    std::size_t hashes = 0;
    while (hashes < t.size() && t[hashes] == '#') ++hashes;
    // "#tag" and seven hashes fail this test and fall through to the later forms.
    if (hashes >= 1 && hashes <= 6 && hashes < t.size() && t[hashes] == ' ') {
      const std::string_view text = utf8::trim(t.substr(hashes));
      if (hashes == 1) return accent(color, truecolor, bold(color, text));
      if (hashes == 2) return bold(color, text);
      return bold(color, render_inline(text, color));
    }
  }
  if (t.size() >= 3 && all_of(t, "*-_")) {
    const unsigned width = std::min(terminal_width(), 60u);
    std::string rule;
    for (unsigned k = 0; k < width; ++k) rule += "\u2500";
    return dim(color, rule);
  }
  if (t.size() > 1 && (t.substr(0, 2) == "- " || t.substr(0, 2) == "* " || t.substr(0, 2) == "+ ")) {
    // An indent of 0 or 1 gets the filled bullet, 2 or more the hollow one.
    const char* marker = indent <= 1 ? "\u2022" : "\u25E6";
    return std::string(indent, ' ') + accent(color, truecolor, marker) + " " + render_inline(t.substr(2), color);
  }
  {
    std::size_t digits = 0;
    while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
    // For "12. text" digits is 2, and the marker shown is "12.". The size test asks for some text
    // after the blank.
    if (digits > 0 && t.size() > digits + 2 && t.substr(digits, 2) == ". ") {
      return std::string(indent, ' ') + accent(color, truecolor, t.substr(0, digits + 1)) + " " +
             render_inline(utf8::trim(t.substr(digits + 2)), color);
    }
  }
  if (t.size() > 1 && t.substr(0, 2) == "> ") {
    return dim(color, "\u2502") + " " + dim(color, t.substr(2));
  }
  if (t.front() == '|' && t.back() == '|') {
    // A row made only of these characters is the line under a table's header. It is replaced
    // character by character, so bars and blanks keep their columns.
    if (all_of(t, " -:|")) {
      std::string sep;
      for (char c : t) sep += (c == '-' || c == ':') ? std::string("\u2500") : std::string(1, c);
      return dim(color, sep);
    }
    const auto cells = table_cells(t, color);
    const std::string bar = dim(color, "\u2502");
    std::string out = bar + " ";
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k) out += " " + bar + " ";
      out += cells[k];
    }
    out += " " + bar;
    return out;
  }
  return render_inline(e, color);
}

}  // namespace orvek::console
