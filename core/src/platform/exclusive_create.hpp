#pragma once
// Private folders and files of our own, made new with a random name so that
// nothing can have been planted in their place.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace orvek::platform {

// A new folder only we can use (0700) in the system's temporary folder, named
// `prefix` followed by a random part; never an existing one.
Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix);

// The same inside `parent` (which must exist), for work files that must end
// up on the same file system as their destination.
Result<std::filesystem::path> make_private_dir_in(const std::filesystem::path& parent, std::string_view prefix);

// Removes a folder made by one of the above with everything in it, a link
// inside removed as a link, never followed; quietly, since it is ours alone
// and only scratch.
void remove_private_dir(const std::filesystem::path& dir);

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
