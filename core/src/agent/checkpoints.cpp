#include "agent/checkpoints.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "base/fs.hpp"
#include "base/join.hpp"
#include "base/lines.hpp"
#include "base/utf8.hpp"
#include "config/state_dir.hpp"
#include "git/command.hpp"
#include "platform/beneath.hpp"
#include "platform/process.hpp"

namespace orvek::agent {

namespace {

constexpr char kUnitSeparator = '\x1f';

// Pathspec that keeps the project's state folder out of staging, status,
// diff and clean: memory, plan and logs belong to this system, not to the
// user's history, and `git clean` must never delete them.
std::string exclude_state_dir() { return std::string(":(exclude)") + config::kStateDirName; }

std::string trimmed(std::string_view text) { return std::string(utf8::trim(text)); }

using utf8::is_blank;

// Lines split at '\n' with one '\r' before it dropped; a final '\n' does not
// start an empty last line.
std::vector<std::string> commit_args(std::string_view message) {
  return {"-c", std::string("user.name=") + kCheckpointName, "-c", std::string("user.email=") + kCheckpointEmail,
          "commit", "-m", std::string(message)};
}

// git's message for a command that failed: its standard error (or, when
// that is empty, its output or exit code), trimmed and cut to a size a view
// can show.
std::string git_failure_message(const GitOutput& out);

// Error of a failed git command: git's message (a failed commit reports on
// standard output when there is nothing to commit).
Error stderr_error(const GitOutput& out) { return make_error(git_failure_message(out)); }
Error commit_error(const GitOutput& out) { return stderr_error(out); }

// What git writes when the folder is in no repository it may use, whatever
// the user's language (the question is asked with git's messages
// untranslated): none at all, or only a folder that looks like a bare
// repository, which our commands never take for one.
bool says_not_a_repository(const GitOutput& out) {
  if (out.exit_code != 128) return false;
  return out.stderr_text.find("not a git repository") != std::string::npos ||
         out.stderr_text.find("cannot use bare repository") != std::string::npos;
}

// Everything below the project folder that git does not ignore, the state
// folder left out. From the project root "." is the project folder only: a
// project that is a sub-folder of a larger repository (a home folder kept in
// git) never stages or commits the rest of that repository.
std::vector<std::string> project_pathspec() { return {"--", ".", exclude_state_dir()}; }

std::vector<std::string> with_project_pathspec(std::vector<std::string> args) {
  for (std::string& word : project_pathspec()) args.push_back(std::move(word));
  return args;
}

Status stage_project(const std::filesystem::path& root) {
  GitOutput add = git_output(root, with_project_pathspec({"add", "-A"}));
  if (!add.success) return stderr_error(add);
  return {};
}

Status clean_untracked(const std::filesystem::path& root) {
  GitOutput clean = git_output(root, {"clean", "-fd", "--", ".", exclude_state_dir()});
  if (!clean.success) return stderr_error(clean);
  return {};
}

// One commit a line: abbreviated hash, subject and relative date.
std::string log_format() { return std::string("--format=%h") + kUnitSeparator + "%s" + kUnitSeparator + "%cr"; }

std::vector<Checkpoint> parse_log(std::string_view text);

// A value starting with '-' would be read by git as an option.
Status commit_argument(std::string_view hash) {
  if (hash.empty() || hash.front() == '-') return make_error("not a commit: " + std::string(hash));
  return {};
}

GitOutput run_git(Result<platform::SpawnOptions> spawn, const std::atomic<bool>* cancel);

// Whether the root lies in a work tree: false only when git says it is in no
// repository, or there is no git to ask; git's message when it could not
// tell for another reason (a configuration it cannot read), since that is no
// answer that the folder holds nothing of a repository's.
Result<bool> inside_work_tree(const std::filesystem::path& root) {
  auto spawn = git::command(root, {"rev-parse", "--is-inside-work-tree"}, git::Hooks::None);
  if (spawn.ok()) spawn->env.emplace_back("LC_ALL", "C");
  GitOutput out = run_git(std::move(spawn), nullptr);
  if (out.success) return true;
  if (!out.started || says_not_a_repository(out)) return false;
  return stderr_error(out);
}

// The repository's top level as git names it; empty when git cannot tell.
std::string repository_top(const std::filesystem::path& root) {
  GitOutput top = git_output(root, {"rev-parse", "--show-toplevel"});
  if (!top.success) return {};
  return std::string(utf8::trim_end(top.stdout_text));
}

bool is_top(const std::filesystem::path& root, const std::string& top) {
  std::error_code ec;
  return !top.empty() && std::filesystem::equivalent(root, std::filesystem::path(top), ec);
}

// A hard reset works on the whole repository. When the project is only a
// sub-folder of it, rolling the project back would also throw away work in
// folders the user never opened here, so those operations are refused.
Status project_is_whole_repository(const std::filesystem::path& root, std::string_view doing) {
  GitOutput top = git_output(root, {"rev-parse", "--show-toplevel"});
  if (!top.success) return stderr_error(top);
  const std::string top_text(utf8::trim_end(top.stdout_text));
  if (top_text.empty() || is_top(root, top_text)) return {};
  return make_error("the project is a sub-folder of the repository at " + top_text + "; " + std::string(doing) +
                    " would also change files outside the project, so it is not done here — open " + top_text +
                    " as the project to do it");
}

// The index as it was before staging, put back when no commit follows, so
// that what the user had staged (and had not) is as it was. It is read and
// written beneath the repository's folder, never through a link out of it.
class IndexSnapshot {
 public:
  explicit IndexSnapshot(const std::filesystem::path& root) {
    GitOutput where = git_output(root, {"rev-parse", "--absolute-git-dir"});
    if (!where.success) return;
    git_dir_ = std::filesystem::path(trimmed(where.stdout_text));
    std::string bytes;
    const int err = platform::read_file_beneath(git_dir_, "index", bytes);
    if (err == ENOENT) {
      known_ = true;
      return;
    }
    if (err != 0) return;
    bytes_ = std::move(bytes);
    known_ = true;
  }

