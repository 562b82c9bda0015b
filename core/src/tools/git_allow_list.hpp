#pragma once
// The git commands and options the `git` tool passes on, and nothing else: a
// form git adds later, or one that runs a program, reads or writes outside the
// project, or uses another repository or configuration, is simply not here.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvek::tools {

// What an option's value must be.
enum class GitValue {
  None,      // a flag: no value
  Required,  // free text: "--opt=v", "--opt v", "-ov", "-o v"
  Optional,  // free text, only attached: "--opt=v", "-ov"
  Path,      // a required value naming a file or folder inside the project
  Remote,    // a required value naming a repository (see the remote rule)
  Strategy,  // a required value naming one of git's own merge strategies
};

struct GitOption {
  std::string name;  // "--long" or "-s"
  GitValue value;
};

// How the words that are not options are checked.
enum class GitOperands {
  Paths,    // revisions and paths: none may lead outside the project
  Remotes,  // repositories and refspecs: the remote rule
  Pattern,  // grep: the first is the pattern when no -e or -f gave one, the rest paths
};

struct GitCommandRule {
  std::vector<GitOption> options;
  GitOperands operands = GitOperands::Paths;
  bool numeric = false;  // "-<n>" (a count, a context, a level)
};

// A command with sub-commands of its own (`stash pop`, `remote add`).
struct GitCommandFamily {
  std::vector<std::pair<std::string_view, GitCommandRule>> subcommands;
  // The sub-command meant when the next word is an option or missing; empty
  // when one must be named. `lenient`: an unknown next word is an operand of
  // the default (reflog's refs), not a refused sub-command.
  std::string_view default_subcommand;
  bool lenient = false;
};

// Options git itself takes before the subcommand.
const std::vector<GitOption>& git_global_options();

// The rule for `name`, or null when the tool does not run that command. A
// family's rule is looked up with family_rule.
const GitCommandRule* git_command_rule(std::string_view name);
const GitCommandFamily* git_command_family(std::string_view name);
const GitCommandRule* family_rule(const GitCommandFamily& family, std::string_view subcommand);

// git's own merge strategies; any other name makes git look for a program.
bool is_builtin_merge_strategy(std::string_view name);

}  // namespace orvek::tools
