#pragma once
// Every git command this program runs starts here, whoever asks for it:
// checkpoints, the changes view and the Diff tab, a new project's `git init`
// and the model's `git` tool. A project folder may hold files the model
// wrote: a `config`, `HEAD`, `objects/` and `refs/` at its root make it look
// like a bare repository whose configuration names programs for git to run,
// and a hooks folder inside the work tree is the model's to fill. So no
// command here takes a folder for a bare repository unless it is named as
// one, asks a file system monitor, shows a diff through an outside program or
// text converter, or fetches over the `ext::` transport; hooks run only as
// the caller says; and a repository named by our own environment is not used.
// A repository also reaches us whole (a folder handed over with its .git), so
// the program's own commands run none of the filter drivers or signing
// programs its configuration names either.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/process.hpp"

namespace orvek::git {

enum class Hooks {
  // Our own bookkeeping (checkpoints, the changes view, init): none at all.
  None,
  // A commit the user asked for (Keep in the Diff tab): the hooks the user
  // installed run, as git itself would run them.
  Installed,
  // The model's commands: hooks run only from a folder no tool writes to
  // (the repository's own folder, or one outside the project); a hooks
  // folder among the project's files is not used.
  Protected,
};

// Whose command it is, for the programs a repository's configuration names
// around files' content and commits: filter drivers (`filter.<name>.clean`,
// `smudge`, `process`, picked by `.gitattributes`) and signing or
// verifying with `gpg.program`.
enum class ContentPrograms {
  // The program's own commands (checkpoints, the changes view, Keep, Revert,
  // init): no filter driver the repository's own configuration declares
  // runs (those of the user's global and system files do), and nothing is
  // signed. A file whose held filter is marked required then fails to stage
  // or check out rather than being stored or written unfiltered. The
  // filters of checked-out submodules (and theirs, however deep) are held
  // as well, since git looks into them for changes; a chain deeper than is
  // looked at makes the command fail at once, running nothing.
  Held,
  // The model's `git` tool, whose commands the user approves: as git would.
  AsConfigured,
};

// `git <args>` in `root`, with the guard options in front of `args`, the
// diff guards right after a subcommand that shows diffs, and the environment
// set for it (no prompts, no editor, no pager, no repository or diff program
// named by the environment). The caller picks the streams and runs it.
// First, whoever asks, git is asked where the project's repository is, and
// a repository that is not the project's own is refused
// (own_repository.hpp); our own commands are refused, too, when the filters
// to hold could not all be found. The refusal says why in our own words,
// then what git said, if anything. Outside any repository the command is
// given as it is, and git says what it cannot do.
Result<platform::SpawnOptions> command(const std::filesystem::path& root, const std::vector<std::string>& args,
                                       Hooks hooks, ContentPrograms content = ContentPrograms::Held);

// The work trees git's own walk reaches from `root`: the top level of the
// repository git finds for it (empty outside a repository) and, however
// deep, each checked-out submodule's as git takes it (the folder its ".git"
// is in, or the one its repository's configuration names instead). Why they
// could not all be found, when they could not.
struct WorkTrees {
  std::filesystem::path top;
  std::vector<std::filesystem::path> submodules;
};
Result<WorkTrees> work_trees(const std::filesystem::path& root);

// Where the subcommand stands in git's arguments: the first word after git's
// own leading options (those that take the next word as their value
// included); words.size() when there is none.
std::size_t subcommand_index(const std::vector<std::string>& words);

namespace testing {
// Off: our own commands no longer hold the filters the repository declares,
// to show what else keeps them from running. On by default.
void hold_filters(bool on);
}  // namespace testing

}  // namespace orvek::git