  void put_back() const {
    if (!known_) return;
    if (bytes_) {
      (void)platform::write_file_beneath(git_dir_, "index", *bytes_);
    } else {
      // The index git made in the repository's own folder: a link there is
      // removed itself, never followed; a folder of that name is not git's
      // and stays.
      platform::EntryKind kind{};
      if (platform::kind_beneath(git_dir_, "index", kind) == 0 && kind != platform::EntryKind::Directory)
        (void)platform::remove_beneath(git_dir_, "index");
    }
  }

 private:
  std::filesystem::path git_dir_;
  std::optional<std::string> bytes_;  // none: there was no index yet
  bool known_ = false;
};

// Stages the project's changes and commits them with `message`. For a
// project below its repository's top level only the project's paths are
// committed (git's --only): what the user staged elsewhere in the repository
// is neither committed nor dropped from the index. A commit that does not
// happen (a hook refused it, say) leaves the index as it was.
Result<GitOutput> commit_project(const std::filesystem::path& root, std::string_view message, git::Hooks hooks) {
  const IndexSnapshot before(root);
  if (Status staged = stage_project(root); !staged.ok()) {
    before.put_back();
    return std::move(staged).take_error();
  }
  std::vector<std::string> args = commit_args(message);
  if (!is_top(root, repository_top(root))) {
    args.emplace_back("--only");
    args = with_project_pathspec(std::move(args));
  }
  GitOutput commit = git_output(root, args, nullptr, hooks);
  if (!commit.success) {
    before.put_back();
    return commit_error(commit);
  }
  return commit;
}

// What the changes are compared with: the last commit, or before the first
// commit the empty tree, so that staged changes (a staged deletion, a file
// added to the index) are part of the review as they are of the commit that
// Keep makes.
Result<std::string> diff_base(const std::filesystem::path& root, bool has_head) {
  if (has_head) return std::string("HEAD");
  // Standard input is the null device: the empty tree, in this repository's
  // hash format.
  GitOutput empty = git_output(root, {"hash-object", "-t", "tree", "--stdin"});
  if (!empty.success) return stderr_error(empty);
  return trimmed(empty.stdout_text);
}

// The paths of git's -z output, each ended by NUL.
std::vector<std::string> nul_separated(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end > 0) paths.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return paths;
}

// git's standard output as bytes, file names as the file system holds them
// (git_output's text has what is not UTF-8 replaced, and such a name would
// match no file), and whether git ended with 0 (or 1, when `one_is_fine`).
struct GitBytes {
  std::string out;
  bool ok = false;
  std::string failure;  // git's message when not ok
};

GitBytes git_bytes(const std::filesystem::path& root, const std::vector<std::string>& args,
                   bool one_is_fine = false) {
  platform::RunOptions run;
  run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kGitDeadline);
  auto spawn = git::command(root, args, git::Hooks::None);
  if (!spawn.ok()) return {{}, false, spawn.error()};
  auto ran = platform::run(std::move(spawn).value(), run);
  if (!ran.ok()) return {{}, false, ran.error()};
  if (ran->end != platform::RunEnd::Exited) return {{}, false, "git did not finish"};
  const bool ok = ran->exit_code == 0 || (one_is_fine && ran->exit_code == 1);
  GitOutput failed;
  failed.stderr_text = utf8::decode_lossy(ran->err);
  failed.exit_code = ran->exit_code;
  failed.started = true;
  return {std::move(ran->out), ok, ok ? std::string() : git_failure_message(failed)};
}

