#pragma once
// The code editor's part of the desktop state: the open tabs, the shown
// file's text as edited and as saved, the edits of the tabs that are not
// shown, the find, replace and go-to-line fields, and the reads and the
// formatter running for it in the background. Only the window's thread
// touches it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/channel.hpp"
#include "app/text_buffer.hpp"
#include "intel/symbols.hpp"
#include "intel/syntax.hpp"

namespace orvek::desktop {

// What a file looked like on disk when a tab last read or wrote it: a
// later save compares, so that it never goes over what another program
// wrote meanwhile without asking.
struct DiskStamp {
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // nanoseconds of the file system's clock
  // Of the bytes read or written at this stamp (0 when they were not seen),
  // so that a save can tell a touched file from a changed one without
  // holding or comparing the text.
  std::uint64_t hash = 0;
  // The file the tab's path led to then, links followed: a save never
  // writes through a path that has come to lead elsewhere.
  std::filesystem::path target;
  // The same stamp: size and time; what was seen is not compared.
  bool operator==(const DiskStamp& other) const { return size == other.size && modified == other.modified; }
};

// The kept state of a tab that is not shown.
struct CachedTab {
  TextBuffer buffer;
  TextBuffer saved_text;
  std::vector<intel::Symbol> outline_symbols;
  std::optional<DiskStamp> disk;  // none: there was no file
  bool loading = false;            // its file is still being read
};

// How each line of a freshly read text ends for the highlighter, worked
// out where the file was read, so that the window need not scan it all.
struct ColourSeed {
  std::uint64_t revision = 0;  // of the text it belongs to
  intel::HighlightLanguage language = intel::HighlightLanguage::Plain;
  std::vector<std::uint32_t> line_ends;  // `HighlightCarry::code()` after each line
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

// What reading a tab's file gave.
struct FileRead {
  enum class Purpose { Open, Reload };
  Purpose purpose = Purpose::Open;
  std::filesystem::path path;
  // Reload: the revision of the tab's saved text when it was asked for; a
  // tab that moved on since keeps what it has.
  std::uint64_t saved_revision = 0;
  std::optional<std::string> error;  // why it is not UTF-8 text, or not there
  bool too_large = false;            // the error is the editor's size limit
  TextBuffer text;
  std::vector<intel::Symbol> outline;
  std::optional<DiskStamp> disk;
  std::optional<ColourSeed> colours;
};

// What a formatter run in the background sends back: the file and text it
// was given, and the formatted text or the failure to show.
struct FormatOutcome {
  std::filesystem::path file;
  std::string input;
  std::uint64_t input_revision = 0;  // of the buffer it was given
  std::string formatter;
  bool ok = false;
  std::string text;
};

struct EditorState {
  std::vector<std::filesystem::path> open_tabs;
  std::optional<std::filesystem::path> current_file;
  TextBuffer buffer;
  TextBuffer saved_text;
  std::vector<intel::Symbol> outline_symbols;
  // Changes whenever `outline_symbols` is replaced, so that the window
  // rebuilds the outline only then.
  std::uint64_t outline_stamp = 0;
  std::optional<DiskStamp> disk;
  bool loading = false;
  std::string editor_message;
  std::string cursor_summary;

  std::string find_text;
  std::string replace_text;
  std::vector<CharRange> matches;
  // What `matches` was found in, so that it is searched again only when
  // one of these changed.
  struct MatchesOf {
    std::uint64_t revision = 0;
    std::string query;
    bool match_case = false;
  };
  std::optional<MatchesOf> matches_of;
  std::size_t current_match = 0;
  bool find_open = false;
  bool replace_open = false;
  bool match_case = false;
  bool focus_find = false;
  // The query, the case or a replace changed which occurrence the count
  // names since the last step: the next step forward shows that one
  // instead of passing it.
  bool match_unseen = false;
  std::string goto_text;
  bool goto_open = false;

  // Keyed by `path_key`, so that one file written two ways is one entry.
  std::map<std::string, CachedTab> tab_cache;
  std::optional<std::filesystem::path> pending_close;
  // Tabs (by `path_key`) whose file could not be read as text: their empty
  // buffer must never replace the file that is there.
  std::set<std::string> unreadable_tabs;
  // Of those, the tabs whose file is over the editor's limit: like a file
  // still loading, their empty text takes no typing.
  std::set<std::string> oversized_tabs;
  // Tabs (by `path_key`) whose file another program deleted or made
  // unreadable while they showed it: they keep its text, unsaved, and say so.
  std::set<std::string> gone_tabs;
  // Tabs (by `path_key`) whose text is being written by a job, and those
  // saved again meanwhile, whose newer text follows.
  std::set<std::string> saving;
  std::set<std::string> save_again;
  // A save found the file changed on disk since the tab read it: the tab
  // waiting for the answer (overwrite, reload or cancel).
  std::optional<std::filesystem::path> disk_conflict;
  // Where the cursor goes once the shown tab's text is there (a problem's
  // line and column), when it is still being read.
  std::optional<TextBuffer::Place> pending_place;
  // The highlighter's line ends of the text last read in the background.
  std::optional<ColourSeed> colour_seed;

  // The text area's cursor state as the window last reported it; none until
  // the text area has been shown.
  std::optional<TextSelection> selection;
  // One-shot requests to the window: put `selection` into the text area,
  // and give the text area the keyboard focus.
  bool apply_selection = false;
  bool focus_text = false;

  // Large files read on workers: each read sends here.
  std::optional<Receiver<FileRead>> file_reads;
  std::optional<Sender<FileRead>> file_reads_tx;
  // A formatter running on a worker thread; its cancel flag stops it.
  std::optional<Receiver<FormatOutcome>> format_rx;
  std::shared_ptr<std::atomic<bool>> format_cancel;
  // How long a formatter may run before it is stopped.
  std::chrono::milliseconds formatter_limit{std::chrono::seconds(30)};
};

}  // namespace orvek::desktop
