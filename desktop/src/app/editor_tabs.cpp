#include "app/editor_tabs.hpp"

#include <algorithm>
#include <system_error>
#include <variant>

#include "app/project.hpp"
#include "app/review.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "intel/extractor_choice.hpp"
#include "platform/write_access.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

std::vector<intel::Symbol> outline_of(const stdfs::path& path) {
  auto outline = intel::file_symbols(path);
  if (auto* done = std::get_if<intel::FileSymbolsOutlined>(&outline)) return std::move(done->symbols);
  return {};
}

std::string shown(const stdfs::path& path) { return utf8::decode_lossy(path.string()); }

// Whether `path` is `base` or lies inside it, compared as paths.
bool at_or_below(const stdfs::path& path, const stdfs::path& base) {
  const std::string p = path_key(path), b = path_key(base);
  if (p == b) return true;
  return p.size() > b.size() && p.compare(0, b.size(), b) == 0 && (p[b.size()] == '/' || b == "/");
}

// Reads a file as the editor takes it: whole, valid UTF-8 only.
Result<std::string> read_text(const stdfs::path& path) {
  auto bytes = fs::read_file_or_os_error(path);
  if (!bytes.ok()) return bytes;
  if (!utf8::is_valid(*bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

bool exists_at(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec)) && !ec;
}

// Puts a tab's kept state (or none: an empty one) into the shown fields;
// the inverse of `stash_editor_tab`.
void show_tab_state(EditorState& e, CachedTab tab) {
  e.buffer = std::move(tab.buffer);
  e.saved_text = std::move(tab.saved_text);
  e.outline_symbols = std::move(tab.outline_symbols);
}

}  // namespace

std::string path_key(const stdfs::path& path) {
  std::string text = path.string();
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string out;
  const bool absolute = !text.empty() && text[0] == '/';
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece(text.data() + start, end - start);
    // A leading "." is kept: "./a" and "a" name the same file only relative
    // to one folder, which the caller knows and we do not.
    if (!piece.empty() && (piece != "." || (first && !absolute))) {
      if (!out.empty() && out != "/") out += '/';
      out.append(piece);
      first = false;
    }
    if (absolute && out.empty()) out = "/";
    start = end + 1;
  }
  return out;
}

bool editor_dirty(const App& app) {
  const auto& e = app.editor;
  return e.current_file.has_value() && e.buffer != e.saved_text;
}

bool tab_dirty(const App& app, const stdfs::path& path) {
  const auto& e = app.editor;
  if (e.current_file && same_path(*e.current_file, path)) return editor_dirty(app);
  auto it = e.tab_cache.find(path_key(path));
  return it != e.tab_cache.end() && it->second.buffer != it->second.saved_text;
}

void reset_find_state(EditorState& e) {
  e.find_text.clear();
  e.replace_text.clear();
  e.matches.clear();
  e.goto_text.clear();
  e.current_match = 0;
  e.find_open = e.replace_open = e.match_case = e.focus_find = e.goto_open = false;
}

void reset_editor(EditorState& e) { e = EditorState{}; }

void stash_editor_tab(EditorState& e) {
  if (!e.current_file) return;
  e.tab_cache[path_key(*e.current_file)] = CachedTab{e.buffer, e.saved_text, e.outline_symbols};
}

void open_file_in_editor(App& app, const stdfs::path& path) {
  auto& e = app.editor;
  app.central_tab = CentralTab::Editor;
  const bool has_tab =
      std::any_of(e.open_tabs.begin(), e.open_tabs.end(), [&](const auto& tab) { return same_path(tab, path); });
  if (has_tab) {
    switch_editor_tab(app, path);
    app.status = "Opened " + shown(path) + ".";
    return;
  }
  stash_editor_tab(e);
  e.open_tabs.push_back(path);
  e.current_file = path;
  e.editor_message.clear();
  reset_find_state(e);

  auto text = read_text(path);
  if (!text.ok()) {
    show_tab_state(e, {});
    e.editor_message =
        "Cannot open as UTF-8 text (" + text.error() + "). Binary files aren't editable here.";
    e.unreadable_tabs.insert(path_key(path));
    app.status = "Open failed.";
    return;
  }
  e.unreadable_tabs.erase(path_key(path));
  show_tab_state(e, {*text, std::move(*text), outline_of(path)});
  app.status = "Opened " + shown(path) + ".";
}

void switch_editor_tab(App& app, const stdfs::path& path) {
  auto& e = app.editor;
  if (e.current_file && same_path(*e.current_file, path)) return;
  stash_editor_tab(e);
  auto it = e.tab_cache.find(path_key(path));
  show_tab_state(e, it != e.tab_cache.end() ? it->second : CachedTab{});
  e.current_file = path;
  e.editor_message.clear();
  reset_find_state(e);
  app.central_tab = CentralTab::Editor;
}