// Untracked files and folders of the project that git ignores, as git
// names them from the project root (a whole ignored folder as "build/").
Result<std::vector<std::string>> ignored_paths(const std::filesystem::path& root) {
  GitBytes listed = git_bytes(root, with_project_pathspec({"ls-files", "-z", "--others", "--ignored",
                                                           "--exclude-standard", "--directory"}));
  if (!listed.ok) return make_error("git could not list the files it ignores: " + listed.failure);
  return nul_separated(listed.out);
}

std::vector<std::string> literal_pathspecs(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) out.push_back(":(literal)" + path);
  return out;
}

// Refused when commit `tree` holds a file where one of the `ignored` files
// is: going back would write over it, and no checkpoint holds what it is now.
Status ignored_not_in(const std::filesystem::path& root, const std::string& tree,
                      const std::vector<std::string>& ignored, std::string_view name) {
  if (ignored.empty()) return {};
  std::vector<std::string> args = {"ls-tree", "-r", "-z", "--name-only", tree, "--"};
  for (std::string& pattern : literal_pathspecs(ignored)) args.push_back(std::move(pattern));
  GitBytes listed = git_bytes(root, args);
  if (!listed.ok) return make_error("git could not list the files of " + std::string(name) + ": " + listed.failure);
  const std::vector<std::string> clashing = nul_separated(listed.out);
  if (clashing.empty()) return {};
  return make_error("restoring " + std::string(name) + " would write over " + utf8::decode_lossy(join(clashing, ", ")) +
                    ", which git ignores now, so no checkpoint holds it and it could not be brought back; move it "
                    "aside first");
}

// Those of `paths` that git does not ignore now.
std::vector<std::string> no_longer_ignored(const std::filesystem::path& root, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::vector<std::string> args = {"check-ignore", "-z", "--no-index", "--"};
  for (const std::string& path : paths) args.push_back(path);
  // Whatever git cannot answer counts as no longer ignored, and is named in
  // info/exclude.
  const std::vector<std::string> still = nul_separated(git_bytes(root, args, true).out);
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    if (std::find(still.begin(), still.end(), path) == still.end()) out.push_back(path);
  }
  return out;
}

// Whether git's ignore files can name `path` at all: a line break ends a
// pattern, and nothing escapes it.
bool expressible(std::string_view path) { return path.find('\n') == std::string_view::npos; }

