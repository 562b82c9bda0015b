#include "app/input.hpp"

#include <algorithm>

#include "app/dialogs.hpp"
#include "app/editor_find.hpp"
#include "app/editor_tabs.hpp"

namespace orvek::desktop {

namespace {

// The editor's keys: Ctrl+F, Ctrl+H, Ctrl+G, F3, Shift+F3, Esc and Ctrl+S.
std::optional<EditorKey> editor_key(const KeyPress& k) {
  if (k.ctrl && k.key == Key::F) return EditorKey::Find;
  if (k.ctrl && k.key == Key::H) return EditorKey::Replace;
  if (k.ctrl && k.key == Key::G) return EditorKey::GoToLine;
  if (!k.ctrl && k.key == Key::F3) return k.shift ? EditorKey::PreviousMatch : EditorKey::NextMatch;
  if (!k.ctrl && k.key == Key::Escape) return EditorKey::Escape;
  if (k.ctrl && k.key == Key::S) return EditorKey::Save;
  return std::nullopt;
}

}  // namespace

bool handle_shortcut(App& app, const KeyPress& k, bool text_focus) {
  if (auto key = editor_key(k); key && k.in_main_window) return handle_editor_key(app, *key);
  if (k.ctrl && k.key == Key::P) {
    app.finder_open = !app.finder_open;
    app.finder_query.clear();
    app.finder_selection = 0;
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
      const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(k.digit), tabs.size());
      switch_editor_tab(app, std::filesystem::path(tabs[want - 1]));
      return true;
    }
  }
  const bool explorer_key_free = app.file_dialog == FileDialogKind::Closed && !text_focus && !app.delete_target &&
                                 !app.finder_open && app.explorer_selection.has_value();
  if (!k.ctrl && k.key == Key::F2 && explorer_key_free) {
    begin_rename(app, std::filesystem::path(*app.explorer_selection));
    return true;
  }
  if (!k.ctrl && k.key == Key::Delete && explorer_key_free) {
    app.delete_target = app.explorer_selection->string();
    return true;
  }
  return false;
}

std::optional<std::int64_t> match_score(std::string_view path, std::string_view query) {
  auto lower = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c); };
  auto boundary = [&](std::size_t i) {
    if (i == 0) return true;
    char prev = path[i - 1];
    return prev == '/' || prev == '_' || prev == '-' || prev == '.' || prev == ' ';
  };
  const std::size_t name_start = path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1;
  std::int64_t score = 0;
  std::size_t at = 0;
  std::optional<std::size_t> last;
  for (unsigned char q : query) {
    if (q == ' ' || q == '\t' || q == '\n' || q == '\r') continue;
    const char want = lower(q);
    while (at < path.size() && lower(static_cast<unsigned char>(path[at])) != want) ++at;
    if (at == path.size()) return std::nullopt;
    score += 1;
    if (last && *last + 1 == at) score += 10;
    if (boundary(at)) score += 6;
    if (at >= name_start) score += 2;
    last = at;
    ++at;
  }
  // Shorter paths win among equals.
  return score * 1000 - static_cast<std::int64_t>(std::min<std::size_t>(path.size(), 999));
}

std::vector<FinderRow> find_matches(const std::vector<TreeFile>& entries, std::string_view query) {
  std::vector<FinderRow> out;
  for (const auto& entry : entries) {
    if (auto score = match_score(entry.display, query)) out.push_back({entry, *score});
  }
  return out;
}

std::vector<FinderRow> finder_rows(App& app) {
  std::vector<TreeFile> entries;
  if (app.file_tree) collect_tree_files(*app.file_tree, std::filesystem::path(trimmed_project(app)), entries);
  auto rows = find_matches(entries, app.finder_query);
  std::stable_sort(rows.begin(), rows.end(), [](const FinderRow& a, const FinderRow& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.file.display < b.file.display;
  });
  if (rows.size() > kFinderRowLimit) rows.resize(kFinderRowLimit);
  if (app.finder_selection >= rows.size()) app.finder_selection = rows.empty() ? 0 : rows.size() - 1;
  return rows;
}

void finder_pick(App& app, const FinderRow& row) {
  open_file_in_editor(app, row.file.path);
  app.editor.focus_text = true;  // the user goes on typing in the file they picked
  app.explorer_selection = row.file.path;
  app.central_tab = CentralTab::Editor;
  app.finder_open = false;
}

void finder_close(App& app) { app.finder_open = false; }

}  // namespace orvek::desktop
