#include "git/command.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fs.hpp"
#include "git/own_git.hpp"
#include "git/own_repository.hpp"
#include "platform/beneath.hpp"
#include "git/repository_files.hpp"

namespace orvek::git {
namespace stdfs = std::filesystem;

namespace {

// Our own look-ups read little; one that takes longer than this waits on
// something that will not answer (an included configuration that is a pipe).
constexpr std::chrono::seconds kLookupDeadline{10};

// How our refusals begin, so that they are not taken for git's own words.
constexpr std::string_view kNotRun = "git was not run: ";


// git's own options that take the next word as their value when no "=" is given.
constexpr std::string_view kGlobalWithValue[] = {"-c",          "-C",          "--git-dir",      "--work-tree",
                                                 "--namespace", "--config-env", "--super-prefix", "--list-cmds",
                                                 "--attr-source"};

// Subcommands whose output may hold diffs, and so would run a configured
// outside diff program or text converter.
constexpr std::string_view kShowsDiffs[] = {"diff",      "log",        "show",       "whatchanged", "format-patch",
                                            "diff-tree", "diff-index", "diff-files", "range-diff"};
constexpr std::string_view kConvertsText[] = {"blame", "annotate"};

// Variables that would point git at another repository, index or object
// store than the project's, or at an outside diff program.
constexpr const char* kUnsetVariables[] = {"GIT_DIR",
                                           "GIT_WORK_TREE",
                                           "GIT_INDEX_FILE",
                                           "GIT_OBJECT_DIRECTORY",
                                           "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                           "GIT_COMMON_DIR",
                                           "GIT_NAMESPACE",
                                           "GIT_EXEC_PATH",
                                           "GIT_EXTERNAL_DIFF",
                                           "GIT_CONFIG"};

// Subcommands that never read or write a file's content through a filter,
// so need not look up the filters to hold.
constexpr std::string_view kNoContent[] = {"rev-parse", "config", "init", "log", "version"};

// Held for the program's own commands whatever the configuration says: no
// commit or tag is signed, no signature checked.
constexpr std::pair<std::string_view, std::string_view> kNoSigning[] = {
    {"commit.gpgSign", "false"}, {"tag.gpgSign", "false"}, {"log.showSignature", "false"}};

// Off only in tests, to show what holds without the holding.
std::atomic<bool> filters_held{true};

template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

void add_environment(platform::SpawnOptions& spawn) {
  spawn.env = {{"GIT_TERMINAL_PROMPT", "0"},
               // Nobody is there to type into an editor or page through
               // output: anything that would open one fails at once.
               {"GIT_EDITOR", "false"},
               {"GIT_SEQUENCE_EDITOR", "false"},
               {"GIT_PAGER", "cat"}};
  for (const char* name : kUnsetVariables) spawn.unset_env.emplace_back(name);
}

std::vector<std::string> guard_options(bool hooks_off) {
  std::vector<std::string> out = {"-c", "safe.bareRepository=explicit", "-c", "core.fsmonitor=false",
                                  "-c", "protocol.ext.allow=never"};
  if (hooks_off) {
    out.emplace_back("-c");
    out.emplace_back("core.hooksPath=/dev/null");
  }
  return out;
}

// The caller's words with --no-ext-diff and --no-textconv after a subcommand
// that shows diffs (or after `stash show`).
std::vector<std::string> with_diff_guards(const std::vector<std::string>& args) {
  std::vector<std::string> out = args;
  std::size_t at = subcommand_index(out);
  if (at >= out.size()) return out;
  const std::string_view sub = out[at];
  if (sub == "stash" && at + 1 < out.size() && out[at + 1] == "show") ++at;
  const bool shows = is_one_of(sub, kShowsDiffs) || (sub == "stash" && out[at] == "show");
  if (shows) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at + 1), {"--no-ext-diff", "--no-textconv"});
  } else if (is_one_of(sub, kConvertsText)) {
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at + 1), "--no-textconv");
  }
  return out;
}

