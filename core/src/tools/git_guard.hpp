#pragma once
// What the `git` tool will not pass to git: options that make git run a
// program of the caller's choosing, read another repository or configuration,
// or write outside the project.
#include <optional>
#include <string>
#include <vector>

namespace orvek::tools {

// The refusal (without "error: ") for the model's words, before the system
// adds its own options; none when git may run them. Checks every spelling git
// accepts: "--opt value", "--opt=value", "-cvalue", and the unambiguous
// abbreviations of long options.
std::optional<std::string> git_refusal(const std::vector<std::string>& words);

// The subcommand: the first word after git's own leading options; empty when
// there is none.
std::string git_subcommand(const std::vector<std::string>& words);

}  // namespace orvek::tools
