#pragma once
// The code editor's part of the desktop state: the open tabs, the shown
// file's text as edited and as saved, the edits of the tabs that are not
// shown, and the find, replace and go-to-line fields. Only the window's
// thread touches it.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "intel/symbols.hpp"

namespace orvek::desktop {

// The kept state of a tab that is not shown.
struct CachedTab {
  std::string buffer;
  std::string saved_text;
  std::vector<intel::Symbol> outline_symbols;
};

// The text area's selection in characters: the anchor stays put while the
// cursor end moves. Equal ends are a plain cursor.
struct TextSelection {
  std::size_t anchor = 0;
  std::size_t cursor = 0;
  std::size_t lower() const { return anchor < cursor ? anchor : cursor; }
  std::size_t upper() const { return anchor < cursor ? cursor : anchor; }
  bool operator==(const TextSelection&) const = default;
};

// An occurrence of the find text, in characters: start inclusive, end exclusive.
using CharRange = std::pair<std::size_t, std::size_t>;

// What a formatter run in the background sends back: the file and text it
// was given, and the formatted text or the failure to show.
struct FormatOutcome {
  std::filesystem::path file;
  std::string input;
  std::string formatter;
  bool ok = false;
  std::string text;
};

struct EditorState {
  std::vector<std::filesystem::path> open_tabs;
  std::optional<std::filesystem::path> current_file;
  std::string buffer;
  std::string saved_text;
  std::vector<intel::Symbol> outline_symbols;
  std::string editor_message;
  std::string cursor_summary;

  std::string find_text;
  std::string replace_text;
  std::vector<CharRange> matches;
  std::size_t current_match = 0;
  bool find_open = false;
  bool replace_open = false;
  bool match_case = false;
  bool focus_find = false;
  std::string goto_text;
  bool goto_open = false;

  // Keyed by `path_key`, so that one file written two ways is one entry.
  std::map<std::string, CachedTab> tab_cache;
  std::optional<std::filesystem::path> pending_close;
  // Tabs (by `path_key`) whose file could not be read as text: their empty
  // buffer must never replace the file that is there.
  std::set<std::string> unreadable_tabs;

  // The text area's cursor state as the window last reported it; none until
  // the text area has been shown.
  std::optional<TextSelection> selection;
  // One-shot requests to the window: put `selection` into the text area,
  // and give the text area the keyboard focus.
  bool apply_selection = false;
  bool focus_text = false;
};

}  // namespace orvek::desktop