// Settings given to git through its environment (GIT_CONFIG_COUNT and
// GIT_CONFIG_KEY_n / GIT_CONFIG_VALUE_n): unlike `-c key=value`, a name is
// passed whole, whatever characters a filter's name holds.
void add_settings(platform::SpawnOptions& spawn, const std::vector<std::pair<std::string, std::string>>& settings) {
  for (std::size_t i = 0; i < settings.size(); ++i) {
    spawn.env.emplace_back("GIT_CONFIG_KEY_" + std::to_string(i), settings[i].first);
    spawn.env.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(i), settings[i].second);
  }
  spawn.env.emplace_back("GIT_CONFIG_COUNT", std::to_string(settings.size()));
}

// How deep submodules inside submodules are looked into for their filters.
// git itself goes down without a limit; below this depth our commands do not
// run at all, rather than run what could not be looked at.
constexpr int kSubmoduleDepth = 32;

// What git said on its way out, on one line and short enough to stand in a
// refusal: its first words say why, the rest is seldom more.
std::string git_said(const platform::RunOutput& ran) {
  constexpr std::size_t kMost = 300;
  std::string said;
  for (char c : ran.err.empty() ? ran.out : ran.err) {
    const bool space = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (space && (said.empty() || said.back() == ' ')) continue;
    said += space ? ' ' : c;
    if (said.size() >= kMost) break;
  }
  while (!said.empty() && said.back() == ' ') said.pop_back();
  return said;
}

// The start of a look-up of our own: git with the guard options in `root`,
// under the kernel rule, ended with the program should it be killed while
// git waits.
platform::SpawnOptions own_lookup(const stdfs::path& root, bool hooks_off) {
  platform::SpawnOptions ask;
  ask.program = "git";
  ask.args = guard_options(hooks_off);
  ask.cwd = root;
  ask.stdin_mode = platform::Input::Null;
  ask.die_with_parent = true;
  add_environment(ask);
  // A look-up changes nothing.
  confine_own_git(ask, {});
  return ask;
}

// `failure`, when given, gets what git said when it failed.
std::optional<platform::RunOutput> lookup(const stdfs::path& root, std::initializer_list<const char*> words,
                                          bool none_found_is_fine = false, std::string* failure = nullptr) {
  platform::SpawnOptions ask = own_lookup(root, true);
  for (const char* word : words) ask.args.emplace_back(word);
  platform::RunOptions run;
  run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kLookupDeadline);
  auto ran = platform::run(std::move(ask), run);
  if (!ran.ok() || ran->end != platform::RunEnd::Exited) return std::nullopt;
  // `git config --get-regexp` ends with 1 when nothing matches.
  if (ran->exit_code == 1 && none_found_is_fine) return platform::RunOutput{};
  if (ran->exit_code != 0) {
    if (failure) *failure = git_said(*ran);
    return std::nullopt;
  }
  return std::move(ran).value();
}

// The submodules of the work tree at `top` whose repository is `git_dir`,
// from its index: read here for the plain kinds of index when the size of
// the repository's object names is known (`hash_size`), from git (one
// listing) otherwise.
std::optional<std::vector<std::string>> gitlinks(const stdfs::path& top, const std::optional<stdfs::path>& git_dir,
                                                 std::optional<std::size_t> hash_size, std::string& failure) {
  if (git_dir) {
    const auto index = read_repository_file(*git_dir, "index");
    std::error_code ec;
    if (!index && !stdfs::exists(stdfs::symlink_status(*git_dir / "index", ec))) return std::vector<std::string>{};
    if (index && hash_size) {
      if (auto links = gitlinks_in_index(*index, *hash_size)) return links;
    }
  }
  const auto listed = lookup(top, {"ls-files", "-s", "-z"}, false, &failure);
  if (!listed) return std::nullopt;
  // Each entry is "<mode> <object> <stage>\t<path>", ended by NUL; the mode
  // as the index holds it, which git takes for a submodule by its type bits.
  std::vector<std::string> links;
  std::string_view rest = listed->out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t tab = entry.find('\t');
    const std::size_t space = entry.find(' ');
    if (tab == std::string_view::npos || space == std::string_view::npos || space > tab) continue;
    std::uint32_t mode = 0;
    const auto [stop, error] = std::from_chars(entry.data(), entry.data() + space, mode, 8);
    if (error == std::errc() && stop == entry.data() + space && (mode & 0170000) == 0160000) {
      links.emplace_back(entry.substr(tab + 1));
    }
  }
  return links;
}

