/*
 * Searches and edits the shown file's text through the fields of EditorState alone, and leaves
 * one-shot flags for the window to act on. Matches are character ranges found in a given buffer
 * revision, query and case setting, and refresh_matches searches again when one of these differs.
 * Stepping and replacing refresh first, because current_match is only an index into that list and
 * an edit may have shortened it. handle_editor_key turns keys into these calls while the editor
 * shows a file.
 */
#include "app/editor_find.hpp"

#include <algorithm>
#include <utility>

#include "app/editor_tabs.hpp"
#include "app/editor_text.hpp"
#include "app/project.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace {

// What a character is compared as: itself with `match_case`, else its
// lower-case form. Capital I with dot above is the one character whose full
// lower-case form is two characters, which no single character equals, so it
// stands for itself; every other character has a simple mapping.
char32_t compared_form(char32_t c, bool match_case) {
  if (match_case || c == 0x130) return c;
  const std::string lower = utf8::to_lower(utf8::encode(c));
  std::size_t len = 1;
  return utf8::decode_at(lower, 0, &len);
}

// Gives one element per character, so an index into the result is a character position, whatever
// the byte lengths in the text.
std::vector<char32_t> compared_chars(std::string_view text, bool match_case) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    out.push_back(compared_form(utf8::decode_at(text, i, &len), match_case));
    i += len;
  }
  return out;
}

// Keeps current_match a valid index, or 0 when there are no matches. With index 4 of 5 and one
// match gone, it becomes 3.
void clamp_current(EditorState& e) {
  if (e.matches.empty()) {
    e.current_match = 0;
  } else if (e.current_match >= e.matches.size()) {
    e.current_match = e.matches.size() - 1;
  }
}

// Does nothing until the text area has reported a selection. The flag is what makes the window
// take over the new one.
void select_range(EditorState& e, CharRange range) {
  if (!e.selection) return;
  e.selection = TextSelection{range.first, range.second};
  e.apply_selection = true;
}

}  // namespace

std::vector<CharRange> find_matches(std::string_view text, std::string_view query, bool match_case) {
  std::vector<CharRange> out;
  // An empty query would match everywhere and advance p by 0, so the loop below would never end.
  if (query.empty()) return out;
  const std::vector<char32_t> t = compared_chars(text, match_case);
  const std::vector<char32_t> q = compared_chars(query, match_case);
  std::size_t p = 0;
  // The sum keeps a query longer than the text from wrapping an unsigned subtraction.
  while (p + q.size() <= t.size()) {
    if (std::equal(q.begin(), q.end(), t.begin() + static_cast<std::ptrdiff_t>(p))) {
      out.emplace_back(p, p + q.size());
      // Continuing after the match keeps matches from overlapping: "aa" in "aaaa" gives {0,2} and
      // {2,4}, not {1,3}.
      p += q.size();
    } else {
      ++p;
    }
  }
  return out;
}

void open_find_bar(EditorState& e, bool with_replace) {
  e.find_open = true;
  e.replace_open = with_replace;
  e.focus_find = true;
  auto picked = selected_text(e.buffer, e.selection);
  // A blank selection or one spanning lines leaves the earlier query in place.
  if (picked && !utf8::is_blank(*picked) && picked->find('\n') == std::string::npos) e.find_text = *picked;
}

void set_find_text(EditorState& e, std::string text) {
  // Setting the same text again must not mark the match unseen, or the next step forward would
  // stay where it is.
  if (text == e.find_text) return;
  e.find_text = std::move(text);
  e.match_unseen = true;
}

void toggle_match_case(EditorState& e) {
  e.match_case = !e.match_case;
  e.match_unseen = true;
}

void step_match(EditorState& e, int direction) {
  refresh_matches(e);
  // The flag is cleared by a step in either direction, and even when nothing matches.
  const bool unseen = std::exchange(e.match_unseen, false);
  if (e.matches.empty()) {
    e.current_match = 0;
    return;
  }
  const std::size_t n = e.matches.size();
  // The index wraps: with 3 matches, 2 goes to (2 + 1) % 3 = 0. An unseen match is selected
  // without moving.
  if (direction > 0 && !unseen) e.current_match = (e.current_match + 1) % n;
  // Adding n first keeps the unsigned index from going below zero: with 3 matches, 0 goes to (0 +
  // 3 - 1) % 3 = 2.
  if (direction < 0) e.current_match = (e.current_match + n - 1) % n;
  select_range(e, e.matches[e.current_match]);
  e.focus_text = true;
}

void refresh_matches(EditorState& e) {
  // The whole text is searched only when it, the query or the case changed.
  if (!e.matches_of || e.matches_of->revision != e.buffer.revision() || e.matches_of->query != e.find_text ||
      e.matches_of->match_case != e.match_case) {
    e.matches = find_matches(e.buffer.str(), e.find_text, e.match_case);
    e.matches_of = EditorState::MatchesOf{e.buffer.revision(), e.find_text, e.match_case};
  }
  // Runs even when no search was needed. A new query keeps the old index as far as the new list
  // allows.
  clamp_current(e);
}

std::string match_count_text(const EditorState& e) {
  if (e.find_text.empty()) return {};
  if (e.matches.empty()) return "No results";
  return std::to_string(e.current_match + 1) + " of " + std::to_string(e.matches.size());
}

