#pragma once
// The editor's rules over its text, without the widgets: line counts and
// numbers, the cursor summary, the go-to-line entry, character ranges, the
// outline and problem rows, and the coloured runs of the highlighter.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/text_buffer.hpp"
#include "app/theme.hpp"
#include "intel/diagnostics.hpp"
#include "intel/symbols.hpp"
#include "intel/syntax.hpp"

namespace orvek::desktop {

// Line feeds plus one: an empty text has one line, a trailing line feed adds
// an empty last line.
std::size_t line_count(std::string_view text);
// Line `number` (from 1) right-aligned to the width of the largest number.
std::string line_number_label(std::size_t number, std::size_t largest);
// The numbers 1 to `lines`, one per line.
std::string line_number_text(std::size_t lines);

// "Ln {line}, Col {column}" at the selection's lower end, with
// "  ({k} selected)" when it spans characters; empty without a selection.
std::string cursor_text(std::string_view text, const std::optional<TextSelection>& selection);
// "{cursor text}  ·  {N} lines", the status bar's right side.
std::string cursor_summary(std::string_view text, const std::optional<TextSelection>& selection);
// The same over the editor's text, in what the cursor's line costs.
std::string cursor_text(const TextBuffer& text, const std::optional<TextSelection>& selection);
std::string cursor_summary(const TextBuffer& text, const std::optional<TextSelection>& selection);

// The go-to-line entry as a line number: digits with an optional leading
// "+", white space around it allowed; none for anything else.
std::optional<std::uint64_t> parse_line_number(std::string_view entry);
// Line `number` (from 1) as characters: its first to its last, the line feed
// excluded. None when the text has no such line.
std::optional<CharRange> line_char_range(std::string_view text, std::uint64_t number);
std::optional<CharRange> line_char_range(const TextBuffer& text, std::uint64_t number);

// Byte offset of character `chars` (the end when the text is shorter).
std::size_t byte_offset(std::string_view text, std::size_t chars);
// The text with the characters from `start` to `end` replaced by `insert`;
// both ends are limited to the text.
std::string replace_char_range(std::string_view text, std::size_t start, std::size_t end, std::string_view insert);
// The characters between the selection's ends; none when it is empty.
std::optional<std::string> selected_text(std::string_view text, const std::optional<TextSelection>& selection);
std::optional<std::string> selected_text(const TextBuffer& text, const std::optional<TextSelection>& selection);

// UTF-16 code units of a UTF-8 text: where the widgets count positions.
std::size_t utf16_length(std::string_view text);

// The text as the text area shows it and back: a carriage return has no
// place of its own in the widget's document, so it is shown as "␍" and
// comes back as "\r" from what the user types or pastes. The characters
// the widget would take for a line break of its own (paragraph separator,
// frame marks) are shown as U+FFFD, one character for one, so that the
// area's lines stay the text's lines; they are never typed back.
std::string display_from_buffer(std::string_view text);
std::string buffer_from_display(std::string_view text);

// "Outline ({N} symbols)" and one row "{+|-} {kind:<9} {name}  @{line}".
std::string outline_title(std::size_t count);
std::string outline_row(const intel::Symbol& symbol);

// The checker's problems that belong to the shown file, in list order.
std::vector<const intel::Diagnostic*> shown_file_problems(const App& app);
std::vector<const intel::Diagnostic*> shown_file_problems(const EditorState& editor, const ProjectState& project);
std::string file_problems_title(std::size_t count);
// "{🔴|🟡} line {line}: {message}".
std::string file_problem_row(const intel::Diagnostic& problem);

// The highlighter's language for a file: by the extension after the name's
// last dot (none for "name", ".name" and "..").
intel::HighlightLanguage file_language(const std::filesystem::path& path);

// A text cut into coloured runs covering it exactly once: the gaps between
// highlighter spans in the default text colour, each span in its kind's.
struct HighlightRun {
  std::size_t start = 0, end = 0;  // byte offsets
  Rgba colour;
  bool operator==(const HighlightRun&) const = default;
};
std::vector<HighlightRun> highlight_layout(std::string_view text, intel::HighlightLanguage language, bool dark);
// The runs of one line that begins in `carry` (which then holds what the
// line leaves open), for a text area that colours line by line.
std::vector<HighlightRun> highlight_line_runs(std::string_view line, intel::HighlightLanguage language, bool dark,
                                              intel::HighlightCarry& carry);

}  // namespace orvek::desktop
