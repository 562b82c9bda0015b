#pragma once
// The editor's files on disk: reading a tab's file (in the background when
// it is large, so the window is never held), writing it under the tools'
// write rule, noticing that another program changed it, and following such
// changes in tabs without unsaved text.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/drains.hpp"

namespace orvek::desktop {

// Files larger than this are read off the window's thread.
inline constexpr std::uintmax_t kBackgroundReadBytes = 256 * 1024;
// A tab opens files up to this size; a larger one is refused unread.
inline constexpr std::uintmax_t kEditorFileLimit = 32 * 1024 * 1024;

// The file's size and time of change, links followed; none when it is not there.
std::optional<DiskStamp> disk_stamp(const std::filesystem::path& path);

// The symbols of a file's outline from its text; none when it has no extractor.
std::vector<intel::Symbol> file_outline(const std::filesystem::path& path, std::string_view text);
// What a stamp keeps of the bytes it was taken with.
std::uint64_t bytes_hash(std::string_view bytes);
// The file a path leads to, links followed (as far as they lead).
std::filesystem::path file_target(const std::filesystem::path& path);
// Why a save must not write through `path`: it leads to another file than
// when the tab read or wrote it (`disk`), as when it was replaced by a link
// to another file; none when it leads where it did.
std::optional<std::string> path_now_leads_elsewhere(const std::filesystem::path& path,
                                                    const std::optional<DiskStamp>& disk);

// Reads a file as the editor takes it: a regular file (links followed) of
// at most `kEditorFileLimit`, whole, valid UTF-8 only, with its outline
// (and, with `colours`, the highlighter's line ends).
FileRead read_tab_file(const std::filesystem::path& path, bool colours);

// Reads the file for a tab: at once when it is small, else on a worker,
// whose result `drain_file_reads` takes in.
void start_read(App& app, const std::filesystem::path& path, FileRead::Purpose purpose, std::uint64_t saved_revision = 0);
// What the shown tab says while its file is deleted on disk.
std::string gone_message(const std::filesystem::path& path);

// Puts what was read into its tab, if the tab still wants it.
void take_read(App& app, FileRead read);
void drain_file_reads(App& app, Repaint& repaint);

// Whether the file differs from what the tab last read or wrote (`disk`):
// its size moved, or its time moved and its bytes are not the ones seen,
// or it appeared, not empty, where there was none. Only a file touched at
// its old size is read. A file that is gone has not changed: a save writes
// it again.
bool changed_on_disk(const std::filesystem::path& path, const std::optional<DiskStamp>& disk);

// Why a tab's file may not be written under the project's write rule (the
// tools' rule: inside the project, links followed, not in `.git` or the
// state folder); none when it may.
std::optional<std::string> write_refusal(const App& app, const std::filesystem::path& path);
// Writes a tab's text to its file through that rule; the error says why not.
Status write_tab_file(const App& app, const std::filesystem::path& path, std::string_view bytes);
// The same two for a save run off the window's thread: the project folder
// and the tab's file as the write rule takes them, worked out on it first.
struct WritePlace {
  std::filesystem::path root, target;
};
WritePlace write_place(const App& app, const std::filesystem::path& path);
std::optional<std::string> write_refusal(const WritePlace& place);
Status write_tab_file(const WritePlace& place, std::string_view bytes);

// Every tab without unsaved text whose file's stamp moved takes the file's
// text again (one whose file is gone lets go of its text); tabs with
// unsaved text keep it, and their next save asks. What the window does when
// a watched file changed or it is activated.
void follow_disk_changes(App& app);

}  // namespace orvek::desktop
