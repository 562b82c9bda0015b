#pragma once
// Writing the App's settings without undoing what another program wrote
// meanwhile. The console changes the same file (signing in, choosing a model
// or provider) while the window is open; a save that wrote the window's whole
// copy would put the stale values back. So every save reads the file first
// and keeps, field by field, what this program did not change since it last
// read or wrote the file.
#include <functional>

#include "app/app.hpp"
#include "base/result.hpp"
#include "config/settings.hpp"

namespace orvek::desktop {

// The three-way join: where `mine` differs from `base` (what this program
// last read or wrote) it wins; elsewhere `theirs` (the file now) is kept.
// Provider entries are joined by name, and field by field when all three
// hold the entry.
config::Settings merge_settings(const config::Settings& base, const config::Settings& mine,
                                const config::Settings& theirs);

// The sections the Settings screen edits and only its "💾 Save" writes: the
// details, the budget, the policy (tool boxes, the ask switch, the
// patterns) and the providers with the active one. The tool boxes, the
// switch and the provider list change the App's settings at once, so the
// next run follows them, but they stay unsaved until that Save.
void keep_form_sections(config::Settings& settings, const config::Settings& from);

// "💾 Save": joins the App's settings with the file, writes the result
// (atomically, 0600 in a 0700 folder) and makes it the App's settings. A
// file that is missing or cannot be read counts as unchanged: the App's copy
// is written whole (an unreadable one is moved aside first by the writer).
Status save_settings_form(App& app);

// Every other save (the layout, the recent projects, the Work folder):
// writes what changed outside the form's sections, which keep what this
// program last read from or wrote to the file, so an unrelated save never
// stores an edit the user has not saved.
Status save_app_settings(App& app);

// A choice made outside the Settings screen that touches its sections (the
// composer's provider and model, signing in or out): `change` is made on the
// App's settings and, on its own, on the file; the form's other unsaved
// edits stay unsaved.
Status save_settings_change(App& app, const std::function<void(config::Settings&)>& change);

}  // namespace orvek::desktop
