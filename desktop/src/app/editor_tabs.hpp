#pragma once
// What changes which file the editor shows: opening a file (the one entry
// point for the explorer, the finder, the Problems tab and the created-files
// panel), switching, closing and saving tabs, and what the explorer and the
// Diff tab's revert do to files that are open.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

// The key a path has in `tab_cache`: its components joined by "/", either
// separator, repeated separators and "." components making no difference.
std::string path_key(const std::filesystem::path& path);

// The shown file's text differs from what was last read or written.
bool editor_dirty(const App& app);
bool editor_dirty(const EditorState& editor);
// The same for any tab: the shown one by its buffer, another by its cache entry.
bool tab_dirty(const App& app, const std::filesystem::path& path);
bool tab_dirty(const EditorState& editor, const std::filesystem::path& path);

// Empties the find, replace and go-to-line fields and closes both bars.
void reset_find_state(EditorState& editor);
// No tabs, no file, no texts: what opening a project leaves.
void reset_editor(EditorState& editor);

// Shows a file, opening a tab for it when it has none. A file that cannot be
// read as UTF-8 text opens as an empty tab that refuses to save over it.
void open_file_in_editor(App& app, const std::filesystem::path& path);
// Shows an open tab from its kept state; never reads the disk.
void switch_editor_tab(App& app, const std::filesystem::path& path);
// Keeps the shown tab's texts and outline in the cache.
void stash_editor_tab(EditorState& editor);
// Closes a tab; an unsaved one without `force` only asks (`pending_close`).
void close_editor_tab(App& app, const std::filesystem::path& path, bool force);
// Writes the buffer to the shown file; true when it was written. A file
// that another program changed since the tab read it is not written: the
// tab waits in `disk_conflict` for the user's answer.
// `over_disk_changes` writes anyway (the user's answer to that question).
bool save_current_file(App& app, bool over_disk_changes = false);
// The same as a job (Ctrl+S): the text as it is now is written off the
// window's thread. Typing goes on meanwhile; the tab is taken as saved only
// when its text is still the one written. A second save of the tab asked
// for meanwhile follows the first.
void save_current_file_as_job(App& app, bool over_disk_changes = false);
// Waits for the tabs' saves still on their way and takes them in: before
// the window closes or the project changes on the user's Save.
void finish_tab_saves(App& app);
// Whether a save of any tab is on its way.
bool tab_saves_pending(const App& app);
// The tabs with unsaved text, in tab order: what closing the window or
// switching the project would lose.
std::vector<std::filesystem::path> unsaved_tabs(const App& app);
// Their paths printed whole, joined by ", ".
std::string unsaved_tab_list(const std::vector<std::filesystem::path>& tabs);
// Saves every tab with unsaved text, each in place. At the first that
// cannot be written (or whose file changed on disk) it stops and shows that
// tab with the reason or the question; true when all were saved.
bool save_all_tabs(App& app);
// Ctrl+PageDown (+1) and Ctrl+PageUp (-1): the next or previous tab, wrapping.
void switch_to_neighbour_tab(App& app, int step);

// The explorer renamed a file or folder: every tab inside it follows its
// file to the new path, with its unsaved text.
void editor_path_renamed(App& app, const std::filesystem::path& from, const std::filesystem::path& to);
// The explorer deleted a file or folder (after naming the unsaved tabs
// inside it): those tabs let go of their text, and a shown one is no longer
// shown; the tabs stay.
void editor_path_deleted(App& app, const std::filesystem::path& target);
// The tabs with unsaved text at or below `target`.
std::vector<std::filesystem::path> unsaved_tabs_within(const App& app, const std::filesystem::path& target);
// After a revert, a checkpoint restore or a run changed files on disk:
// every tab without unsaved edits whose file changed takes the file's text
// again, so that a later save cannot write the old text back.
void reload_clean_tabs(App& app);

// A cursor place waiting for the shown tab's text (a problem's line and
// column) goes into the text area once the text is there.
void apply_pending_place(EditorState& editor);

// The tab strip's texts: the file name with "● " while unsaved, and the
// hover text (the path relative to the project, else the whole path).
std::string tab_label(const App& app, const std::filesystem::path& path);
std::string tab_label(const EditorState& editor, const std::filesystem::path& path);
std::string tab_hover(const App& app, const std::filesystem::path& path);
std::string tab_hover(const ProjectState& project, const std::filesystem::path& path);

// What the text area says while the shown file's text is still coming in,
// and what the editor says to keys typed meanwhile, which are not taken.
// A file over the editor's limit takes no keys either: its tab's empty text
// is not the file's, and typing there would only look like an edit.
std::string loading_text(const EditorState& editor);
bool typing_refused(const EditorState& editor);
std::string typing_refused_text(const EditorState& editor);

// What the Editor tab asks of the rest of the program: the file operations
// on its tabs, which reach the project, the review and the jobs, and the
// formatter run.
struct EditorActions {
  virtual ~EditorActions() = default;
  // Another program changed an open file or its folder.
  virtual void follow_disk_changes() = 0;
  virtual void switch_tab(const std::filesystem::path& path) = 0;
  virtual void close_tab(const std::filesystem::path& path) = 0;
  virtual void save() = 0;
  virtual void format() = 0;
  // The answers of the close prompt of a tab with unsaved text.
  virtual void save_and_close() = 0;
  virtual void discard_and_close() = 0;
  virtual void keep_open() = 0;
};

// The Editor tab's actions as the operations above carry them out on the App.
class AppEditorActions final : public EditorActions {
 public:
  explicit AppEditorActions(App& app) : app_(app) {}
  void follow_disk_changes() override;
  void switch_tab(const std::filesystem::path& path) override { switch_editor_tab(app_, path); }
  void close_tab(const std::filesystem::path& path) override { close_editor_tab(app_, path, false); }
  void save() override { save_current_file_as_job(app_); }
  void format() override;
  void save_and_close() override;
  void discard_and_close() override;
  void keep_open() override;

 private:
  App& app_;
};

inline constexpr const char* kEditorEmptyText =
    "Select a file in the explorer to view and edit it, or create one with + File.";

}  // namespace orvek::desktop
