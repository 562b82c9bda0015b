#pragma once
// Run commands that look at the project between runs: the plan, uncommitted
// changes, background apps, and copying the last answer.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "copy_cmd.hpp"

namespace orvek::console {

// The first line, trimmed, at most 72 characters (71 and "…" when longer).
std::string slash_preview(std::string_view text);

// Lines of a text split at "\n"; a final line break starts no further line.
std::size_t count_text_lines(std::string_view text);

std::vector<std::string> plan_lines(bool color, bool truecolor, const std::filesystem::path& project_root);
std::vector<std::string> diff_lines(bool color, bool truecolor, const std::filesystem::path& project_root);
std::vector<std::string> apps_lines(bool color, bool truecolor, const std::filesystem::path& project_root);
// `arg`: empty or "all" stops every app, else a process id.
std::vector<std::string> stop_lines(bool color, bool truecolor, const std::filesystem::path& project_root,
                                    std::string_view arg);

}  // namespace orvek::console
