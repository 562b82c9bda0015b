#pragma once
// Writing the App's settings without undoing what another program wrote
// meanwhile. The console changes the same file (signing in, choosing a model
// or provider) while the window is open; a save that wrote the window's whole
// copy would put the stale values back. So every save reads the file first
// and keeps, field by field, what this program did not change since it last
// read or wrote the file.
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

// Joins the App's settings with the file, writes the result (atomically,
// 0600 in a 0700 folder) and makes it the App's settings. A file that is
// missing or cannot be read counts as unchanged: the App's copy is written
// whole (an unreadable one is moved aside first by the writer).
Status save_app_settings(App& app);

}  // namespace orvek::desktop