// A pattern of git's ignore files that matches `path` alone from the top: a
// backslash makes the wildcards, a leading "#" or "!" and spaces (a trailing
// one would be dropped) literal. A carriage return is written as a one-letter
// class, since git drops one that ends a line.
std::string exact_pattern(std::string_view path) {
  std::string out = "/";
  for (char c : path) {
    if (c == '\r') {
      out += "[\r]";
      continue;
    }
    if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || c == '!' || c == '#' || c == ' ' ||
        c == '\t') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

constexpr std::string_view kExcludeFile = "info/exclude";

// The folder that holds the repository's own files shared by its work trees
// (info/exclude among them). git names it; what lies beneath it is opened
// beneath it, without following a link out of it.
Result<std::filesystem::path> repository_folder(const std::filesystem::path& root) {
  GitOutput where = git_output(root, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!where.success) return stderr_error(where);
  return std::filesystem::path(trimmed(where.stdout_text));
}

Error exclude_error(int err) {
  std::string reason = std::error_code(err, std::generic_category()).message();
  if (err == EXDEV || err == ELOOP) reason = "it leads out of the repository's folder through a link";
  return make_error("the repository's " + std::string(kExcludeFile) + " cannot be used: " + reason);
}

// The text of info/exclude now (empty when there is none yet), read beneath
// the repository's folder.
Result<std::string> read_exclude(const std::filesystem::path& folder) {
  std::string text;
  const int err = platform::read_file_beneath(folder, std::filesystem::path(kExcludeFile), text);
  if (err == ENOENT) return std::string();
  if (err != 0) return exclude_error(err);
  return text;
}

// Keeps `paths` ignored in this clone only (the repository's info/exclude),
// whatever the project's own ignore files say. All of them can be named
// (expressible).
Status keep_ignored(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                    std::string_view name) {
  if (paths.empty()) return {};
  auto before = read_exclude(folder);
  if (!before.ok()) return std::move(before).take_error();
  std::string text = std::move(before).value();
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "\n# Ignored before restoring " + std::string(name) + ", and kept so.\n";
  for (const std::string& path : paths) text += exact_pattern(path) + "\n";
  const int err = platform::write_file_beneath(folder, std::filesystem::path(kExcludeFile), text);
  if (err != 0) return exclude_error(err);
  return {};
}

// Removes what git does not track, except `kept` (named literally).
Status clean_untracked_but(const std::filesystem::path& root, const std::vector<std::string>& kept) {
  std::vector<std::string> args = {"clean", "-fd", "--", ".", exclude_state_dir()};
  for (const std::string& path : kept) args.push_back(":(exclude,literal)" + path);
  GitOutput clean = git_output(root, args);
  if (!clean.success) return stderr_error(clean);
  return {};
}

// A branch that keeps `commit`: kRestoreBranchPrefix and the commit's hash,
// or with "-2", "-3", ... after it when that name is taken by another commit.
// Returns the branch's name, and whether it was there already.
Result<std::pair<std::string, bool>> keep_on_branch(const std::filesystem::path& root, const std::string& commit) {
  const std::string base = std::string(kRestoreBranchPrefix) + commit.substr(0, 12);
  constexpr int kTries = 100;
  for (int n = 1; n <= kTries; ++n) {
    const std::string branch = n == 1 ? base : base + "-" + std::to_string(n);
    GitOutput there = git_output(root, {"rev-parse", "-q", "--verify", "refs/heads/" + branch});
    if (there.success) {
      if (trimmed(there.stdout_text) == commit) return std::pair(branch, true);
      continue;
    }
    GitOutput made = git_output(root, {"branch", branch, commit});
    if (!made.success) return stderr_error(made);
    return std::pair(branch, false);
  }
  return make_error("the names " + base + " to " + base + "-" + std::to_string(kTries) + " are all taken");
}

GitOutput run_git(Result<platform::SpawnOptions> spawn, const std::atomic<bool>* cancel) {
  platform::RunOptions run;
  run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kGitDeadline);
  run.cancel = cancel;

  GitOutput result;
  if (!spawn.ok()) {
    // Refused before git ran (not the project's own repository, or its
    // filters could not all be held): an answer, and a failing one.
    result.started = true;
    result.stderr_text = spawn.error();
    return result;
  }
  auto ran = platform::run(std::move(spawn).value(), run);
  if (!ran.ok()) {
    result.stderr_text = ran.error();
    return result;
  }
  result.started = true;
  const platform::RunOutput& out = ran.value();
  result.stdout_text = utf8::decode_lossy(out.out);
  result.stderr_text = utf8::decode_lossy(out.err);
  switch (out.end) {
    case platform::RunEnd::Exited:
      result.exit_code = out.exit_code;
      result.success = out.exit_code == 0;
      break;
    case platform::RunEnd::TimedOut:
      if (!result.stderr_text.empty() && result.stderr_text.back() != '\n') result.stderr_text += '\n';
      result.stderr_text += "git did not finish within " + std::to_string(kGitDeadline.count()) +
                            " seconds and was stopped";
      break;
    case platform::RunEnd::Cancelled:
      if (!result.stderr_text.empty() && result.stderr_text.back() != '\n') result.stderr_text += '\n';
      result.stderr_text += "git was cancelled";
      break;
  }
  return result;
}

