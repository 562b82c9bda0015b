/*
 * Maps key presses to actions on the App and runs the file finder. handle_shortcut tries its keys
 * in a fixed order and reports whether the key was used up. The finder scores each file against
 * the query, and finder_rows sorts and cuts the list that the picks are made from. When Enter
 * comes while the files are still being gathered, finder_enter only notes the wish, and
 * finder_pick_after_walk fulfils it once the job is done.
 */
#include "app/input.hpp"

#include <algorithm>

#include "app/dialogs.hpp"
#include "app/editor_find.hpp"
#include "app/editor_tabs.hpp"
#include "app/job_runner.hpp"
#include "app/project_files.hpp"
#include "app/settings_form.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace {

// The editor's keys: Ctrl+F, Ctrl+H, Ctrl+G, F3, Shift+F3, Esc and Ctrl+S.
std::optional<EditorKey> editor_key(const KeyPress& k) {
  if (k.ctrl && k.key == Key::F) return EditorKey::Find;
  if (k.ctrl && k.key == Key::H) return EditorKey::Replace;
  if (k.ctrl && k.key == Key::G) return EditorKey::GoToLine;
  // Shift turns the search direction round; with Ctrl held, F3 is no editor key.
  if (!k.ctrl && k.key == Key::F3) return k.shift ? EditorKey::PreviousMatch : EditorKey::NextMatch;
  if (!k.ctrl && k.key == Key::Escape) return EditorKey::Escape;
  if (k.ctrl && k.key == Key::S) return EditorKey::Save;
  return std::nullopt;
}

}  // namespace

// The first match wins, so the order matters: Ctrl+S on the settings screen must come before the
// editor's keys, which claim Ctrl+S too. True means that the key was used up, false leaves it to
// others.
bool handle_shortcut(App& app, const KeyPress& k, bool text_focus) {
  if (k.ctrl && k.key == Key::S && k.in_main_window && app.layout.screen == Screen::Settings) {
    save_settings_screen(app);
    return true;
  }
  // The editor's answer is returned as it is, so a key it declines in the main window is not tried
  // against the shortcuts below.
  if (auto key = editor_key(k); key && k.in_main_window) return handle_editor_key(app, *key);
  // Opening and closing both reset the query, the selection and a waiting pick, so the finder
  // starts afresh each time.
  if (k.ctrl && k.key == Key::P) {
    app.project.finder_open = !app.project.finder_open;
    app.project.finder_query.clear();
    app.project.finder_selection = 0;
    app.project.finder_pick_waiting = false;
    return true;
  }
  if (k.ctrl && k.key == Key::N) {
    begin_create_entry(app, k.shift ? FileDialogKind::NewFolder : FileDialogKind::NewFile);
    return true;
  }
  if (k.ctrl && k.key == Key::B) {
    toggle_explorer(app);
    return true;
  }
  if (k.ctrl && k.key == Key::J) {
    toggle_chat_beside_editor(app);
    return true;
  }
  if (k.ctrl && k.key == Key::W) {
    // The key counts as used even when no file is open.
    if (app.editor.current_file) close_editor_tab(app, std::filesystem::path(*app.editor.current_file), false);
    return true;
  }
  const auto& tabs = app.editor.open_tabs;
  if (!tabs.empty()) {
    if (k.ctrl && (k.key == Key::PageDown || k.key == Key::PageUp)) {
      switch_to_neighbour_tab(app, k.key == Key::PageDown ? +1 : -1);
      return true;
    }
    if (k.alt && !k.ctrl && k.key == Key::Digit && k.digit >= 1 && k.digit <= 9) {
      // A number past the last tab goes to the last one: with four tabs, Alt+9 gives min(9, 4) = 4
      // and so tabs[3].
      const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(k.digit), tabs.size());
      switch_editor_tab(app, std::filesystem::path(tabs[want - 1]));
      return true;
    }
  }
  // F2 and Delete without Ctrl also have a meaning while typing, so they reach the explorer only
  // when no text has the focus, no file dialog, delete question or finder is open, and an entry is
  // selected.
  const bool explorer_key_free = app.project.file_dialog == FileDialogKind::Closed && !text_focus && !app.project.delete_target &&
                                 !app.project.finder_open && app.project.explorer_selection.has_value();
  if (!k.ctrl && k.key == Key::F2 && explorer_key_free) {
    begin_rename(app, std::filesystem::path(*app.project.explorer_selection));
    return true;
  }
  if (!k.ctrl && k.key == Key::Delete && explorer_key_free) {
    app.project.delete_target = app.project.explorer_selection->string();
    return true;
  }
  return false;
}

namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    out.push_back(utf8::decode_at(text, i, &len));
    // A decoded length of 0 still moves on by one byte, so the loop ends on any input.
    i += len == 0 ? 1 : len;
  }
  return out;
}

// The full lower-case form: U+0130 is the one letter whose full mapping is
// longer than its simple one.
std::string full_lower(char32_t cp) {
  if (cp == 0x130) return "i̇";
  return utf8::to_lower(utf8::encode(cp));
}

// Two ASCII characters are compared without building strings, which keeps the common case cheap as
// this runs for every character the score looks at.
bool same_ignoring_case(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) {
    auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
    return lower(a) == lower(b);
  }
  return full_lower(a) == full_lower(b);
}

