#include "app/window_close.hpp"

#include "app/editor_tabs.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

bool close_needs_question(const App& app) { return !unsaved_tabs(app).empty(); }

ChoiceText close_question(const App& app) {
  std::string list;
  for (const auto& tab : unsaved_tabs(app)) list += (list.empty() ? "" : "\n") + utf8::decode_lossy(tab.string());
  return {{"Unsaved changes", "Save your changes before the window closes?", list, "", "Save all"}, "Discard"};
}

bool close_save_all(App& app) { return save_all_tabs(app); }

}  // namespace orvek::desktop
