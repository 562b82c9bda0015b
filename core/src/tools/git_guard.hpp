#pragma once
// What the `git` tool passes to git: the commands and options of the allow
// list (git_allow_list.hpp) and nothing else, and no word that names a place
// outside the project or a repository reached through a program.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvek::tools {

// The refusal (without "error: ") for the model's words, before the system
// adds its own options; none when git may run them. `root` is the project:
// paths in the words, links followed, must lie inside it.
std::optional<std::string> git_refusal(const std::filesystem::path& root, const std::vector<std::string>& words);

// The refusal of the model's command `words` because a file the
// repository's own (local or worktree) configuration names for git to read
// (commit.template, core.excludesFile, include.path, ... : the path-valued
// settings judged when they are set) lies outside the project: written as a
// place elsewhere (an absolute path, "~/", a way up and out) or inside it
// but now leading out through a link put on its way since; none otherwise.
// Asked before each command: git reads these files whenever it runs, and a
// repository may arrive with its configuration already written. The user's
// global and system files are not judged. Forms of `git config` that only
// remove settings are not refused, so that such a setting can be taken away.
std::optional<std::string> git_configured_path_refusal(const std::filesystem::path& root,
                                                       const std::vector<std::string>& words,
                                                       const std::atomic<bool>* cancel = nullptr);

// The subcommand: the first word after git's own leading options; empty when
// there is none.
std::string git_subcommand(const std::vector<std::string>& words);

}  // namespace orvek::tools
