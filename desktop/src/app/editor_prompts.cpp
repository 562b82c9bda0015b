#include "app/editor_prompts.hpp"

#include "app/editor_tabs.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

std::string close_prompt_text(const App& app) {
  const auto& pending = app.editor.pending_close;
  if (!pending) return {};
  const auto name = pending->has_filename() ? pending->filename() : *pending;
  return utf8::decode_lossy(name.string()) + " has unsaved changes.";
}

void save_and_close(App& app) {
  if (!app.editor.pending_close) return;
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

}  // namespace orvek::desktop