// The filter drivers the repository side of git's configuration declares
// for the work tree `top`, asked of git: the repository's own file, its
// worktree file and what they include - the names between "filter." and the
// last dot of their settings. The user's global and system files are the
// user's own choice (a large-file store's filter, say) and keep working.
bool ask_declared_filters(const stdfs::path& top, std::vector<std::string>& names, std::string& failure) {
  const auto listed =
      lookup(top, {"config", "-z", "--show-scope", "--name-only", "--get-regexp", "^filter\\."}, true, &failure);
  if (!listed) return false;
  // With -z and --show-scope, each setting is its scope and its name, each
  // ended by NUL (a newline would come only between name and value).
  std::string_view rest = listed->out;
  const auto next_field = [&rest] {
    const std::size_t end = rest.find('\0');
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!field.empty() && field.back() == '\n') field.remove_suffix(1);
    return field;
  };
  while (!rest.empty()) {
    const std::string_view scope = next_field();
    const std::string_view key = next_field();
    if (scope == "global" || scope == "system") continue;
    const std::size_t first = key.find('.');
    const std::size_t last = key.rfind('.');
    if (first == std::string_view::npos || last == first) continue;
    add_name(names, std::string(key.substr(first + 1, last - first - 1)));
  }
  return true;
}

// What holding the filters of a work tree found: the names, or why our
// command may not run.
struct HeldFilters {
  std::vector<std::string> names;
  std::string refusal;
  // The work tree of the repository git finds for the project, and of each
  // checked-out submodule the walk reached, as git takes them.
  WorkTrees work_trees;
};

// The work tree git takes for the repository whose ".git" is in `found_at`,
// asked of git there: the folder itself, or the one its configuration names.
std::optional<stdfs::path> asked_work_tree(const stdfs::path& found_at, std::string& failure) {
  const auto asked = lookup(found_at, {"rev-parse", "--show-toplevel"}, false, &failure);
  if (!asked) return std::nullopt;
  std::string top = asked->out;
  if (top.ends_with('\n')) top.pop_back();
  if (top.empty() || top.find('\n') != std::string::npos) return std::nullopt;
  return stdfs::path(top);
}


// A repository as git visits it: its folder and the work tree it is used
// with. One folder can serve several work trees (a submodule's ".git" that
// names another's folder, or the superproject's own), and each is walked.
using Visit = std::pair<stdfs::path, stdfs::path>;

// The filters of the repository `git_dir` whose ".git" is in `found_at`,
// and of every checked-out submodule of its work tree, however deep git
// would look: git looks into them, with their own configuration, when it
// checks whether they changed, and the settings held reach the git that
// runs there through the environment. The work tree is the one git takes:
// `found_at` unless the repository's configuration names another (`top`
// when git already said which). Each pair of folder and work tree is walked
// once; what cannot be read here is asked of git.
void add_filters(const stdfs::path& found_at, const std::optional<stdfs::path>& git_dir,
                 const std::optional<stdfs::path>& top, int depth, std::vector<Visit>& seen, HeldFilters& held) {
  if (!held.refusal.empty()) return;
  const auto files = git_dir ? read_repository_files(*git_dir) : std::nullopt;
  stdfs::path work_tree = top.value_or(found_at);
  if (!top && files && files->work_tree.value) {
    const stdfs::path named(*files->work_tree.value);
    work_tree = named.is_absolute() ? named : *git_dir / named;
  } else if (!top && (!files || files->work_tree.named)) {
    std::string failure;
    const auto asked = asked_work_tree(found_at, failure);
    if (!asked) {
      held.refusal = "the work tree of the repository at " + found_at.string() + " could not be found" +
                     (failure.empty() ? "" : " (git: " + failure + ")");
      return;
    }
    work_tree = *asked;
  }
  Visit visit{comparable_path(git_dir.value_or(found_at)), comparable_path(work_tree)};
  if (std::find(seen.begin(), seen.end(), visit) != seen.end()) return;
  seen.push_back(std::move(visit));
  if (!top) held.work_trees.submodules.push_back(work_tree);
  if (files) {
    for (const std::string& name : files->filters) add_name(held.names, name);
  } else if (std::string failure; !ask_declared_filters(found_at, held.names, failure)) {
    held.refusal = "the configuration of the repository at " + found_at.string() + " could not be read" +
                   (failure.empty() ? "" : " (git: " + failure + ")");
    return;
  }
  std::string failure;
  const auto links = gitlinks(found_at, git_dir, files ? files->hash_size : std::nullopt, failure);
  if (!links) {
    held.refusal = "the submodules of the repository at " + found_at.string() + " could not be listed" +
                   (failure.empty() ? "" : " (git: " + failure + ")");
    return;
  }
  for (const std::string& link : *links) {
    const stdfs::path sub = work_tree / stdfs::path(link);
    const RepositoryFolder sub_git_dir = git_dir_of(sub);
    if (!sub_git_dir.present) continue;  // not checked out: git does not look into it
    if (depth + 1 > kSubmoduleDepth) {
      held.refusal = "submodules nest more than " + std::to_string(kSubmoduleDepth) + " levels deep at " +
                     sub.string();
      return;
    }
    add_filters(sub, sub_git_dir.path, std::nullopt, depth + 1, seen, held);
  }
}

