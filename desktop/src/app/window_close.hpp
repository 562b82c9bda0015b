#pragma once
// Closing the window: what it would lose (Settings not saved, editor tabs
// with unsaved text), the one question that names it (Save, Discard,
// Cancel), and the Save that stores all of it. The window asks only when
// something is unsaved. Then a run or a plain reply in flight: the close
// asks before stopping it, and stores what it said as any stop does. Last
// the conversation saves: one that fails keeps the window open.
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/project.hpp"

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

// A question the close asks before it goes on and loses something: going
// on (`go`) takes a deliberate click, staying (`stay`) is the default.
struct CloseChoice {
  std::string title, question, details, go, stay;
  bool operator==(const CloseChoice&) const = default;
};

// The window's close while a run or a plain reply is in flight asks on the
// switch bar, as every other way of leaving a run does ("Stop the run and
// close?"), and changes nothing until answered; true then, and false when
// nothing runs and the close goes on. Asked again while an agreed stop
// winds down, it only says so: the run's end lets the window close
// (`ProjectState::close_ready`).
bool close_waits_for_run(App& app);
// The bar's "Stop and close": a plain reply ends at once and is stored with
// what it said so far; an agent run is told to stop, and its end stores it
// where it ran, as any stop does. True when nothing runs any more.
bool stop_run_for_close(App& app);

inline constexpr const char* kCloseAnyway = "Close anyway";
inline constexpr const char* kKeepWindowOpen = "Keep the window open";
// Saves that failed as the window closed: each file with its error, and
// what the user can do; the conversation stays in the window meanwhile.
CloseChoice failed_saves_choice(const std::vector<FailedSave>& failed);

}  // namespace orvek::desktop
