#pragma once
// The kernel rule the program's own git commands run under (Landlock, where
// the kernel offers it): git may start only git and git's own programs (its
// exec path and the loader they need), change files only beneath the
// repository's folders and a private temporary folder of ours, and reach no
// network. Whatever a repository's configuration names - a filter, a text
// converter, a diff driver, a file system monitor, a hook, a credential
// helper, a pager - cannot start, however git comes to it: git says which
// program it could not start, and goes on without it or fails. The model's
// own `git` commands, which the user approves, are not run under it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace orvek::git {

// Puts `spawn` (git, as command() builds it) under the rule: the git found
// once for the program, allowed to change files beneath `may_change` (those
// that exist) and our private temporary folder, which TMPDIR names. Where
// the kernel offers no rule, only the program and the temporary folder are
// set.
void confine_own_git(platform::SpawnOptions& spawn, const std::vector<std::filesystem::path>& may_change);

// What the program says once at its start where the kernel offers no rule:
// that its own git commands run without it. None where the rule holds.
std::optional<std::string> no_kernel_rule_notice();

namespace testing {
// The next command looks for git on the search path again (and its exec
// path), as a test that puts another git first there needs.
void find_git_again();
}  // namespace testing

}  // namespace orvek::git
