#include "app/editor_tabs.hpp"

#include <algorithm>
#include <system_error>

#include "app/editor_files.hpp"
#include "app/editor_format.hpp"
#include "app/editor_prompts.hpp"
#include "app/job_runner.hpp"
#include "app/project.hpp"
#include "app/review.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace stdfs = std::filesystem;

namespace {

std::string shown(const stdfs::path& path) { return utf8::decode_lossy(path.string()); }

// Whether `path` is `base` or lies inside it, compared as paths.
bool at_or_below(const stdfs::path& path, const stdfs::path& base) {
  const std::string p = path_key(path), b = path_key(base);
  if (p == b) return true;
  return p.size() > b.size() && p.compare(0, b.size(), b) == 0 && (p[b.size()] == '/' || b == "/");
}

// Puts a tab's kept state (or none: an empty one) into the shown fields;
// the inverse of `stash_editor_tab`.
void show_tab_state(EditorState& e, CachedTab tab) {
  e.buffer = std::move(tab.buffer);
  e.saved_text = std::move(tab.saved_text);
  e.outline_symbols = std::move(tab.outline_symbols);
  ++e.outline_stamp;
  e.disk = tab.disk;
  e.loading = tab.loading;
}

// A path below `from` (or `from` itself) moved to `to`.
stdfs::path moved(const stdfs::path& path, const stdfs::path& from, const stdfs::path& to) {
  const stdfs::path rest = stdfs::path(path_key(path)).lexically_relative(path_key(from));
  return rest.empty() || rest == "." ? to : to / rest;
}

// The shown tab's fields as a cache entry would hold them.
CachedTab shown_tab(const EditorState& e) { return CachedTab{e.buffer, e.saved_text, e.outline_symbols, e.disk, e.loading}; }

enum class Saved { Yes, Failed, ChangedOnDisk };

// One save as asked: the tab's text as it was then (a copy that shares the
// buffer's chunks, so taking it costs nothing) and what the write needs to
// know, so that it can run anywhere.
struct SaveAsk {
  stdfs::path path;
  WritePlace place;
  TextBuffer text;
  std::optional<DiskStamp> disk;
  bool unreadable = false;
  bool overwrite = false;
};

// What the write found: the file's outline and stamp once written.
struct SaveOutcome {
  Saved saved = Saved::Failed;
  std::string error;
  std::vector<intel::Symbol> outline;
  std::optional<DiskStamp> disk;
};

SaveAsk save_ask(const App& app, const stdfs::path& path, const TextBuffer& text, const std::optional<DiskStamp>& disk,
                 bool overwrite) {
  return SaveAsk{path, write_place(app, path), text, disk, app.editor.unreadable_tabs.count(path_key(path)) > 0, overwrite};
}

// The write itself, with every look at the disk it takes; touches no state.
SaveOutcome write_asked(const SaveAsk& ask) {
  SaveOutcome out;
  if (ask.unreadable && fs::entry_exists(ask.path)) {
    // The tab's empty text is not the file's contents: writing it would
    // destroy whatever the file holds.
    out.error = shown(ask.path) + " could not be opened as text, so this tab will not write over it.";
    return out;
  }
  // A place the save may not go is refused before anything else is asked.
  if (auto refusal = write_refusal(ask.place)) {
    out.error = *refusal;
    return out;
  }
  // Even the answer Overwrite names only the tab's file: a path that now
  // leads to another file is never written through.
  if (auto elsewhere = path_now_leads_elsewhere(ask.path, ask.disk)) {
    out.error = *elsewhere;
    return out;
  }
  if (!ask.overwrite && changed_on_disk(ask.path, ask.disk)) {
    out.saved = Saved::ChangedOnDisk;
    return out;
  }
  const std::string bytes = ask.text.str();
  if (Status written = write_tab_file(ask.place, bytes); !written.ok()) {
    out.error = written.error();
    return out;
  }
  out.saved = Saved::Yes;
  out.outline = file_outline(ask.path, bytes);
  out.disk = disk_stamp(ask.path);
  if (out.disk) {
    out.disk->hash = bytes_hash(bytes);
    out.disk->target = file_target(ask.path);
  }
  return out;
}

// What a save that went through changes beyond the tab's own text.
void note_saved(App& app, const stdfs::path& path) {
  auto& e = app.editor;
  e.unreadable_tabs.erase(path_key(path));
  e.oversized_tabs.erase(path_key(path));
  e.gone_tabs.erase(path_key(path));
  if (e.disk_conflict && same_path(*e.disk_conflict, path)) e.disk_conflict.reset();
  app.project.status = "Saved " + shown(path) + ".";
  mark_review_stale(app);
}

// Writes one tab's text, the shown one's or a kept one's, and takes the
// written text as saved. `error` gets the reason of a failure.
Saved save_tab(App& app, const stdfs::path& path, CachedTab& tab, bool overwrite, std::string& error) {
  if (tab.loading) {
    error = shown(path.filename()) + " is still being read.";
    return Saved::Failed;
  }
  SaveOutcome out = write_asked(save_ask(app, path, tab.buffer, tab.disk, overwrite));
  if (out.saved != Saved::Yes) {
    error = std::move(out.error);
    return out.saved;
  }
  tab.saved_text = tab.buffer;
  tab.outline_symbols = std::move(out.outline);
  tab.disk = std::move(out.disk);
  note_saved(app, path);
  return Saved::Yes;
}

// The fields of the tab of `path` wherever they are kept: shown, or in the
// cache; none when the tab was closed.
struct TabPlace {
  TextBuffer* buffer = nullptr;
  TextBuffer* saved_text = nullptr;
  std::vector<intel::Symbol>* outline = nullptr;
  std::optional<DiskStamp>* disk = nullptr;
  bool shown = false;
};
std::optional<TabPlace> tab_place(EditorState& e, const stdfs::path& path) {
  if (e.current_file && same_path(*e.current_file, path)) {
    return TabPlace{&e.buffer, &e.saved_text, &e.outline_symbols, &e.disk, true};
  }
  auto it = e.tab_cache.find(path_key(path));
  if (it == e.tab_cache.end()) return std::nullopt;
  return TabPlace{&it->second.buffer, &it->second.saved_text, &it->second.outline_symbols, &it->second.disk, false};
}

void take_save(App& app, const SaveAsk& ask, SaveOutcome out);

// Starts the write of the shown tab's text as it is now, as a job.
void start_save(App& app, bool overwrite) {
  auto& e = app.editor;
  const stdfs::path path = *e.current_file;
  SaveAsk ask = save_ask(app, path, e.buffer, e.disk, overwrite);
  e.saving.insert(path_key(path));
  e.editor_message = "Saving…";
  start_job(app, JobKind::Save, path_key(path), [ask = std::move(ask)](const JobContext&) -> ApplyStep {
    SaveOutcome out = write_asked(ask);
    return [ask, out = std::move(out)](App& a) mutable { take_save(a, ask, std::move(out)); };
  });
}

void take_save(App& app, const SaveAsk& ask, SaveOutcome out) {
  auto& e = app.editor;
  const std::string key = path_key(ask.path);
  e.saving.erase(key);
  const bool again = e.save_again.erase(key) > 0;
  auto tab = tab_place(e, ask.path);
  if (out.saved == Saved::ChangedOnDisk) {
    if (tab) e.disk_conflict = ask.path;
    return;
  }
  if (out.saved == Saved::Failed) {
    if (tab && tab->shown) e.editor_message = "Save failed: " + out.error;
    app.project.status = "Save failed: " + out.error;
    return;
  }
  note_saved(app, ask.path);
  if (!tab) return;
  // What was written is the text as it was asked for: edits typed since
  // stay unsaved.
  *tab->saved_text = ask.text;
  *tab->outline = std::move(out.outline);
  *tab->disk = std::move(out.disk);
  if (tab->shown) {
    ++e.outline_stamp;
    e.editor_message = "Saved.";
    // Saved again while this write ran: the newer text follows now, against
    // the stamp just written.
    if (again && !(e.buffer == e.saved_text)) start_save(app, false);
  }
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

bool editor_dirty(const App& app) { return editor_dirty(app.editor); }

bool editor_dirty(const EditorState& e) {
  return e.current_file.has_value() && e.buffer != e.saved_text;
}

bool tab_dirty(const App& app, const stdfs::path& path) { return tab_dirty(app.editor, path); }

bool tab_dirty(const EditorState& e, const stdfs::path& path) {
  if (e.current_file && same_path(*e.current_file, path)) return editor_dirty(e);
  auto it = e.tab_cache.find(path_key(path));
  return it != e.tab_cache.end() && it->second.buffer != it->second.saved_text;
}

void reset_find_state(EditorState& e) {
  e.find_text.clear();
  e.replace_text.clear();
  e.matches.clear();
  e.goto_text.clear();
  e.current_match = 0;
  e.find_open = e.replace_open = e.match_case = e.focus_find = e.goto_open = e.match_unseen = false;
  e.matches_of.reset();
}

void reset_editor(EditorState& e) { e = EditorState{}; }

void stash_editor_tab(EditorState& e) {
  if (!e.current_file) return;
  e.tab_cache[path_key(*e.current_file)] = shown_tab(e);
}

void open_file_in_editor(App& app, const stdfs::path& path) {
  auto& e = app.editor;
  app.layout.central_tab = CentralTab::Editor;
  const bool has_tab =
      std::any_of(e.open_tabs.begin(), e.open_tabs.end(), [&](const auto& tab) { return same_path(tab, path); });
  if (has_tab) {
    switch_editor_tab(app, path);
    app.project.status = "Opened " + shown(path) + ".";
    return;
  }
  stash_editor_tab(e);
  e.open_tabs.push_back(path);
  e.current_file = path;
  e.pending_place.reset();
  reset_find_state(e);
  show_tab_state(e, CachedTab{TextBuffer(), TextBuffer(), {}, std::nullopt, true});
  e.editor_message = "Opening " + shown(path.has_filename() ? path.filename() : path) + "…";
  start_read(app, path, FileRead::Purpose::Open);
}

namespace {

std::string current_name(const EditorState& e) {
  if (!e.current_file) return "The file";
  return shown(e.current_file->has_filename() ? e.current_file->filename() : *e.current_file);
}

}  // namespace

std::string loading_text(const EditorState& e) { return current_name(e) + " is still loading…"; }

bool typing_refused(const EditorState& e) {
  return e.loading || (e.current_file && e.oversized_tabs.count(path_key(*e.current_file)));
}

std::string typing_refused_text(const EditorState& e) {
  if (!e.loading && typing_refused(e)) {
    return current_name(e) + " is larger than " + std::to_string(kEditorFileLimit / (1024 * 1024)) +
           " MB, too large to edit here: what you typed was not taken.";
  }
  return current_name(e) + " is still loading: what you typed was not taken. Type again once its text shows.";
}

void switch_editor_tab(App& app, const stdfs::path& path) {
  auto& e = app.editor;
  if (e.current_file && same_path(*e.current_file, path)) return;
  stash_editor_tab(e);
  auto it = e.tab_cache.find(path_key(path));
  show_tab_state(e, it != e.tab_cache.end() ? it->second : CachedTab{});
  e.current_file = path;
  e.pending_place.reset();
  e.editor_message = e.gone_tabs.count(path_key(path)) ? gone_message(path) : std::string();
  reset_find_state(e);
  app.layout.central_tab = CentralTab::Editor;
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
  if (e.disk_conflict && same_path(*e.disk_conflict, path)) e.disk_conflict.reset();
  if (it != e.open_tabs.end()) {
    const std::size_t index = static_cast<std::size_t>(it - e.open_tabs.begin());
    e.open_tabs.erase(it);
    e.unreadable_tabs.erase(path_key(path));
    e.oversized_tabs.erase(path_key(path));
    e.gone_tabs.erase(path_key(path));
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

void save_current_file_as_job(App& app, bool over_disk_changes) {
  auto& e = app.editor;
  if (!e.current_file) return;
  const stdfs::path path = *e.current_file;
  if (e.loading) {
    e.editor_message = "Save failed: " + shown(path.filename()) + " is still being read.";
    return;
  }
  // One write of a tab at a time: the next one needs the stamp this one
  // leaves, or it would take its own write for another program's.
  if (e.saving.count(path_key(path))) {
    e.save_again.insert(path_key(path));
    return;
  }
  start_save(app, over_disk_changes);
}

void finish_tab_saves(App& app) { finish_jobs(app, JobKind::Save); }

bool tab_saves_pending(const App& app) { return job_pending(app, JobKind::Save); }

bool save_current_file(App& app, bool over_disk_changes) {
  auto& e = app.editor;
  if (!e.current_file) return false;
  const stdfs::path path = *e.current_file;
  CachedTab tab = shown_tab(e);
  std::string error;
  const Saved saved = save_tab(app, path, tab, over_disk_changes, error);
  if (saved == Saved::ChangedOnDisk) {
    e.disk_conflict = path;
    return false;
  }
  if (saved == Saved::Failed) {
    e.editor_message = "Save failed: " + error;
    return false;
  }
  show_tab_state(e, std::move(tab));
  stash_editor_tab(e);
  e.editor_message = "Saved.";
  return true;
}

std::vector<stdfs::path> unsaved_tabs(const App& app) {
  const auto& e = app.editor;
  std::vector<stdfs::path> out;
  // The shown file counts even when no tab holds it.
  const bool shown_in_tabs = e.current_file && std::any_of(e.open_tabs.begin(), e.open_tabs.end(),
                                                           [&](const auto& tab) { return same_path(tab, *e.current_file); });
  if (e.current_file && !shown_in_tabs && editor_dirty(app)) out.push_back(*e.current_file);
  for (const auto& tab : e.open_tabs) {
    if (tab_dirty(app, tab)) out.push_back(tab);
  }
  return out;
}

std::string unsaved_tab_list(const std::vector<stdfs::path>& tabs) {
  std::string out;
  for (const auto& tab : tabs) out += (out.empty() ? "" : ", ") + shown(tab);
  return out;
}

bool save_all_tabs(App& app) {
  // A save still on its way ends first: its stamp is what these compare to.
  finish_tab_saves(app);
  auto& e = app.editor;
  for (const stdfs::path& path : unsaved_tabs(app)) {
    if (e.current_file && same_path(*e.current_file, path)) {
      if (!save_current_file(app)) return false;
      continue;
    }
    auto it = e.tab_cache.find(path_key(path));
    if (it == e.tab_cache.end()) continue;
    std::string error;
    const Saved saved = save_tab(app, path, it->second, false, error);
    if (saved == Saved::Yes) continue;
    // Shown, with why it was not saved or the question about it.
    switch_editor_tab(app, path);
    if (saved == Saved::ChangedOnDisk) {
      e.disk_conflict = path;
    } else {
      e.editor_message = "Save failed: " + error;
    }
    return false;
  }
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
  auto follow = [&](stdfs::path& path) {
    if (at_or_below(path, from)) path = moved(path, from, to);
  };
  for (auto& tab : e.open_tabs) {
    const std::string old_key = path_key(tab);
    follow(tab);
    const std::string new_key = path_key(tab);
    if (old_key == new_key) continue;
    if (auto kept = e.tab_cache.extract(old_key)) {
      kept.key() = new_key;
      e.tab_cache.insert(std::move(kept));
    }
    if (e.unreadable_tabs.erase(old_key)) e.unreadable_tabs.insert(new_key);
    if (e.oversized_tabs.erase(old_key)) e.oversized_tabs.insert(new_key);
    if (e.gone_tabs.erase(old_key)) e.gone_tabs.insert(new_key);
    // Moved by us: where the tab's path leads now is where its file went.
    if (auto it = e.tab_cache.find(new_key); it != e.tab_cache.end() && it->second.disk) {
      it->second.disk->target = file_target(tab);
    }
  }
  const bool shown_moved = e.current_file && at_or_below(*e.current_file, from);
  for (auto* path : {&e.current_file, &e.pending_close, &e.disk_conflict}) {
    if (*path) follow(**path);
  }
  if (shown_moved && e.disk) e.disk->target = file_target(*e.current_file);
}

std::vector<stdfs::path> unsaved_tabs_within(const App& app, const stdfs::path& target) {
  std::vector<stdfs::path> out;
  for (const auto& tab : unsaved_tabs(app)) {
    if (at_or_below(tab, target)) out.push_back(tab);
  }
  return out;
}

void editor_path_deleted(App& app, const stdfs::path& target) {
  auto& e = app.editor;
  for (const auto& tab : e.open_tabs) {
    if (!at_or_below(tab, target)) continue;
    e.tab_cache.erase(path_key(tab));
    e.unreadable_tabs.erase(path_key(tab));
    e.oversized_tabs.erase(path_key(tab));
    e.gone_tabs.erase(path_key(tab));
  }
  if (e.disk_conflict && at_or_below(*e.disk_conflict, target)) e.disk_conflict.reset();
  if (!e.current_file || !at_or_below(*e.current_file, target)) return;
  e.current_file.reset();
  e.pending_place.reset();
  show_tab_state(e, {});
}

void reload_clean_tabs(App& app) { follow_disk_changes(app); }

void apply_pending_place(EditorState& e) {
  if (!e.pending_place || e.loading || !e.current_file) return;
  const std::size_t at = e.buffer.offset_of(*e.pending_place);
  e.pending_place.reset();
  e.selection = TextSelection{at, at};
  e.apply_selection = true;
  e.focus_text = true;
}

std::string tab_label(const App& app, const stdfs::path& path) { return tab_label(app.editor, path); }

std::string tab_label(const EditorState& editor, const stdfs::path& path) {
  std::string name = path.has_filename() ? shown(path.filename()) : shown(path);
  if (editor.gone_tabs.count(path_key(path))) name += " (deleted)";
  return tab_dirty(editor, path) ? "● " + name : name;
}

std::string tab_hover(const App& app, const stdfs::path& path) { return tab_hover(app.project, path); }

std::string tab_hover(const ProjectState& project, const stdfs::path& path) {
  const stdfs::path root(trimmed_project(project));
  if (!root.empty() && at_or_below(path, root) && !same_path(path, root)) {
    return shown(path.lexically_relative(root));
  }
  return shown(path);
}

void AppEditorActions::follow_disk_changes() { desktop::follow_disk_changes(app_); }
void AppEditorActions::format() { start_format(app_); }
void AppEditorActions::save_and_close() { desktop::save_and_close(app_); }
void AppEditorActions::discard_and_close() { desktop::discard_and_close(app_); }
void AppEditorActions::keep_open() { desktop::keep_open(app_); }

}  // namespace orvek::desktop
