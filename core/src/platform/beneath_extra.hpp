#pragma once
// Whole-file replaces for files the program keeps in a project (its state
// folder's records, a file it regenerates): unlike write_file_beneath, the
// entry's own name is never followed, so a link standing there, even one to
// another file of the project, is replaced itself rather than its target.
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvek::platform {

// Replaces the entry `relative` (beneath `root`) whole with `data`, in one
// step: the bytes go to a new file beside it, which is then renamed over
// it. Folders on the way are walked as write_file_beneath walks them and
// made when missing. The file ends with exactly `mode`; without it an
// existing regular file keeps its bits and a new one gets 0644. A folder
// under that name is EISDIR. Returns 0 or an errno value (EXDEV: the
// folders lead out of the root).
int replace_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                         std::string_view data, std::optional<unsigned> mode = std::nullopt);

// Adds `data` to the end of the regular file `relative`, made when missing
// along with the folders above it, as append_file_beneath does; the file
// then has exactly `mode`, also when it was there with wider bits. A link as
// the file or as its folder is not followed (ELOOP, ENOTDIR); a pipe,
// device or socket is refused (fs::kNotRegularFile). Returns 0 or an errno
// value.
int append_private_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                std::string_view data, unsigned mode);

}  // namespace orvek::platform
