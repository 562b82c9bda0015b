#include "git/command.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fs.hpp"

namespace orvek::git {
namespace stdfs = std::filesystem;

namespace {

constexpr std::chrono::seconds kLookupDeadline{30};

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
constexpr int kSubmoduleDepth = 8;

std::optional<platform::RunOutput> lookup(const stdfs::path& root, std::initializer_list<const char*> words) {
  platform::SpawnOptions ask;
  ask.program = "git";
  ask.args = guard_options(true);
  for (const char* word : words) ask.args.emplace_back(word);
  ask.cwd = root;
  ask.stdin_mode = platform::Input::Null;
  add_environment(ask);
  platform::RunOptions run;
  run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kLookupDeadline);
  auto ran = platform::run(std::move(ask), run);
  if (!ran.ok() || ran->end != platform::RunEnd::Exited || ran->exit_code != 0) return std::nullopt;
  return std::move(ran).value();
}

// The submodules below `root` that are checked out (have their own .git):
// git looks into them, with their own configuration, when it checks whether
// they changed.
std::vector<stdfs::path> checked_out_submodules(const stdfs::path& root) {
  std::vector<stdfs::path> found;
  const auto listed = lookup(root, {"ls-files", "-s", "-z"});
  if (!listed) return found;
  // Each entry is "<mode> <object> <stage>\t<path>", ended by NUL; a
  // submodule's mode is 160000.
  std::string_view rest = listed->out;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t tab = entry.find('\t');
    if (!entry.starts_with("160000 ") || tab == std::string_view::npos) continue;
    stdfs::path sub = root / stdfs::path(std::string(entry.substr(tab + 1)));
    if (fs::entry_exists(sub / ".git")) found.push_back(std::move(sub));
  }
  return found;
}

// The filter drivers the repository side of git's configuration declares
// for `root`: the repository's own file (a parent folder's too, when the
// project lies inside one), its worktree file and what they include - the
// names between "filter." and the last dot of their settings - and the same
// of every submodule git would look into. The user's global and system files
// are the user's own choice (a large-file store's filter, say) and keep
// working; a repository handed over with its .git, one around the project or
// a submodule's, is not. Held settings reach the git that runs in a
// submodule through the environment.
void add_declared_filters(const stdfs::path& root, int depth, std::vector<std::string>& names) {
  const auto listed =
      lookup(root, {"config", "-z", "--show-scope", "--name-only", "--get-regexp", "^filter\\."});
  // With -z and --show-scope, each setting is its scope and its name, each
  // ended by NUL (a newline would come only between name and value).
  std::string_view rest = listed ? std::string_view(listed->out) : std::string_view();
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
    std::string name(key.substr(first + 1, last - first - 1));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  if (depth >= kSubmoduleDepth) return;
  for (const stdfs::path& sub : checked_out_submodules(root)) add_declared_filters(sub, depth + 1, names);
}

std::vector<std::string> declared_filters(const stdfs::path& root) {
  std::vector<std::string> names;
  add_declared_filters(root, 0, names);
  return names;
}

// Empty commands for every filter driver the repository declares (git then
// passes content through as it is) and no signing.
void hold_content_programs(const stdfs::path& root, const std::vector<std::string>& args,
                           platform::SpawnOptions& spawn) {
  std::vector<std::pair<std::string, std::string>> settings;
  for (const auto& [key, value] : kNoSigning) settings.emplace_back(key, value);
  const std::size_t at = subcommand_index(args);
  if (at >= args.size() || !is_one_of(args[at], kNoContent)) {
    for (const std::string& name : declared_filters(root)) {
      for (const char* part : {".clean", ".smudge", ".process"}) settings.emplace_back("filter." + name + part, "");
    }
  }
  add_settings(spawn, settings);
}

stdfs::path canonical_or_same(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

// Whether the hooks git would run in `root` lie among the project's files,
// outside the repository's own folder.
bool hooks_among_project_files(const stdfs::path& root) {
  // Asked with the hooks setting left as it is (rev-parse runs no hook).
  platform::SpawnOptions ask = command(root, {"rev-parse", "--path-format=absolute", "--git-path", "hooks",
                                              "--absolute-git-dir"},
                                       Hooks::Installed);
  platform::RunOptions run;
  run.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kLookupDeadline);
  auto ran = platform::run(std::move(ask), run);
  // Outside a repository there are no hooks to run; a lookup that failed
  // otherwise counts as among the project's files.
  if (!ran.ok() || ran->end != platform::RunEnd::Exited) return true;
  if (ran->exit_code != 0) return false;
  const std::string& text = ran->out;
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return true;
  std::string second = text.substr(line_end + 1);
  while (!second.empty() && (second.back() == '\n' || second.back() == '\r')) second.pop_back();
  const stdfs::path hooks = canonical_or_same(text.substr(0, line_end));
  const stdfs::path git_dir = canonical_or_same(second);
  return fs::path_is_within(hooks, canonical_or_same(root)) && !fs::path_is_within(hooks, git_dir);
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

platform::SpawnOptions command(const stdfs::path& root, const std::vector<std::string>& args, Hooks hooks,
                               ContentPrograms content) {
  bool hooks_off = hooks == Hooks::None;
  if (hooks == Hooks::Protected) hooks_off = hooks_among_project_files(root);
  platform::SpawnOptions spawn;
  spawn.program = "git";
  spawn.args = guard_options(hooks_off);
  const std::vector<std::string> guarded = with_diff_guards(args);
  spawn.args.insert(spawn.args.end(), guarded.begin(), guarded.end());
  spawn.cwd = root;
  spawn.stdin_mode = platform::Input::Null;
  add_environment(spawn);
  if (content == ContentPrograms::Held) hold_content_programs(root, args, spawn);
  return spawn;
}

}  // namespace orvek::git
