#pragma once
// Whole-file reads and writes. Writes are atomic (temporary file in the same
// folder, fsync, rename) so a crash never leaves a half-written record behind.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::inline base::fs {

namespace stdfs = std::filesystem;

// Permission bits for files that hold secrets, and the folders that contain them.
inline constexpr unsigned kSecretFileMode = 0600;
inline constexpr unsigned kSecretDirMode = 0700;

// Reads a file whole as bytes. The error names the path and the system's reason.
Result<std::string> read_file(const stdfs::path& path);
// The same, for callers that name the file themselves: the error is only the
// system's reason.
Result<std::string> read_file_or_os_error(const stdfs::path& path);

// Replaces `path` whole with `data`. `mode` sets the permission bits of the new
// file; without it an existing file keeps its bits and a new one gets 0644.
// Parent folders are created when missing.
Status write_file_atomic(const stdfs::path& path, std::string_view data,
                         std::optional<unsigned> mode = std::nullopt);

// Appends to a file, creating it (and its folder) when missing. With `mode`
// the file ends with exactly those bits, also when it was there before. A
// link at `path` is not followed: the append fails.
Status append_file(const stdfs::path& path, std::string_view data, std::optional<unsigned> mode = std::nullopt);

// When `path` is a regular file (not a link) whose bits grant more than
// `mode`, narrows them to `mode`; a missing file is left missing.
Status keep_private(const stdfs::path& path, unsigned mode = kSecretFileMode);

// Creates a folder and its parents; with `mode` the last folder gets those bits.
Status create_dirs(const stdfs::path& dir, std::optional<unsigned> mode = std::nullopt);

// Moves a stored file that exists but cannot be read out of the way, so that
// the next save does not destroy what the user may still want to recover.
// The new name is "<name>.unreadable-<unix ms>"; returns it.
// Every move is also recorded for the user (see take_moved_aside), with
// `reason` (what was wrong with the file) when the caller knows it.
Result<stdfs::path> move_aside(const stdfs::path& path, std::string_view reason = {});

// A stored file that was moved aside, the name it was kept under, and why.
struct MovedAside {
  stdfs::path file;
  stdfs::path kept_as;
  std::string reason;  // empty when not known
};
// The moves since the last call, oldest first, taken out of the record; the
// session tells them to the user. Any thread may move a file aside.
std::vector<MovedAside> take_moved_aside();
// Records a move made elsewhere (beneath a folder, without following a
// link) for the user, as move_aside does its own; an empty `kept_as` tells
// of a file that could not be moved, `reason` saying why.
void note_moved_aside(const stdfs::path& file, const stdfs::path& kept_as, std::string_view reason);

// Whether something is at `path` with links followed: a link to nothing is
// not, nor is anything the system will not state.
bool exists_following_links(const stdfs::path& path);
// Whether an entry of that name is there, a link counting as itself (one to
// nothing included).
bool entry_exists(const stdfs::path& path);

// Whether `path` is `base` or lies below it, compared component by component
// (no links followed: callers compare canonical paths).
bool path_is_within(const stdfs::path& path, const stdfs::path& base);

// The text of an errno value, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace orvek::base::fs