std::string git_failure_message(const GitOutput& out) {
  // A message of a few lines is what git writes; more (a list of every
  // file it could not read) is cut, so that a view shows the start of it.
  constexpr std::size_t kMaxLines = 12;
  constexpr std::size_t kMaxChars = 1200;
  std::string_view text = utf8::trim(out.stderr_text);
  if (text.empty()) text = utf8::trim(out.stdout_text);
  if (text.empty()) {
    if (out.exit_code >= 0) return "git ended with exit code " + std::to_string(out.exit_code);
    return "git failed";
  }
  std::size_t lines = 0;
  std::size_t end = 0;
  while (end < text.size() && lines < kMaxLines) {
    const std::size_t nl = text.find('\n', end);
    end = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lines;
  }
  std::string_view kept = utf8::trim_end(text.substr(0, end));
  bool cut = kept.size() < text.size();
  if (utf8::char_count(kept) > kMaxChars) {
    kept = utf8::take_chars(kept, kMaxChars);
    cut = true;
  }
  return std::string(kept) + (cut ? "…" : "");
}

}  // namespace

GitOutput git_output(const std::filesystem::path& root, const std::vector<std::string>& args,
                     const std::atomic<bool>* cancel, git::Hooks hooks) {
  return run_git(git::command(root, args, hooks), cancel);
}

std::string checkpoint_label(std::string_view request) {
  return std::string(utf8::take_chars(request, kCheckpointLabelChars));
}

Result<bool> checkpoint_project(const std::filesystem::path& root, std::string_view label) {
  auto inside = inside_work_tree(root);
  if (!inside.ok()) return std::move(inside).take_error();
  if (!inside.value()) return false;
  GitOutput status = git_output(root, with_project_pathspec({"status", "--porcelain"}));
  // A status git could not read is no sign that nothing changed.
  if (!status.success) return stderr_error(status);
  if (is_blank(status.stdout_text)) return false;
  auto commit = commit_project(root, std::string(kCheckpointSubject) + std::string(label), git::Hooks::None);
  if (!commit.ok()) return std::move(commit).take_error();
  return true;
}

Result<std::string> commit_all(const std::filesystem::path& root, std::string_view message) {
  // The user keeps the changes as their own commit: the hooks they installed
  // (a pre-commit check) run as for any commit of theirs.
  auto commit = commit_project(root, message, git::Hooks::Installed);
  if (!commit.ok()) return std::move(commit).take_error();
  return trimmed(commit->stdout_text);
}

Result<std::string> discard_uncommitted(const std::filesystem::path& root) {
  if (Status whole = project_is_whole_repository(root, "reverting"); !whole.ok()) {
    return std::move(whole).take_error();
  }
  GitOutput reset = git_output(root, {"reset", "--hard", "HEAD"});
  if (!reset.success) return stderr_error(reset);
  if (Status cleaned = clean_untracked(root); !cleaned.ok()) return std::move(cleaned).take_error();
  return std::string("Reverted to the last commit.");
}

