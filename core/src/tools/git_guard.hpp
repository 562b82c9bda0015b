#pragma once
// What the `git` tool passes to git: the commands and options of the allow
// list (git_allow_list.hpp) and nothing else, and no word that names a place
// outside the project or a repository reached through a program.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvek::tools {

// The refusal (without "error: ") for the model's words, before the system
// adds its own options; none when git may run them. `root` is the project:
// paths in the words, links followed, must lie inside it.
std::optional<std::string> git_refusal(const std::filesystem::path& root, const std::vector<std::string>& words);

// The subcommand: the first word after git's own leading options; empty when
// there is none.
std::string git_subcommand(const std::vector<std::string>& words);

}  // namespace orvek::tools
