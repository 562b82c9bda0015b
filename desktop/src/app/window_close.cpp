#include "app/window_close.hpp"

#include "app/editor_tabs.hpp"
#include "app/settings_form.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

bool close_needs_question(const App& app) { return !unsaved_settings(app).empty() || !unsaved_tabs(app).empty(); }

CloseQuestion close_question(const App& app) {
  const auto settings = unsaved_settings(app);
  const auto tabs = unsaved_tabs(app);
  CloseQuestion out;
  for (const auto& tab : tabs) out.files += (out.files.empty() ? "" : "\n") + utf8::decode_lossy(tab.string());
  if (tabs.empty()) {
    out.question = unsaved_settings_question(settings);
    out.save = kSaveSettingsButton;
    return out;
  }
  std::string sections;
  for (const auto& s : settings) sections += (sections.empty() ? "" : ", ") + s;
  out.question = settings.empty() ? std::string("Your changes to these files are not saved.")
                                  : "Your changes to Settings (" + sections + ") and to these files are not saved.";
  out.question += " Save them before closing?";
  out.save = "Save all";
  return out;
}

bool close_save_all(App& app) {
  if (!unsaved_settings(app).empty() && !save_settings_screen(app)) {
    // The reason stands beside the screen's Save.
    app.layout.screen = Screen::Settings;
    return false;
  }
  if (!save_all_tabs(app)) {
    app.layout.screen = Screen::Ziru;
    app.layout.central_tab = CentralTab::Editor;
    return false;
  }
  return true;
}

}  // namespace orvek::desktop