Result<std::string> restore_checkpoint(const std::filesystem::path& root, std::string_view hash) {
  if (Status valid = commit_argument(hash); !valid.ok()) return std::move(valid).take_error();
  if (Status whole = project_is_whole_repository(root, "restoring a checkpoint"); !whole.ok()) {
    return std::move(whole).take_error();
  }
  GitOutput target = git_output(root, {"rev-parse", "--verify", std::string(hash) + "^{commit}"});
  if (!target.success) return stderr_error(target);
  const std::string tree = trimmed(target.stdout_text);
  const std::string name(hash);
  // Files git ignores (a local.env holding a token, build output) are in no
  // checkpoint: the restore leaves them where they are, and does not start
  // when the target would write over one.
  auto listed_ignored = ignored_paths(root);
  if (!listed_ignored.ok()) return std::move(listed_ignored).take_error();
  const std::vector<std::string> ignored = std::move(listed_ignored).value();
  if (Status kept_in_place = ignored_not_in(root, tree, ignored, name); !kept_in_place.ok()) {
    return std::move(kept_in_place).take_error();
  }
  // Those of them the commit's rules no longer ignore are named in
  // info/exclude after the files are back: a repository whose info/exclude
  // cannot be written (a link out of its folder) is found before anything
  // changes.
  auto repository = repository_folder(root);
  if (!repository.ok()) return std::move(repository).take_error();
  if (!ignored.empty()) {
    if (auto exclude = read_exclude(repository.value()); !exclude.ok()) {
      return make_error("restoring " + name + " is not started: " + exclude.error());
    }
  }
  // Both answer 1, quietly, for no branch and no commit.
  GitOutput branch_now = git_output(root, {"symbolic-ref", "-q", "HEAD"});
  if (!branch_now.success && branch_now.exit_code != 1) return stderr_error(branch_now);
  const bool detached = !branch_now.success;
  GitOutput head_now = git_output(root, {"rev-parse", "-q", "--verify", "HEAD"});
  if (!head_now.success && head_now.exit_code != 1) return stderr_error(head_now);
  const std::string head_before = trimmed(head_now.stdout_text);
  // What the user has now, written or not, stays one Restore away.
  Result<bool> kept = checkpoint_project(root, "before restoring " + name);
  if (!kept.ok()) return std::move(kept).take_error();
  // The index and the files take the commit's tree; files it does not hold
  // go, and the branch keeps every commit.
  GitOutput read = git_output(root, {"read-tree", "-u", "--reset", tree});
  if (!read.success) return stderr_error(read);
  // The commit's ignore rules may not ignore what was ignored before: those
  // files stay ignored here, so that neither the clean below nor a later
  // checkpoint takes them.
  const std::vector<std::string> unignored = no_longer_ignored(root, ignored);
  std::vector<std::string> listed;
  std::vector<std::string> unnamed;
  for (const std::string& path : unignored) (expressible(path) ? listed : unnamed).push_back(path);
  const std::string restored_files = "the files of " + name + " are back, but ";
  if (Status noted = keep_ignored(repository.value(), listed, name); !noted.ok()) {
    return make_error(restored_files + noted.error() + "; untracked files were left in place and nothing was committed");
  }
  // What cannot be named there is at least not cleaned away.
  if (Status cleaned = clean_untracked_but(root, unnamed); !cleaned.ok()) {
    return make_error(restored_files + "cleaning the files it does not hold failed: " + cleaned.error());
  }
  GitOutput status = git_output(root, with_project_pathspec({"status", "--porcelain"}));
  if (!status.success) {
    return make_error(restored_files + "git could not tell whether they differ from the last commit, so nothing "
                                       "was committed: " + git_failure_message(status));
  }
  if (!is_blank(status.stdout_text)) {
    GitOutput commit = git_output(root, commit_args(std::string(kCheckpointSubject) + "restored to " + name));
    if (!commit.success) return commit_error(commit);
  }
  std::string done = "Restored to " + name + ".";
  if (!listed.empty()) {
    done += " Files git ignored before were left in place and are still ignored (listed in the repository's " +
            std::string(kExcludeFile) + "): " + utf8::decode_lossy(join(listed, ", ")) + ".";
  }
  if (!unnamed.empty()) {
    done += " Files git ignored before whose names hold a line break were left in place but are no longer "
            "ignored, since git's ignore files cannot name them; a later checkpoint would commit them, so move "
            "them aside or rename them: " +
            utf8::decode_lossy(join(unnamed, ", ")) + ".";
  }
  // On no branch, the checkpoints just made would be reachable from nothing
  // once the user checks out a branch: a branch keeps them.
  GitOutput head_then = git_output(root, {"rev-parse", "-q", "--verify", "HEAD"});
  const std::string head_after = trimmed(head_then.stdout_text);
  if (detached && !head_then.success && head_then.exit_code != 1) {
    done += " HEAD is on no branch, and git could not name the commit it is at (" + git_failure_message(head_then) +
            "): make a branch there before checking out another.";
  } else if (detached && !head_after.empty() && head_after != head_before) {
    // The restore is done whatever happens here: a name that is taken makes
    // another, and a branch that cannot be made is reported, not a failure.
    auto branch = keep_on_branch(root, head_after);
    if (!branch.ok()) {
      done += " HEAD is on no branch, and no branch could be made to keep these checkpoints (" + branch.error() +
              "): they are at commit " + head_after + "; make a branch there before checking out another.";
    } else if (branch->second) {
      done += " HEAD is on no branch; these checkpoints are kept on the branch " + branch->first + ".";
    } else {
      done += " HEAD is on no branch, so these checkpoints are kept on the branch " + branch->first + ".";
    }
  }
  return done;
}

