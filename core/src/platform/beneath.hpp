#pragma once
// Files reached beneath a folder without ever leaving it, in one step with
// the reading or writing itself: each folder on the way is held open while
// the next is looked up, so a link swapped in meanwhile cannot redirect the
// write. Links that stay beneath the folder are followed (also absolute ones
// that point inside it); a link that leads out makes the call fail with
// EXDEV. The kernel's openat2 with RESOLVE_BENEATH does the walk where it
// can; otherwise the path is walked component by component with O_NOFOLLOW.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvek::platform {

// Replaces `relative` (beneath `root`) whole with `data`, atomically: a
// temporary file in the same folder, then renameat. Missing folders on the
// way are created. A link to a file beneath the root is kept and its target
// replaced. An existing file keeps its permission bits; a new one gets 0644
// (less the umask). Returns 0 or an errno value (EXDEV: the path leads out).
int write_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                       std::string_view data);

// Moves the file `from` (made elsewhere, possibly on another file system)
// to the new entry `relative` beneath `root`, creating missing folders on
// the way. Whatever already has that name (a file, a link anywhere) is
// neither replaced nor followed: EEXIST. Returns 0 or an errno value (EXDEV:
// the folders lead out of the root).
int move_new_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                          const std::filesystem::path& from);

// Reads `relative` beneath `root` whole into `out`. Returns 0 or an errno
// value; a pipe, device or socket is refused at once (fs::kNotRegularFile).
int read_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, std::string& out);

}  // namespace orvek::platform
