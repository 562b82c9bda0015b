#pragma once
// Closing the window: what it would lose, the one question that names it
// (Save all, Discard, Cancel), and Save all. The window asks only when
// something is unsaved.
#include "app/app.hpp"
#include "app/editor_prompts.hpp"

namespace orvek::desktop {

bool close_needs_question(const App& app);
// "Unsaved changes": what would be lost, one entry a line.
ChoiceText close_question(const App& app);
// Saves everything; false (the window stays, the reason shown) when
// something could not be saved.
bool close_save_all(App& app);

}  // namespace orvek::desktop
