/*
 * Turns the editor's text and selection into what the window shows, and turns what the user gives
 * back into positions and text. Selections and ranges count characters, while the strings are
 * UTF-8, so the string versions walk the text from its start to convert; the TextBuffer versions
 * ask the buffer for the place instead. Other functions swap characters between buffer and display
 * form, build outline and problem rows, and cut text into coloured runs. Nothing here keeps state
 * between calls, except the highlight carry that the caller owns.
 */
#include "app/editor_text.hpp"

#include <algorithm>
#include <charconv>

#include "app/chat_look.hpp"
#include "app/project.hpp"
#include "base/utf8.hpp"
#include "intel/kind_label.hpp"

namespace orvek::desktop {

namespace {

// Both display conversions use this one constant, so a carriage return that was swapped for
// display is found again on the way back.
constexpr std::string_view kShownCarriageReturn = "\xE2\x90\x8D";  // U+240D

std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

}  // namespace

// Counts a last line even when it is empty: "" has 1 line and "a\n" has 2.
std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Pads on the left to the width of the largest number, so the digits line up: 7 of 120 becomes "
// 7".
std::string line_number_label(std::size_t number, std::size_t largest) {
  std::string n = std::to_string(number);
  const std::size_t width = digits(std::max<std::size_t>(largest, 1));
  if (n.size() < width) n.insert(0, width - n.size(), ' ');
  return n;
}

std::string line_number_text(std::size_t lines) {
  lines = std::max<std::size_t>(lines, 1);
  std::string out;
  for (std::size_t i = 1; i <= lines; ++i) {
    if (i > 1) out += '\n';
    out += line_number_label(i, lines);
  }
  return out;
}

// Columns count characters, not bytes. In "a\nbc" a selection starting at 3 passes "a", the
// newline and "b", giving Ln 2, Col 2. A start past the end gives the place at the end of the
// text.
std::string cursor_text(std::string_view text, const std::optional<TextSelection>& selection) {
  if (!selection) return {};
  const std::size_t lower = selection->lower();
  std::size_t line = 1, column = 1, seen = 0;
  for (std::size_t i = 0; i < text.size() && seen < lower;) {
    std::size_t len = 1;
    utf8::decode_at(text, i, &len);
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    i += len;
    ++seen;
  }
  std::string out = "Ln " + std::to_string(line) + ", Col " + std::to_string(column);
  const std::size_t k = selection->upper() - lower;
  if (k > 0) out += "  (" + std::to_string(k) + " selected)";
  return out;
}

std::string cursor_summary(std::string_view text, const std::optional<TextSelection>& selection) {
  return cursor_text(text, selection) + "  ·  " + std::to_string(line_count(text)) + " lines";
}

std::string cursor_text(const TextBuffer& text, const std::optional<TextSelection>& selection) {
  if (!selection) return {};
  const TextBuffer::Place at = text.place_of(selection->lower());
  // The buffer's places count from zero, the shown ones from one.
  std::string out = "Ln " + std::to_string(at.line + 1) + ", Col " + std::to_string(at.column + 1);
  const std::size_t k = selection->upper() - selection->lower();
  if (k > 0) out += "  (" + std::to_string(k) + " selected)";
  return out;
}

std::string cursor_summary(const TextBuffer& text, const std::optional<TextSelection>& selection) {
  return cursor_text(text, selection) + "  ·  " + std::to_string(text.line_count()) + " lines";
}

// Takes surrounding blanks and one leading "+", then digits only: "+12" gives 12, while "+", "-3"
// and a number too large for 64 bits give nothing. Zero passes here and is turned down by
// line_char_range.
std::optional<std::uint64_t> parse_line_number(std::string_view entry) {
  std::string_view t = utf8::trim(entry);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<CharRange> line_char_range(std::string_view text, std::uint64_t number) {
  if (number == 0) return std::nullopt;
  std::uint64_t line = 1;
  std::size_t chars = 0, start = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    utf8::decode_at(text, i, &len);
    if (text[i] == '\n') {
      if (line == number) return CharRange{start, chars};
      ++line;
      start = chars + 1;
    }
    i += len;
    ++chars;
  }
  if (line == number) return CharRange{start, chars};
  return std::nullopt;
}

std::optional<CharRange> line_char_range(const TextBuffer& text, std::uint64_t number) {
  if (number == 0 || number > text.line_count()) return std::nullopt;
  const std::size_t line = static_cast<std::size_t>(number - 1);
  // The largest possible column asks for the end of the line, which relies on offset_of holding
  // the column to the line's length.
  return CharRange{text.offset_of({line, 0}), text.offset_of({line, static_cast<std::size_t>(-1)})};
}

// A count beyond the text gives its size, so the result can always be handed to substr.
std::size_t byte_offset(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (; i < text.size() && chars > 0; --chars) {
    std::size_t len = 1;
    utf8::decode_at(text, i, &len);
    i += len;
  }
  return std::min(i, text.size());
}

std::string replace_char_range(std::string_view text, std::size_t start, std::size_t end, std::string_view insert) {
  const std::size_t from = byte_offset(text, start);
  // An end before the start counts as the start, which makes the call a plain insertion.
  const std::size_t to = byte_offset(text, std::max(start, end));
  std::string out;
  out.reserve(text.size() + insert.size());
  out.append(text.substr(0, from));
  out.append(insert);
  out.append(text.substr(to));
  return out;
}

std::optional<std::string> selected_text(std::string_view text, const std::optional<TextSelection>& selection) {
  if (!selection || selection->anchor == selection->cursor) return std::nullopt;
  const std::size_t from = byte_offset(text, selection->lower());
  // Counts on from the first offset rather than from the start of the text, so the part before the
  // selection is walked once.
  const std::size_t to = from + byte_offset(text.substr(from), selection->upper() - selection->lower());
  return std::string(text.substr(from, to - from));
}

std::optional<std::string> selected_text(const TextBuffer& text, const std::optional<TextSelection>& selection) {
  if (!selection || selection->anchor == selection->cursor) return std::nullopt;
  return text.slice(selection->lower(), selection->upper());
}

// Works from lead bytes alone and so expects valid UTF-8. "aé" followed by an emoji above U+FFFF
// gives 1 + 1 + 2 = 4.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // a character starts here
    if ((c & 0xF8) == 0xF0) ++units;  // four bytes: above U+FFFF, a surrogate pair
  }
  return units;
}