void close_editor_tab(App& app, const stdfs::path& path, bool force) {
  auto& e = app.editor;
  if (tab_dirty(app, path) && !force) {
    e.pending_close = path;
    return;
  }
  const bool was_shown = e.current_file && same_path(*e.current_file, path);
  auto it = std::find_if(e.open_tabs.begin(), e.open_tabs.end(), [&](const auto& tab) { return same_path(tab, path); });
  e.tab_cache.erase(path_key(path));
  if (it != e.open_tabs.end()) {
    const std::size_t index = static_cast<std::size_t>(it - e.open_tabs.begin());
    e.open_tabs.erase(it);
    e.unreadable_tabs.erase(path_key(path));
    if (was_shown) {
      e.current_file.reset();
      if (!e.open_tabs.empty()) {
        switch_editor_tab(app, e.open_tabs[index == 0 ? 0 : index - 1]);
      } else {
        show_tab_state(e, {});
        reset_find_state(e);
      }
    }
  }
  e.pending_close.reset();
}

bool save_current_file(App& app) {
  auto& e = app.editor;
  if (!e.current_file) return false;
  const stdfs::path path = *e.current_file;
  if (e.unreadable_tabs.count(path_key(path)) && exists_at(path)) {
    // The tab's empty text is not the file's contents: writing it would
    // destroy whatever the file holds.
    e.editor_message = "Save failed: " + shown(path) +
                       " could not be opened as text, so this tab will not write over it.";
    return false;
  }
  // Write through a link to the file it points at, and leave a file the
  // user made read-only alone, as writing it in place would.
  stdfs::path target = path;
  std::error_code ec;
  if (stdfs::is_symlink(stdfs::symlink_status(path, ec))) {
    const stdfs::path resolved = stdfs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  auto written = platform::require_writable(target);
  if (written.ok()) written = fs::write_file_atomic(target, e.buffer);
  if (!written.ok()) {
    e.editor_message = "Save failed: " + written.error();
    return false;
  }
  e.unreadable_tabs.erase(path_key(path));
  e.saved_text = e.buffer;
  e.outline_symbols = outline_of(path);
  stash_editor_tab(e);
  e.editor_message = "Saved.";
  app.status = "Saved " + shown(path) + ".";
  mark_review_stale(app);
  return true;
}

void switch_to_neighbour_tab(App& app, int step) {
  auto& e = app.editor;
  if (!e.current_file || e.open_tabs.empty()) return;
  const std::size_t n = e.open_tabs.size();
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (same_path(e.open_tabs[i], *e.current_file)) at = i;
  }
  const std::size_t next = step > 0 ? (at + 1) % n : (at + n - 1) % n;
  switch_editor_tab(app, e.open_tabs[next]);
}

void editor_path_renamed(App& app, const stdfs::path& from, const stdfs::path& to) {
  auto& e = app.editor;
  if (!e.current_file || !at_or_below(*e.current_file, from)) return;
  const stdfs::path rest = e.current_file->lexically_relative(from);
  e.current_file = rest.empty() || rest == "." ? to : to / rest;
}

void editor_path_deleted(App& app, const stdfs::path& target) {
  auto& e = app.editor;
  if (!e.current_file || !at_or_below(*e.current_file, target)) return;
  e.current_file.reset();
  show_tab_state(e, {});
}

void reload_clean_tabs(App& app) {
  auto& e = app.editor;
  for (auto it = e.tab_cache.begin(); it != e.tab_cache.end();) {
    CachedTab& tab = it->second;
    if (tab.buffer != tab.saved_text || e.unreadable_tabs.count(it->first)) {
      ++it;
      continue;
    }
    auto text = read_text(stdfs::path(it->first));
    if (!text.ok()) {
      // Gone or no longer text: an entry that keeps the old text would
      // write it back on the next save.
      it = e.tab_cache.erase(it);
      continue;
    }
    tab = CachedTab{*text, std::move(*text), outline_of(stdfs::path(it->first))};
    ++it;
  }
  if (!e.current_file || editor_dirty(app) || e.unreadable_tabs.count(path_key(*e.current_file))) return;
  auto text = read_text(*e.current_file);
  if (!text.ok()) {
    editor_path_deleted(app, *e.current_file);
    return;
  }
  if (*text == e.saved_text) return;
  show_tab_state(e, {*text, std::move(*text), outline_of(*e.current_file)});
  stash_editor_tab(e);
}

std::string tab_label(const App& app, const stdfs::path& path) {
  std::string name = path.has_filename() ? shown(path.filename()) : shown(path);
  return tab_dirty(app, path) ? "● " + name : name;
}

std::string tab_hover(const App& app, const stdfs::path& path) {
  const stdfs::path root(trimmed_project(app));
  if (!root.empty() && at_or_below(path, root) && !same_path(path, root)) {
    return shown(path.lexically_relative(root));
  }
  return shown(path);
}

}  // namespace orvek::desktop
