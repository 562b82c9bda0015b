#pragma once
// Window-wide keys and the quick finder, in terms of the state alone: the
// widget layer turns its key events into `KeyPress` and asks whether the key
// was taken.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/project.hpp"

namespace orvek::desktop {

enum class Key { P, N, B, J, W, PageDown, PageUp, Digit, F2, Delete, V, F, H, G, S, F3, Escape, Other };

struct KeyPress {
  Key key = Key::Other;
  int digit = 0;  // 1 to 9 for Key::Digit
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  // The editor's keys are taken only from the main window, not from a
  // window floating over it.
  bool in_main_window = true;
};

// Carries out a shortcut; true when the key was taken from the widgets.
// `text_focus` says whether a widget holds keyboard focus (F2 and Delete
// then belong to it).
bool handle_shortcut(App& app, const KeyPress& key, bool text_focus);

struct FinderRow {
  TreeFile file;
  std::int64_t score = 0;
};
inline constexpr std::size_t kFinderRowLimit = 40;

// How well `candidate` (a path) matches `query`: its characters must appear
// in order, case ignored and the query's white space left out; none when
// they do not. Matches in the file name, at word starts and next to each
// other score higher; gaps and long paths lower.
std::optional<std::int64_t> fuzzy_file_score(std::string_view query, std::string_view candidate);
inline constexpr const char* kFinderHint = "Type part of a file name";
// The finder's list: best first, ties by path bytes, at most 40 rows; also
// pulls the selection back into the list.
std::vector<FinderRow> finder_rows(App& app);
void finder_pick(App& app, const FinderRow& row);
// Enter in the finder: opens the highlighted row for the text typed. While
// the walk of the project's files is still on its way, the list may lack the
// file meant (one made since the last walk) and its best row be another:
// the best match is then picked when the walk has landed.
void finder_enter(App& app);
// Called when a walk lands: the pick Enter asked for, when it waited.
void finder_pick_after_walk(App& app);
void finder_close(App& app);

}  // namespace orvek::desktop