// Each swap puts one character in place of one, so character positions agree between buffer and
// display. Byte offsets do not: a carriage return grows from one byte to three.
std::string display_from_buffer(std::string_view text) {
  // U+2029, U+FDD0 and U+FDD1: a paragraph separator and the frame marks.
  static constexpr std::string_view kBreaksOfTheWidget[] = {"\xE2\x80\xA9", "\xEF\xB7\x90", "\xEF\xB7\x91"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.append(kShownCarriageReturn);
      continue;
    }
    if (c == '\xE2' || c == '\xEF') {
      const std::string_view three = text.substr(i, 3);
      if (std::find(std::begin(kBreaksOfTheWidget), std::end(kBreaksOfTheWidget), three) !=
          std::end(kBreaksOfTheWidget)) {
        out.append("\xEF\xBF\xBD");
        // The loop's own step skips the third byte.
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Restores carriage returns only; a U+FFFD stays as it is, since it does not tell which character
// it replaced.
std::string buffer_from_display(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kShownCarriageReturn.size()) == kShownCarriageReturn) {
      out += '\r';
      i += kShownCarriageReturn.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string outline_title(std::size_t count) { return "Outline (" + std::to_string(count) + " symbols)"; }

std::string outline_row(const intel::Symbol& symbol) {
  std::string kind(intel::symbol_kind_label(symbol.kind));
  // Kinds shorter than nine characters are padded so that the names start in one column.
  if (kind.size() < 9) kind.append(9 - kind.size(), ' ');
  return std::string(symbol.exported ? "+" : "-") + " " + kind + " " + symbol.name + "  @" +
         std::to_string(symbol.line);
}

std::vector<const intel::Diagnostic*> shown_file_problems(const App& app) {
  return shown_file_problems(app.editor, app.project);
}

// The pointers lead into project.problems and hold only until that list changes.
std::vector<const intel::Diagnostic*> shown_file_problems(const EditorState& editor, const ProjectState& project) {
  std::vector<const intel::Diagnostic*> out;
  const auto& file = editor.current_file;
  if (!file) return out;
  const std::filesystem::path root(trimmed_project(project));
  for (const auto& problem : project.problems) {
    std::string name = problem.file;
    // Backslashes become slashes first, because not every platform splits a path at them.
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::filesystem::path p(name);
    if (same_path(p.is_absolute() ? p : root / p, *file)) out.push_back(&problem);
  }
  return out;
}

std::string file_problems_title(std::size_t count) {
  return "⚠ Problems in this file (" + std::to_string(count) + ")";
}

std::string file_problem_row(const intel::Diagnostic& problem) {
  const bool error = problem.severity == intel::DiagnosticSeverity::Error;
  return std::string(error ? "🔴" : "🟡") + " line " + std::to_string(problem.line) + ": " + problem.message;
}

intel::HighlightLanguage file_language(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so ".gitignore" has none, while "a.tar.gz" gives
  // "gz". The name ".." needs its own test because its last dot is at 1.
  if (dot == std::string::npos || dot == 0 || name == "..") return intel::highlight_language("");
  const std::string ext = name.substr(dot + 1);
  return intel::highlight_language(utf8::is_valid(ext) ? ext : std::string());
}

namespace {

// Fills the gaps between spans with the plain colour, so the runs cover the text without holes:
// size 10 with one span 2 to 5 gives 0-2 plain, 2-5 coloured, 5-10 plain. The spans must come in
// order and must not overlap.
std::vector<HighlightRun> runs_of(const std::vector<intel::HighlightSpan>& spans, std::size_t size, bool dark) {
  std::vector<HighlightRun> runs;
  const Rgba plain = code_text_colour(dark);
  std::size_t at = 0;
  for (const intel::HighlightSpan& span : spans) {
    if (span.start > at) runs.push_back({at, span.start, plain});
    runs.push_back({span.start, span.end, syntax_colour(span.kind, dark)});
    at = span.end;
  }
  if (at < size) runs.push_back({at, size, plain});
  return runs;
}

}  // namespace

std::vector<HighlightRun> highlight_layout(std::string_view text, intel::HighlightLanguage language, bool dark) {
  return runs_of(intel::highlight_tokens(text, language), text.size(), dark);
}

// Offsets count from the start of this line. The carry takes the highlighter's state from one line
// to the next, so lines must be passed in order with the same carry.
std::vector<HighlightRun> highlight_line_runs(std::string_view line, intel::HighlightLanguage language, bool dark,
                                              intel::HighlightCarry& carry) {
  return runs_of(intel::highlight_line(line, language, carry), line.size(), dark);
}

}  // namespace orvek::desktop
