#pragma once
// What the session has to tell the user about the files it keeps, as plain
// lines for any front end: stored files moved aside because they could not
// be read.
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.hpp"

namespace orvek::session {

// "could not read <file>: <reason> — kept it as <kept as>" (without ": <reason>"
// when none is known), the paths relative to `folder` when they lie inside it.
std::string moved_aside_text(const fs::MovedAside& moved, const std::filesystem::path& folder);

// The lines for every file moved aside since the last call, oldest first.
std::vector<std::string> take_file_notices(const std::filesystem::path& folder);

}  // namespace orvek::session
