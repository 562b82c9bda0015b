#pragma once
// `related`: what one file depends on and what depends on it.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "intel/graph.hpp"

namespace orvek::console {

// The folder a file argument is indexed from: the path itself when it is a
// real folder (not a link to one); for anything else the git work tree that
// holds it, else the current folder when it lies inside that, else its
// parent folder (or ".").
std::filesystem::path folder_to_index(const std::filesystem::path& path);

// The indexed files' relative paths as text, in the index's order, for
// find_indexed_file.
std::vector<std::string> indexed_paths(const intel::ImportGraph& index);

// The path as printed: lossy UTF-8 with terminal controls removed.
std::string shown_path(const std::filesystem::path& path);

// An unknown file is answered with a line on `out` and success; only the
// index build can fail.
Status related_command(const std::string& path, std::ostream& out);

}  // namespace orvek::console