// An upper-case letter: one that lower-casing changes.
bool is_upper(char32_t cp) {
  if (cp < 0x80) return cp >= U'A' && cp <= U'Z';
  const std::string text = utf8::encode(cp);
  return utf8::to_lower(text) != text;
}

bool word_start_before(char32_t prev) {
  return prev == U' ' || prev == U'\t' || prev == U'-' || prev == U'.' || prev == U'/' || prev == U'\\' ||
         prev == U'_';
}

}  // namespace

// Each query character must occur in the candidate in order, or there is no score. Each takes the
// first match after the one before it; other placements are not tried. White space in the query is
// ignored, and a blank query gives every file 0. Example: "ab" on "a/b.c" gives 10 + 10 for "a"
// and 22 + 10 - 2 for "b", 50 in all.
std::optional<std::int64_t> fuzzy_file_score(std::string_view query, std::string_view candidate) {
  std::vector<char32_t> wanted;
  for (char32_t cp : code_points(utf8::trim(query))) {
    if (!utf8::is_white_space(cp)) wanted.push_back(cp);
  }
  if (wanted.empty()) return 0;
  const std::vector<char32_t> chars = code_points(candidate);
  // Ends just past the last separator, where the file's own name begins; matches there earn 22
  // rather than 10.
  std::size_t name_start = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == U'/' || chars[i] == U'\\') name_start = i + 1;
  }
  std::int64_t score = 0;
  std::size_t from = 0;
  std::optional<std::size_t> before;
  for (char32_t q : wanted) {
    std::size_t i = from;
    while (i < chars.size() && !same_ignoring_case(chars[i], q)) ++i;
    if (i == chars.size()) return std::nullopt;
    score += i >= name_start ? 22 : 10;
    // A word starts at the beginning, after a separator, or at a capital that follows a character
    // which is none, such as the "B" in "fooBar".
    const bool word_start = i == 0 || word_start_before(chars[i - 1]) ||
                            (is_upper(chars[i]) && !is_upper(chars[i - 1]));
    if (word_start) score += 10;
    if (before) {
      // Neighbouring matches have a gap of 1 and gain 15; wider gaps cost their own size, at most
      // 10.
      const std::size_t gap = i - *before;
      score += gap == 1 ? 15 : -static_cast<std::int64_t>(std::min<std::size_t>(gap, 10));
    }
    before = i;
    from = i + 1;
  }
  // Long paths lose a little: 40 characters cost 5, fewer than 8 cost nothing.
  return score - static_cast<std::int64_t>(chars.size() / 8);
}

std::vector<FinderRow> finder_rows(App& app) {
  std::vector<TreeFile> entries = finder_files(app);
  std::vector<FinderRow> rows;
  for (auto& entry : entries) {
    if (auto score = fuzzy_file_score(app.project.finder_query, entry.display)) rows.push_back({std::move(entry), *score});
  }
  // Equal scores are ordered by the displayed path, so a blank query lists the files by path.
  std::stable_sort(rows.begin(), rows.end(), [](const FinderRow& a, const FinderRow& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.file.display < b.file.display;
  });
  if (rows.size() > kFinderRowLimit) rows.resize(kFinderRowLimit);
  // The list may have shrunk since the selection was made, so the selection is moved back to the
  // last row, or to 0 when there are none.
  if (app.project.finder_selection >= rows.size()) app.project.finder_selection = rows.empty() ? 0 : rows.size() - 1;
  return rows;
}

void finder_pick(App& app, const FinderRow& row) {
  open_file_in_editor(app, row.file.path);
  app.editor.focus_text = true;  // the user goes on typing in the file they picked
  app.project.explorer_selection = row.file.path;
  app.layout.central_tab = CentralTab::Editor;
  app.project.finder_open = false;
  app.project.finder_pick_waiting = false;
}

void finder_enter(App& app) {
  // A row the user chose with the arrows is theirs; the best match of a
  // list still being made is not known yet.
  if (app.project.finder_selection == 0 && job_pending(app, JobKind::Files)) {
    app.project.finder_pick_waiting = true;
    return;
  }
  // Building the rows also brings the selection into range, so the index below is valid once the
  // list is known not to be empty.
  const std::vector<FinderRow> rows = finder_rows(app);
  if (rows.empty()) return;
  finder_pick(app, rows[static_cast<std::size_t>(app.project.finder_selection)]);
}

// Does nothing while the file job is pending, so it can be called repeatedly. The wish is cleared
// before anything else, so it is acted on at most once, and it lapses if the finder was closed
// meanwhile.
void finder_pick_after_walk(App& app) {
  if (!app.project.finder_pick_waiting || job_pending(app, JobKind::Files)) return;
  app.project.finder_pick_waiting = false;
  if (!app.project.finder_open) return;
  app.project.finder_selection = 0;
  const std::vector<FinderRow> rows = finder_rows(app);
  if (!rows.empty()) finder_pick(app, rows.front());
}

// A waiting pick is dropped as well, so that a file job ending later does not open a file the user
// no longer asked for.
void finder_close(App& app) {
  app.project.finder_open = false;
  app.project.finder_pick_waiting = false;
}

}  // namespace orvek::desktop
