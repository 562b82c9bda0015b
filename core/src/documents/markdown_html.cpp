/*
 * Turns Markdown into an HTML fragment in one pass over the lines, with no tree in between.
 * markdown_to_html decides which block a line belongs to and carries two states from line to line:
 * whether a code fence is open and which kind of list is open. Text of headings, items, cells and
 * paragraphs goes through render_inline_html, which escapes it and adds the spans, while fenced
 * lines are only escaped. The order of the tests matters, because the first one that matches takes
 * the line.
 */
#include "documents/markdown_html.hpp"

#include <vector>

#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "base/xml_escape.hpp"
#include "documents/pipe_table.hpp"

namespace orvek::documents {

namespace {

enum class List { None, Bullet, Numbered };

// Needs a leading pipe and at least one dash, so "|---|:-:|" passes while "| |" and a bare "---"
// do not.
bool is_separator_line(std::string_view line) {
  const std::string_view t = utf8::trim(line);
  return !t.empty() && t.front() == '|' && t.find_first_not_of("|-: ") == std::string_view::npos &&
         t.find('-') != std::string_view::npos;
}

// The number of '#' of a heading line ("## x"), or 0.
std::size_t heading_level(std::string_view t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  // The blank is required, so "#tag" is no heading, and neither is a line with seven "#".
  if (n >= 1 && n <= 6 && n < t.size() && t[n] == ' ') return n;
  return 0;
}

// The text after "12. ", or npos.
std::size_t numbered_text_start(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  // For "12. x" the digits end at i = 2, so the text starts at 4.
  if (i > 0 && t.substr(i).starts_with(". ")) return i + 2;
  return std::string_view::npos;
}

}  // namespace

std::string render_inline_html(std::string_view text) {
  // Escaping has to come before the spans are found; done afterwards it would also escape the tags
  // added below.
  const std::string escaped = xml_escape(text);
  const std::string_view s = escaped;
  std::string out;
  out.reserve(s.size() + 16);
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '`') {
      const std::size_t close = s.find('`', i + 1);
      if (close != std::string_view::npos) {
        out += "<code>";
        out += s.substr(i + 1, close - i - 1);
        out += "</code>";
        i = close + 1;
        continue;
      }
    } else if (s.substr(i).starts_with("**") && i + 4 <= s.size()) {
      // In "a **b** c" the opener is at 2 and the closer at 5, so one character is copied and
      // reading resumes at 7. Without a closer the asterisks come out as plain text.
      const std::size_t close = s.find("**", i + 2);
      if (close != std::string_view::npos) {
        out += "<strong>";
        out += s.substr(i + 2, close - i - 2);
        out += "</strong>";
        i = close + 2;
        continue;
      }
    }
    out += s[i];
    ++i;
  }
  return out;
}

std::string markdown_to_html(std::string_view markdown) {
  const std::vector<std::string_view> lines = split_lines(markdown);
  std::string out;
  bool code = false;
  List list = List::None;
  auto close_list = [&] {
    if (list == List::Bullet) out += "</ul>\n";
    if (list == List::Numbered) out += "</ol>\n";
    list = List::None;
  };
  // Switching kinds closes the old list first, so at most one list is open at a time.
  auto open_list = [&](List kind) {
    if (list == kind) return;
    close_list();
    out += kind == List::Bullet ? "<ul>\n" : "<ol>\n";
    list = kind;
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view r = utf8::trim_end(lines[i]);
    const std::string_view t = utf8::trim_start(r);
    ++i;
    if (t.starts_with("```")) {
      if (code) {
        out += "</code></pre>\n";
        code = false;
      } else {
        close_list();
        out += "<pre><code>";
        code = true;
      }
      continue;
    }
    if (code) {
      // Takes r rather than t, since the indentation of code has to survive.
      out += xml_escape(r);
      out += '\n';
      continue;
    }
    if (t.empty()) {
      close_list();
      continue;
    }
    // i already points at the next line here, so this looks ahead for the separator; without one,
    // a line with pipes becomes a paragraph.
    if (t.starts_with('|') && i < lines.size() && is_separator_line(lines[i])) {
      close_list();
      out += "<table><thead><tr>";
      for (const auto& cell : split_table_row(t)) out += "<th>" + render_inline_html(cell) + "</th>";
      out += "</tr></thead><tbody>";
      ++i;  // the separator
      while (i < lines.size()) {
        const std::string_view row = utf8::trim(lines[i]);
        // The line that ends the table is not consumed; the outer loop reads it as a new block.
        if (row.empty() || !row.starts_with('|')) break;
        out += "<tr>";
        for (const auto& cell : split_table_row(row)) out += "<td>" + render_inline_html(cell) + "</td>";
        out += "</tr>";
        ++i;
      }
      out += "</tbody></table>\n";
      continue;
    }
    if (t.size() >= 3 && t.find_first_not_of('-') == std::string_view::npos) {
      close_list();
      out += "<hr/>\n";
      continue;
    }
    if (const std::size_t level = heading_level(t)) {
      close_list();
      const std::string n = std::to_string(level);
      out += "<h" + n + ">" + render_inline_html(utf8::trim(t.substr(level))) + "</h" + n + ">\n";
      continue;
    }
    if (t.size() > 1 && (t.starts_with("- ") || t.starts_with("* "))) {
      open_list(List::Bullet);
      out += "<li>" + render_inline_html(t.substr(2)) + "</li>\n";
      continue;
    }
    if (const std::size_t start = numbered_text_start(t); start != std::string_view::npos) {
      open_list(List::Numbered);
      out += "<li>" + render_inline_html(utf8::trim(t.substr(start))) + "</li>\n";
      continue;
    }
    close_list();
    out += "<p>" + render_inline_html(t) + "</p>\n";
  }
  if (code) out += "</code></pre>\n";
  close_list();
  return out;
}

}  // namespace orvek::documents
