#pragma once
// Find and replace in the shown file, the go-to-line row, and the text
// area's own actions (cut, paste, select all) as changes of the state; the
// widget layer shows the result.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

// Non-overlapping occurrences of `query` in `text`, leftmost first, in
// characters. Without `match_case`, characters match when their full
// lower-case forms are equal.
std::vector<CharRange> find_matches(std::string_view text, std::string_view query, bool match_case);

// Ctrl+F (false) and Ctrl+H (true): shows the bar; a one-line selection
// that is not blank becomes the query.
void open_find_bar(EditorState& editor, bool with_replace);
// The find field's text as typed, and the "Aa" toggle: the next step
// forward shows the occurrence the count then names.
void set_find_text(EditorState& editor, std::string text);
void toggle_match_case(EditorState& editor);
// F3 (+1) and Shift+F3 (-1): the next or previous occurrence, wrapping,
// selected in the text area. The first step forward after the query
// changed selects the occurrence the count names rather than the next.
void step_match(EditorState& editor, int direction);
// The bar's count, recomputed while it is open (only when the text, the
// query or the case changed).
void refresh_matches(EditorState& editor);
// "" without a query, "No results", else "{i} of {n}".
std::string match_count_text(const EditorState& editor);
void replace_current_match(EditorState& editor);
void replace_all_matches(EditorState& editor);
// Esc and the bar's ✖: both the find bar and the go-to-line row close.
void close_find_bar(EditorState& editor);

// Ctrl+G.
void open_go_to_line(EditorState& editor);
// The row's Go: selects the line, or says why not.
void go_to_line(EditorState& editor);
// "1–{n}".
std::string go_to_line_hint(std::string_view text);
std::string go_to_line_hint(const TextBuffer& text);

// The context menu's text actions. `cut_selection` returns the text for the
// clipboard; `paste_text` inserts the given text, a "␍" in it (the area's
// sign for a carriage return) as the carriage return.
std::optional<std::string> cut_selection(EditorState& editor);
void paste_text(EditorState& editor, std::string_view text);
void select_all(EditorState& editor);

// The editor's keys, taken while it shows a file.
enum class EditorKey { Find, Replace, GoToLine, NextMatch, PreviousMatch, Escape, Save };
// True when the key was taken (Esc only while a bar is open).
bool handle_editor_key(App& app, EditorKey key);
// Whether the editor is on screen with a file, and so takes its keys.
bool editor_takes_keys(const App& app);

}  // namespace orvek::desktop
