#pragma once
// Git operations behind checkpoints and the changes view: commit what the user
// has not committed before a run, show what changed since, keep it as a
// commit, throw it away, or go back to an earlier checkpoint.
//
// Every call runs git in the project root and blocks until it ends (at most
// kGitDeadline per command); callers on a UI thread call these from a worker.
// The project's own state folder is never staged, committed, listed or
// cleaned by these operations.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "git/command.hpp"
#include "intel/secrets.hpp"

namespace orvek::agent {

// Identity of every commit made here: given on each command line, never
// written into the repository's configuration. The address is reserved
// (.invalid) and reaches no mailbox.
inline constexpr const char* kCheckpointName = "Orvek Ziru";
inline constexpr const char* kCheckpointEmail = "checkpoint@orvek-ziru.invalid";

inline constexpr std::chrono::seconds kGitDeadline{120};

// What the front ends use around these operations: the checkpoint label is
// the start of the request, the keep-and-commit button's message, how many
// checkpoints the changes view lists, and the transcript line after a
// checkpoint commit.
inline constexpr std::size_t kCheckpointLabelChars = 60;
inline constexpr const char* kKeepChangesMessage = "Orvek Ziru: snapshot changes";
inline constexpr std::string_view kCheckpointSubject = "Orvek Ziru checkpoint: ";
inline constexpr std::uint32_t kCheckpointListCount = 15;
// A restore on no branch keeps its checkpoints on a branch named so.
inline constexpr std::string_view kRestoreBranchPrefix = "orvek-ziru-restore-";
inline constexpr const char* kCheckpointNotice =
    "🔖 Checkpointed your current changes before starting — roll back any time from the Diff tab.";
// The transcript line when git failed to take that checkpoint.
inline std::string checkpoint_failed_notice(std::string_view git_message) {
  return "⚠ No checkpoint was taken before this run, so it cannot be rolled back from the Diff tab — git failed: " +
         std::string(git_message);
}

struct GitOutput {
  std::string stdout_text;  // decoded UTF-8, bad bytes become U+FFFD
  std::string stderr_text;  // or the system's reason when git could not start
  bool success = false;     // ran and exited with code 0
  bool started = false;     // git could be started at all (or we refused to run it: see stderr_text)
  int exit_code = -1;       // when git ended by itself; -1 when it was stopped or never started
};

struct UncommittedChanges {
  std::string summary;                     // "{} file(s) changed" / "No uncommitted changes." / empty outside a repository
  std::vector<std::string> status_lines;   // non-blank porcelain lines, trailing white space removed
  std::vector<std::string> files;          // porcelain_path of each line, empty ones left out
  std::string diff;                        // against the last commit, staged changes and new files (marked intent-to-add) included
  std::vector<intel::SecretHit> secrets;   // scan of `files`
  std::string enclosing_repository;        // the repository's top level when the project lies below it
  bool is_repo = false;
  bool has_head = false;
};

struct Checkpoint {
  std::string hash;     // abbreviated
  std::string subject;  // first line of the message
  std::string when;     // relative date as git words it
};

struct LineCounts {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool operator==(const LineCounts&) const = default;
};

// Runs git with `args` (one argument each, no shell) in `root` with the
// guards of git/command.hpp, standard input on the null device, under
// kGitDeadline; a timeout or the cancel flag stops git's whole process tree
// and reports failure. Only a commit the user asked for runs hooks.
GitOutput git_output(const std::filesystem::path& root, const std::vector<std::string>& args,
                     const std::atomic<bool>* cancel = nullptr, git::Hooks hooks = git::Hooks::None);

// The label of the checkpoint taken before running `request`: its first
// kCheckpointLabelChars characters.
std::string checkpoint_label(std::string_view request);

// Commits every uncommitted change inside the project with "Orvek Ziru
// checkpoint: <label>". False when the root is not a work tree (git says so,
// or there is no git to ask) or nothing changed; git's message when it could
// not tell what changed or could not commit it. In a project below its repository's top level nothing outside the
// project folder is committed, and what the user staged there stays staged.
Result<bool> checkpoint_project(const std::filesystem::path& root, std::string_view label);

// Stages everything inside the project and commits it with `message`, kept
// to the project as checkpoint_project is; returns git's report. When the
// commit fails (a hook refused it) the index is as it was before.
Result<std::string> commit_all(const std::filesystem::path& root, std::string_view message);

// Resets tracked files to HEAD and removes untracked ones. Refused when the
// project is a sub-folder of its repository (the reset would reach beyond it).
Result<std::string> discard_uncommitted(const std::filesystem::path& root);

// Puts the work tree back to the files of commit `hash` without dropping
// anything from the branch: the state it leaves (uncommitted changes and new
// files included) is committed first as a checkpoint "before restoring
// {hash}", then the files of `hash` are committed on top as "restored to
// {hash}" (nothing when they are already there). So every later commit stays
// listed and the restore itself can be rolled back. Files git ignores stay
// where they are, and stay ignored; a target that would write over one is
// refused. On a detached HEAD the new commits are kept on a branch named
// kRestoreBranchPrefix and the new HEAD's hash. Refused like
// discard_uncommitted for a sub-folder of a repository.
Result<std::string> restore_checkpoint(const std::filesystem::path& root, std::string_view hash);

// The commits after `hash` whose changes restoring it undoes and which are
// not checkpoints this program took: the user's own, newest first.
Result<std::vector<Checkpoint>> own_commits_after(const std::filesystem::path& root, std::string_view hash);

Status init_git_repository(const std::filesystem::path& root);

// What changed inside the project since the last commit; outside a work tree
// (git says so, or there is no git to ask) every field is empty. git's
// message when git failed otherwise: a repository git cannot read is never
// shown as one without changes. Marks untracked files intent-to-add so the
// diff shows them.
Result<UncommittedChanges> uncommitted_changes(const std::filesystem::path& root);

// The Diff tab's line for a project below its repository's top level; empty
// for a project that is the whole repository.
std::string enclosing_repository_note(const UncommittedChanges& changes);

// The newest `count` commits, newest first; empty outside a work tree and
// before the first commit, git's message when git failed otherwise.
Result<std::vector<Checkpoint>> list_checkpoints(const std::filesystem::path& root, std::uint32_t count);

// Added and removed line counts per file path of a unified git diff.
std::unordered_map<std::string, LineCounts> parse_diff_files(std::string_view diff);

// The path in one `git status --porcelain` line (a rename gives its new path).
std::string porcelain_path(std::string_view line);

// The warning block of the changes view for `hits`; empty when there are none.
std::string format_secret_warning(const std::vector<intel::SecretHit>& hits);

}  // namespace orvek::agent
