#pragma once
// The editor's questions: the close prompt under the tab strip, for a tab
// with unsaved changes, and the question a save asks when another program
// changed the file since the tab read it. (The project-switch bar's answers
// are the project's, in project.hpp; closing the window is window_close.hpp.)
#include <string>

#include "app/app.hpp"
#include "app/dialogs.hpp"

namespace orvek::desktop {

// "{name} has unsaved changes."; empty while no close waits.
std::string close_prompt_text(const App& app);
std::string close_prompt_text(const EditorState& editor);
// Shows the tab, saves it and closes it; a failed save keeps the tab, its
// text and the prompt, with "Save failed: …" under the header.
void save_and_close(App& app);
void discard_and_close(App& app);
void keep_open(App& app);

// A question with two answers beside Cancel: the window opens on Cancel,
// and Return and Esc mean Cancel.
struct ChoiceText {
  ConfirmText text;   // `confirm` is the first answer
  std::string other;  // the second
  bool operator==(const ChoiceText&) const = default;
};

// "{name} changed on disk since you opened it": Overwrite, Reload, Cancel.
ChoiceText disk_change_question(const App& app);
// Writes the tab's text over what the other program wrote.
void disk_change_overwrite(App& app);
// Takes the file's text, dropping the tab's unsaved text.
void disk_change_reload(App& app);
// Keeps the tab's text unsaved and the file as it is.
void disk_change_cancel(App& app);

}  // namespace orvek::desktop
