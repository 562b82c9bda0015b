#include "app/input.hpp"

#include <algorithm>

#include "app/dialogs.hpp"

namespace orvek::desktop {

namespace {

std::size_t current_tab_index(const App& app) {
  if (!app.current_file) return 0;
  for (std::size_t i = 0; i < app.open_tabs.size(); ++i) {
    if (same_path(app.open_tabs[i], *app.current_file)) return i;
  }
  return 0;
}

void switch_editor_tab(App& app, const std::filesystem::path& path) { open_file_in_editor(app, path); }

void close_editor_tab(App& app, const std::filesystem::path& path) {
  if (app.current_file && same_path(*app.current_file, path) && editor_dirty(app)) {
    app.pending_tab = path.string();
    return;
  }
  auto it = std::find_if(app.open_tabs.begin(), app.open_tabs.end(),
                         [&](const auto& tab) { return same_path(tab, path); });
  if (it == app.open_tabs.end()) return;
  const std::size_t index = static_cast<std::size_t>(it - app.open_tabs.begin());
  app.open_tabs.erase(it);
  app.tab_cache.erase(path.string());
  if (app.current_file && same_path(*app.current_file, path)) {
    app.current_file.reset();
    app.editor_text.clear();
    app.editor_saved_text.clear();
    if (!app.open_tabs.empty()) switch_editor_tab(app, app.open_tabs[index == 0 ? 0 : index - 1]);
  }
}

}  // namespace

bool handle_shortcut(App& app, const KeyPress& k, bool text_focus) {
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
    if (app.current_file) close_editor_tab(app, std::filesystem::path(*app.current_file));
    return true;
  }
  if (!app.open_tabs.empty()) {
    const std::size_t n = app.open_tabs.size();
    const std::size_t at = current_tab_index(app);
    if (k.ctrl && k.key == Key::PageDown) {
      switch_editor_tab(app, std::filesystem::path(app.open_tabs[(at + 1) % n]));
      return true;
    }
    if (k.ctrl && k.key == Key::PageUp) {
      switch_editor_tab(app, std::filesystem::path(app.open_tabs[(at + n - 1) % n]));
      return true;
    }
    if (k.alt && !k.ctrl && k.key == Key::Digit && k.digit >= 1 && k.digit <= 9) {
      const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(k.digit), n);
      switch_editor_tab(app, std::filesystem::path(app.open_tabs[want - 1]));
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
  app.explorer_selection = row.file.path;
  app.central_tab = CentralTab::Editor;
  app.finder_open = false;
}

void finder_close(App& app) { app.finder_open = false; }

}  // namespace orvek::desktop
