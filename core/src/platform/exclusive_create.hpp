#pragma once
// Creating and renaming entries without ever replacing one that is already
// there, even when it appears between a check and the act. Each returns 0 or
// the errno value (EEXIST when the target exists).
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace orvek::platform {

int create_new_dir(const std::filesystem::path& path);
// Creates an empty file and closes it at once.
int create_new_file(const std::filesystem::path& path);
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A new folder only we can use (0700) in the system's temporary folder, named
// `prefix` followed by a random part; never an existing one.
Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix);

// The same inside `parent` (which must exist), for work files that must end
// up on the same file system as their destination.
Result<std::filesystem::path> make_private_dir_in(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace orvek::platform