// The project's repository as git finds it from the project root, and the
// folder git takes its hooks from.
struct FoundRepository {
  RepositoryPlaces places;
  stdfs::path hooks;
};

// The one door to a repository: where git finds the project's repository,
// asked once, and whether it is the project's own (own_repository.hpp).
// None outside any repository, where git itself says so when asked to do
// anything; our refusal, in our own words, when it is not the project's or
// git could not tell.
Result<std::optional<FoundRepository>> find_repository(const stdfs::path& root) {
  // With the hooks setting as it is, to learn where the hooks are; rev-parse
  // runs none.
  platform::SpawnOptions ask = own_lookup(root, false);
  for (const char* word : {"rev-parse", "--path-format=absolute", "--absolute-git-dir", "--git-common-dir",
                           "--show-toplevel", "--git-path", "hooks"}) {
    ask.args.emplace_back(word);
  }
  ask.env.emplace_back("LC_ALL", "C");
  platform::RunOptions run;
  run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kLookupDeadline);
  auto found = platform::run(std::move(ask), run);
  const std::string not_run(kNotRun);
  // No git to start: the command cannot start either, and says so itself.
  if (!found.ok()) return std::optional<FoundRepository>();
  if (found->end != platform::RunEnd::Exited) {
    return make_error(not_run + "git did not say within " + std::to_string(kLookupDeadline.count()) +
                      " seconds where the project's repository is");
  }
  if (found->exit_code != 0) {
    // No repository, or only one git is told not to take (a bare one found
    // by itself): nothing to judge.
    for (const char* none : {"not a git repository", "cannot use bare repository"}) {
      if (found->err.find(none) != std::string::npos) return std::optional<FoundRepository>();
    }
    const std::string said = git_said(*found);
    return make_error(not_run + "git could not tell where the project's repository is" +
                      (said.empty() ? "" : " (git: " + said + ")"));
  }
  // Four paths, a line each: a path with a line break in it is not read.
  std::vector<std::string> lines;
  std::string_view rest = found->out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) break;
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  if (lines.size() != 4 || !rest.empty()) {
    return make_error(not_run + "git named the project's repository in a way that could not be read");
  }
  FoundRepository repository{{lines[0], lines[1], lines[2]}, lines[3]};
  if (auto why = not_the_projects_own(root, repository.places)) return make_error(not_run + *why);
  return std::optional(std::move(repository));
}

// The filters of the repository found and of every submodule git's own
// walk from it reaches.
HeldFilters walk_repository(const FoundRepository& repository) {
  HeldFilters held;
  held.work_trees.top = repository.places.top;
  std::vector<Visit> seen;
  add_filters(repository.places.top, std::optional(repository.places.git_dir), repository.places.top, 0, seen, held);
  return held;
}

// The first submodule work tree that lies outside the top level of the
// repository whose walk found it.
std::optional<stdfs::path> outside_the_repository(const WorkTrees& trees) {
  const stdfs::path top = comparable_path(trees.top);
  for (const stdfs::path& work_tree : trees.submodules) {
    if (!fs::path_is_within(comparable_path(work_tree), top)) return work_tree;
  }
  return std::nullopt;
}

