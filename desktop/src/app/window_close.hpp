#pragma once
// Closing the window: what it would lose (Settings not saved, editor tabs
// with unsaved text), the one question that names it (Save, Discard,
// Cancel), and the Save that stores all of it. The window asks only when
// something is unsaved.
#include <string>

#include "app/app.hpp"

namespace orvek::desktop {

inline constexpr const char* kSaveSettingsButton = "💾 Save";

bool close_needs_question(const App& app);

// The question's text, the unsaved files one a line (empty when none), and
// the save button's words: "💾 Save" for Settings alone, else "Save all".
struct CloseQuestion {
  std::string question, files, save;
  bool operator==(const CloseQuestion&) const = default;
};
CloseQuestion close_question(const App& app);

// Saves everything unsaved: Settings, then every editor tab. False when
// something could not be saved; the window then stays, showing where and
// why (the Settings screen, or the tab with its reason or question).
bool close_save_all(App& app);

}  // namespace orvek::desktop
