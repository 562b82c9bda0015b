#pragma once
// Creating and renaming entries without ever replacing one that is already
// there, even when it appears between a check and the act. Each returns 0 or
// the errno value (EEXIST when the target exists).
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace orvek::platform {

int create_new_dir(const std::filesystem::path& path);
// Creates an empty file with permission bits `mode` and closes it at once.
int create_new_file(const std::filesystem::path& path, unsigned mode = 0666);
// Copies the regular file `from` to the new file `to` (EEXIST when taken; a
// link there is not followed), with `from`'s permission bits. `from` is
// opened without following a link, in one step with the look at what it
// is: ELOOP when it is a link, so the caller can copy the link itself; a
// pipe, device or socket is refused at once (fs::kNotRegularFile). A
// failed copy leaves no part of `to` behind.
int copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A new folder only we can use (0700) in the system's temporary folder, named
// `prefix` followed by a random part; never an existing one.
Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix);

// The same inside `parent` (which must exist), for work files that must end
// up on the same file system as their destination.
Result<std::filesystem::path> make_private_dir_in(const std::filesystem::path& parent, std::string_view prefix);

// A new empty file only we can use (0600) in the system's temporary folder,
// named `prefix` followed by a random part; never an existing one.
Result<std::filesystem::path> make_private_temp_file(std::string_view prefix);

// The same in `parent`, named `prefix`, a
// random part and `suffix`; never an existing one.
Result<std::filesystem::path> make_private_file_in(const std::filesystem::path& parent, std::string_view prefix,
                                                   std::string_view suffix = {});

// Makes `dir` (creating it, 0700, when missing) a folder fit for files only
// we may plant: a real folder, not a link, owned by us and writable by no one
// else. The error says what is wrong with it.
Status claim_private_dir(const std::filesystem::path& dir);

}  // namespace orvek::platform
