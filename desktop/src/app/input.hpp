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

// The query's characters in order within the path, ignoring case and the
// query's white space; none when they are not all there. Higher is better.
std::optional<std::int64_t> match_score(std::string_view path, std::string_view query);
std::vector<FinderRow> find_matches(const std::vector<TreeFile>& entries, std::string_view query);
// The finder's list: best first, ties by path bytes, at most 40 rows; also
// pulls the selection back into the list.
std::vector<FinderRow> finder_rows(App& app);
void finder_pick(App& app, const FinderRow& row);
void finder_close(App& app);

}  // namespace orvek::desktop
