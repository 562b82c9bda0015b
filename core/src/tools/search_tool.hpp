#pragma once
// The search tool: lines containing a text, letter case ignored, in the
// project, a linked repository or a part of either.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "tools/tool_paths.hpp"

namespace orvek::tools {

inline constexpr std::size_t kSearchMatchLimit = 200;
inline constexpr std::uint64_t kSearchFileSizeLimit = 1'000'000;
inline constexpr std::size_t kSearchLineTextLimit = 200;

// Reads `query`, `repo` and `path` and answers the match lines or a refusal.
std::string search_tool(const std::filesystem::path& root, const JsonValue& input, const ReadScope& scope = {});

// Searches `start` (a file, or a folder walked with its own files before its
// sub-folders; `.git`, `dist`, `target`, `.orvek-ziru` and `node_modules`
// folders left out, linked folders not entered, unreadable ones skipped and
// named on a last line of the answer)
// for lines whose full Unicode lower-case form contains the query's. Match
// lines show paths relative to `base` when below it. Files that are not
// UTF-8 text (or hold a NUL byte) are skipped; linked files are searched
// only when `guard` allows their target. Files over 1,000,000 bytes are read
// a block at a time, so no file's size or line's length is held whole.
// At most 200 matches.
std::string search_project(const std::filesystem::path& base, std::string_view query,
                           const std::filesystem::path& start, const ReadGuard& guard);

}  // namespace orvek::tools