Result<std::vector<Checkpoint>> own_commits_after(const std::filesystem::path& root, std::string_view hash) {
  if (Status valid = commit_argument(hash); !valid.ok()) return std::move(valid).take_error();
  GitOutput log = git_output(root, {"--no-pager", "log", log_format(), std::string(hash) + "..HEAD"});
  if (!log.success) return stderr_error(log);
  std::vector<Checkpoint> own;
  for (Checkpoint& commit : parse_log(log.stdout_text)) {
    if (!commit.subject.starts_with(kCheckpointSubject)) own.push_back(std::move(commit));
  }
  return own;
}

Status init_git_repository(const std::filesystem::path& root) {
  GitOutput init = git_output(root, {"init"});
  if (!init.success) return stderr_error(init);
  return {};
}

Result<UncommittedChanges> uncommitted_changes(const std::filesystem::path& root) {
  UncommittedChanges changes;
  // Status paths are relative to the repository's top, which is not the
  // project folder when the project is a sub-folder of its repository; the
  // question fails outside a work tree.
  auto inside = inside_work_tree(root);
  if (!inside.ok()) return std::move(inside).take_error();
  if (!inside.value()) return changes;
  changes.is_repo = true;
  GitOutput top = git_output(root, {"rev-parse", "--show-toplevel"});
  if (!top.success) return stderr_error(top);
  const std::string top_text(utf8::trim_end(top.stdout_text));
  if (!top_text.empty() && !is_top(root, top_text)) changes.enclosing_repository = top_text;
  const std::filesystem::path repo_root = top_text.empty() ? root : std::filesystem::path(top_text);
  // Answers 1, quietly, before the first commit.
  GitOutput head = git_output(root, {"rev-parse", "-q", "--verify", "HEAD"});
  if (!head.success && head.exit_code != 1) return stderr_error(head);
  changes.has_head = head.success;
  // Asked before anything writes the index: an index git cannot read may
  // still be taken by `add` and `diff` as holding other files, and be
  // written back so.
  GitOutput readable = git_output(root, with_project_pathspec({"status", "--porcelain"}));
  if (!readable.success) return stderr_error(readable);
  // Marks new files intent-to-add so that `git diff` shows their lines. A
  // new file git cannot stage only goes without them.
  (void)git_output(root, with_project_pathspec({"add", "-N"}));
  std::vector<std::string> diff_args = {"--no-pager", "-c", "core.quotepath=false", "diff"};
  auto base = diff_base(root, changes.has_head);
  if (!base.ok()) return std::move(base).take_error();
  diff_args.push_back(std::move(base).value());
  // Only the project's own changes: those are what a checkpoint or Keep
  // commits.
  GitOutput diff = git_output(root, with_project_pathspec(std::move(diff_args)));
  if (!diff.success) return stderr_error(diff);
  changes.diff = std::move(diff.stdout_text);
  GitOutput status = git_output(root, with_project_pathspec({"-c", "core.quotepath=false", "status", "--porcelain"}));
  if (!status.success) return stderr_error(status);
  for (std::string_view line : split_lines(status.stdout_text)) {
    std::string_view kept = utf8::trim_end(line);
    if (kept.empty()) continue;
    changes.status_lines.emplace_back(kept);
  }
  if (changes.status_lines.empty()) {
    changes.summary = "No uncommitted changes.";
  } else {
    changes.summary = std::to_string(changes.status_lines.size()) + " file(s) changed";
  }
  for (const std::string& line : changes.status_lines) {
    std::string path = porcelain_path(line);
    if (!path.empty()) changes.files.push_back(std::move(path));
  }
  changes.secrets = intel::scan_for_secrets(repo_root, changes.files);
  return changes;
}