void replace_current_match(EditorState& e) {
  refresh_matches(e);
  // After the refresh this holds only when there are no matches.
  if (e.current_match >= e.matches.size()) return;
  const CharRange hit = e.matches[e.current_match];
  e.buffer.replace(hit.first, hit.second, e.replace_text);
  // The ranges after the edit have moved, so they are found again. The index stays, and replacing
  // the last of 3 clamps it from 2 to 1.
  refresh_matches(e);
  // The count now names the occurrence after the replaced one, not yet shown.
  e.match_unseen = true;
  e.editor_message = "Replaced 1 occurrence.";
}

// Builds the new text in one pass over matches found beforehand, so replacement text is never
// searched: replacing "a" with "aa" ends after the original matches.
void replace_all_matches(EditorState& e) {
  const std::string text = e.buffer.str();
  const auto hits = find_matches(text, e.find_text, e.match_case);
  if (!hits.empty()) {
    std::string out;
    std::size_t at_byte = 0, at_char = 0;
    for (const CharRange& hit : hits) {
      // Matches count characters while the string is cut in bytes. Each offset is measured from
      // the end of the previous match, which avoids counting from the start every time. In "éa"
      // the match {1,2} for "a" becomes bytes 2 to 3.
      const std::size_t from = at_byte + byte_offset(std::string_view(text).substr(at_byte), hit.first - at_char);
      const std::size_t to = from + byte_offset(std::string_view(text).substr(from), hit.second - hit.first);
      out.append(text, at_byte, from - at_byte);
      out += e.replace_text;
      at_byte = to;
      at_char = hit.second;
    }
    out.append(text, at_byte);
    e.buffer = out;
  }
  refresh_matches(e);
  e.match_unseen = true;
  e.editor_message = "Replaced " + std::to_string(hits.size()) + " occurrence" + (hits.size() == 1 ? "" : "s") + ".";
}

void close_find_bar(EditorState& e) {
  e.find_open = false;
  e.goto_open = false;
  e.matches.clear();
  // Without this reset the emptied list would still pass as current, and the next refresh would
  // not search. The query itself is kept.
  e.matches_of.reset();
}

void open_go_to_line(EditorState& e) {
  e.goto_open = true;
  e.goto_text.clear();
}

// Either failure leaves the row open with its text, so the number can be corrected.
void go_to_line(EditorState& e) {
  const auto number = parse_line_number(e.goto_text);
  if (!number) {
    e.editor_message = "Enter a line number.";
    return;
  }
  const auto range = line_char_range(e.buffer, *number);
  if (!range) {
    e.editor_message = "This file has " + std::to_string(e.buffer.line_count()) + " lines.";
    return;
  }
  select_range(e, *range);
  e.focus_text = true;
  e.goto_open = false;
  e.editor_message.clear();
}

std::string go_to_line_hint(std::string_view text) { return "1–" + std::to_string(line_count(text)); }

std::string go_to_line_hint(const TextBuffer& text) { return "1–" + std::to_string(text.line_count()); }

std::optional<std::string> cut_selection(EditorState& e) {
  auto picked = selected_text(e.buffer, e.selection);
  if (!picked) return std::nullopt;
  const std::size_t lower = e.selection->lower();
  e.buffer.replace(lower, e.selection->upper(), "");
  // The old end may lie past the shortened text, so both ends collapse to where the cut began.
  e.selection = TextSelection{lower, lower};
  e.apply_selection = true;
  return picked;
}

void paste_text(EditorState& e, std::string_view pasted) {
  // The area shows a carriage return as "␍": one pasted back (copied from
  // the screen, or by an older copy) is the return it stood for, as a
  // typed one is, so that a line that looks like CR LF is CR LF.
  const std::string text = buffer_from_display(pasted);
  if (text.empty()) return;
  if (!e.selection) {
    // With no selection reported yet there is no cursor to insert at, so the text goes at the end.
    e.buffer += text;
    return;
  }
  const std::size_t lower = e.selection->lower();
  e.buffer.replace(lower, e.selection->upper(), text);
  // Selections count characters, not bytes: pasting "é" at 4 puts the cursor at 5.
  const std::size_t after = lower + utf8::char_count(text);
  e.selection = TextSelection{after, after};
  e.apply_selection = true;
}

void select_all(EditorState& e) {
  if (!e.selection) return;
  e.selection = TextSelection{0, e.buffer.char_count()};
  e.apply_selection = true;
}

bool editor_takes_keys(const App& app) {
  return app.layout.screen == Screen::Ziru && app.layout.central_tab == CentralTab::Editor && app.editor.current_file.has_value();
}

bool handle_editor_key(App& app, EditorKey key) {
  if (!editor_takes_keys(app)) return false;
  auto& e = app.editor;
  switch (key) {
    case EditorKey::Find: open_find_bar(e, false); return true;
    case EditorKey::Replace: open_find_bar(e, true); return true;
    case EditorKey::GoToLine: open_go_to_line(e); return true;
    // Stepping works with the bar closed too, since the refresh searches again for the kept query.
    case EditorKey::NextMatch: step_match(e, +1); return true;
    case EditorKey::PreviousMatch: step_match(e, -1); return true;
    case EditorKey::Escape:
      // Returning false leaves the key untaken, so the caller can give it another use.
      if (!e.find_open && !e.goto_open) return false;
      close_find_bar(e);
      return true;
    case EditorKey::Save: save_current_file_as_job(app); return true;
  }
  return false;
}

}  // namespace orvek::desktop