// Empty commands for every filter driver the repository declares (git then
// passes content through as it is) and no signing; our refusal when the
// filters could not all be found.
Status hold_content_programs(const std::optional<FoundRepository>& repository, const std::vector<std::string>& args,
                             platform::SpawnOptions& spawn) {
  std::vector<std::pair<std::string, std::string>> settings;
  for (const auto& [key, value] : kNoSigning) settings.emplace_back(key, value);
  const std::size_t at = subcommand_index(args);
  // Outside a repository there is nothing of a repository's to hold (and
  // git reports what it cannot do).
  if (repository && filters_held && (at >= args.size() || !is_one_of(args[at], kNoContent))) {
    const HeldFilters held = walk_repository(*repository);
    if (!held.refusal.empty()) {
      return make_error(std::string(kNotRun) + held.refusal +
                        ", so the filter programs its configuration names could not all be held");
    }
    if (const auto away = outside_the_repository(held.work_trees)) {
      // A diff of the submodule's content, or a checkout that recurses,
      // would show or change the files there.
      return make_error(std::string(kNotRun) + "a submodule's repository names " + away->string() +
                        " as its work tree, outside the repository at " + held.work_trees.top.string());
    }
    for (const std::string& name : held.names) {
      for (const char* part : {".clean", ".smudge", ".process"}) settings.emplace_back("filter." + name + part, "");
    }
  }
  add_settings(spawn, settings);
  return {};
}


// Whether the hooks git would run in `root` lie among the project's files,
// outside the repository's own folder. Outside a repository there are none.
bool hooks_among_project_files(const stdfs::path& root, const std::optional<FoundRepository>& repository) {
  if (!repository) return false;
  const stdfs::path hooks = comparable_path(repository->hooks);
  const stdfs::path git_dir = comparable_path(repository->places.git_dir);
  return fs::path_is_within(hooks, comparable_path(root)) && !fs::path_is_within(hooks, git_dir);
}

}  // namespace

std::size_t subcommand_index(const std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string_view w = words[i];
    if (w.empty() || w[0] != '-') return i;
    if (w == "--") return i + 1;
    i += is_one_of(w, kGlobalWithValue) ? 2 : 1;
  }
  return words.size();
}

Result<WorkTrees> work_trees(const stdfs::path& root) {
  auto repository = find_repository(root);
  if (!repository.ok()) return std::move(repository).take_error();
  if (!repository.value()) return WorkTrees{};
  HeldFilters walked = walk_repository(*repository.value());
  if (!walked.refusal.empty()) return make_error(std::move(walked.refusal));
  return std::move(walked.work_trees);
}

Result<platform::SpawnOptions> command(const stdfs::path& root, const std::vector<std::string>& args, Hooks hooks,
                                       ContentPrograms content) {
  auto repository = find_repository(root);
  if (!repository.ok()) return std::move(repository).take_error();
  bool hooks_off = hooks == Hooks::None;
  if (hooks == Hooks::Protected) hooks_off = hooks_among_project_files(root, repository.value());
  platform::SpawnOptions spawn;
  spawn.program = "git";
  spawn.args = guard_options(hooks_off);
  const std::vector<std::string> guarded = with_diff_guards(args);
  spawn.args.insert(spawn.args.end(), guarded.begin(), guarded.end());
  spawn.cwd = root;
  spawn.stdin_mode = platform::Input::Null;
  add_environment(spawn);
  if (content == ContentPrograms::Held) {
    // Our own commands end with the program, whatever they wait on, and run
    // under the kernel rule: changing only the repository's own folders.
    spawn.die_with_parent = true;
    std::vector<stdfs::path> may_change;
    if (const auto& found = repository.value()) {
      may_change = {found->places.top, found->places.git_dir, found->places.common_dir};
    } else {
      may_change = {root};  // `git init` makes the repository here
    }
    confine_own_git(spawn, may_change);
    if (auto held = hold_content_programs(repository.value(), args, spawn); !held.ok()) {
      return std::move(held).take_error();
    }
  }
  return spawn;
}

namespace testing {

void hold_filters(bool on) { filters_held = on; }

}  // namespace testing

}  // namespace orvek::git
