/*
 * Carries out the answers to the two questions a tab can raise: unsaved text on closing, and a
 * file changed on disk. The waiting path in pending_close or disk_conflict is the question itself,
 * so each answer does nothing without one.
 */
#include "app/editor_prompts.hpp"

#include "app/editor_files.hpp"
#include "app/editor_tabs.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace {

// A path ending in a separator has no file name and is shown whole.
std::string name_of(const std::filesystem::path& path) {
  return utf8::decode_lossy((path.has_filename() ? path.filename() : path).string());
}

}  // namespace

std::string close_prompt_text(const App& app) { return close_prompt_text(app.editor); }

std::string close_prompt_text(const EditorState& editor) {
  const auto& pending = editor.pending_close;
  if (!pending) return {};
  return name_of(*pending) + " has unsaved changes.";
}

void save_and_close(App& app) {
  if (!app.editor.pending_close) return;
  // A copy, because closing the tab resets pending_close while the path is still in use.
  const std::filesystem::path path = *app.editor.pending_close;
  switch_editor_tab(app, path);
  if (!save_current_file(app)) {
    app.editor.pending_close = path;
    return;
  }
  close_editor_tab(app, path, true);
}

void discard_and_close(App& app) {
  if (!app.editor.pending_close) return;
  close_editor_tab(app, std::filesystem::path(*app.editor.pending_close), true);
}

void keep_open(App& app) { app.editor.pending_close.reset(); }

ChoiceText disk_change_question(const App& app) {
  const auto& path = app.editor.disk_conflict;
  if (!path) return {};
  return {{"Changed on disk", name_of(*path) + " changed on disk since you opened it",
           utf8::decode_lossy(path->string()), "", "Overwrite"},
          "Reload"};
}

void disk_change_overwrite(App& app) {
  auto& e = app.editor;
  if (!e.disk_conflict) return;
  const std::filesystem::path path = *e.disk_conflict;
  switch_editor_tab(app, path);
  // A save that succeeds clears disk_conflict; one that fails leaves the question open.
  save_current_file(app, true);
}

void disk_change_reload(App& app) {
  auto& e = app.editor;
  if (!e.disk_conflict) return;
  const std::filesystem::path path = *e.disk_conflict;
  e.disk_conflict.reset();
  switch_editor_tab(app, path);
  // The unsaved text goes, as the user chose; the file's text takes its place.
  e.buffer = e.saved_text;
  // The revision is taken after the buffer went back to the saved text, and lets the finished read
  // tell whether the tab has moved on since.
  start_read(app, path, FileRead::Purpose::Reload, e.saved_text.revision());
}

void disk_change_cancel(App& app) { app.editor.disk_conflict.reset(); }

}  // namespace orvek::desktop
