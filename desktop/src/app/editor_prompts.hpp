#pragma once
// The close prompt under the tab strip, for a tab with unsaved changes.
// (The project-switch bar's answers are the project's, in project.hpp.)
#include <string>

#include "app/app.hpp"

namespace orvek::desktop {

// "{name} has unsaved changes."; empty while no close waits.
std::string close_prompt_text(const App& app);
// Shows the tab, saves it and closes it; a failed save keeps the tab, its
// text and the prompt, with "Save failed: …" under the header.
void save_and_close(App& app);
void discard_and_close(App& app);
void keep_open(App& app);

}  // namespace orvek::desktop