std::string enclosing_repository_note(const UncommittedChanges& changes) {
  if (changes.enclosing_repository.empty()) return {};
  return "This project is a sub-folder of the repository at " + changes.enclosing_repository +
         ": only changes inside the project are shown, checkpointed and kept.";
}

Result<std::vector<Checkpoint>> list_checkpoints(const std::filesystem::path& root, std::uint32_t count) {
  GitOutput log = git_output(root, {"--no-pager", "log", log_format(), "-n" + std::to_string(count)});
  if (log.success) return parse_log(log.stdout_text);
  // Outside a repository and before the first commit there is nothing to
  // list; any other failure is git's.
  auto inside = inside_work_tree(root);
  if (!inside.ok()) return std::move(inside).take_error();
  if (!inside.value()) return std::vector<Checkpoint>{};
  GitOutput head = git_output(root, {"rev-parse", "-q", "--verify", "HEAD"});
  if (head.exit_code == 1) return std::vector<Checkpoint>{};
  return stderr_error(log);
}

namespace {

std::vector<Checkpoint> parse_log(std::string_view text) {
  std::vector<Checkpoint> list;
  for (std::string_view line : split_lines(text)) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t sep; (sep = line.find(kUnitSeparator, start)) != std::string_view::npos; start = sep + 1) {
      fields.push_back(line.substr(start, sep - start));
    }
    if (fields.empty()) continue;  // no separator at all
    fields.push_back(line.substr(start));
    Checkpoint entry;
    entry.hash = std::string(fields[0]);
    entry.subject = std::string(fields[1]);
    if (fields.size() > 2) entry.when = std::string(fields[2]);
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

std::unordered_map<std::string, LineCounts> parse_diff_files(std::string_view diff) {
  std::unordered_map<std::string, LineCounts> counts;
  std::optional<std::string> current;
  for (std::string_view line : split_lines(diff)) {
    if (line.starts_with("diff --git ")) {
      current.reset();
      std::string_view rest = line.substr(11);
      std::size_t b = rest.find(" b/");
      if (b == std::string_view::npos) continue;
      std::string_view path = rest.substr(b + 3);
      if (std::size_t next = path.find(" b/"); next != std::string_view::npos) path = path.substr(0, next);
      path = utf8::trim(path);
      while (!path.empty() && path.front() == '"') path.remove_prefix(1);
      while (!path.empty() && path.back() == '"') path.remove_suffix(1);
      current = std::string(path);
      continue;
    }
    if (line.starts_with("+++") || line.starts_with("---")) continue;
    if (!current) continue;
    LineCounts& entry = counts[*current];
    if (line.starts_with('+')) ++entry.added;
    else if (line.starts_with('-')) ++entry.removed;
  }
  return counts;
}

std::string porcelain_path(std::string_view line) {
  if (line.size() <= 3 || !utf8::is_boundary(line, 3)) return {};
  std::string_view path = utf8::trim(line.substr(3));
  if (std::size_t arrow = path.find("-> "); arrow != std::string_view::npos) {
    path = utf8::trim(path.substr(arrow + 3));
  }
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  return std::string(path);
}

std::string format_secret_warning(const std::vector<intel::SecretHit>& hits) {
  if (hits.empty()) return {};
  std::string text = "⚠ " + std::to_string(hits.size()) +
                     " possible secret(s) in these changes — review before committing:";
  for (const intel::SecretHit& hit : hits) {
    text += "\n   " + hit.file + ":" + std::to_string(hit.line) + " — " + hit.kind;
  }
  return text;
}

}  // namespace orvek::agent
