#include "tools/git_guard.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "git/command.hpp"
#include "git/repository_files.hpp"
#include "platform/process.hpp"
#include "tools/git_allow_list.hpp"

namespace orvek::tools {
namespace stdfs = std::filesystem;

namespace {

using Refusal = std::optional<std::string>;

std::string option_refusal(std::string_view option, std::string_view command) {
  std::string text = "the git option `" + std::string(option) + "` is not allowed";
  if (!command.empty()) text += " with `git " + std::string(command) + "`";
  return text +
         ": this tool passes on only options that keep git in the project, on its own repository and "
         "configuration, and run no other program";
}

std::string command_refusal(std::string_view command) {
  return "`git " + std::string(command) +
         "` is not allowed: this tool runs git's commands for working on the project's files and history, not "
         "those that run other programs, reach outside the project or change git's own setup";
}

std::string outside_refusal(std::string_view word) {
  return "`" + std::string(word) + "` is outside the project: git may only read and write inside it";
}

// Whether the word, taken as a path from the project root (links followed),
// leads outside the project.
bool leads_outside(const stdfs::path& root, std::string_view word) {
  if (word.empty() || word == "/dev/null") return false;
  const stdfs::path path = stdfs::path(word).is_absolute() ? stdfs::path(word) : root / stdfs::path(word);
  std::error_code ec;
  const stdfs::path real_root = stdfs::weakly_canonical(root, ec);
  if (ec) return true;
  const stdfs::path real = stdfs::weakly_canonical(path, ec);
  if (ec) return true;
  return !fs::path_is_within(real, real_root);
}

Refusal path_refusal(const stdfs::path& root, std::string_view word) {
  if (leads_outside(root, word)) return outside_refusal(word);
  return std::nullopt;
}

// A repository or refspec: a network address over https, http, ssh or git,
// git's short ssh form (host:path), a remote's name, or a path inside the
// project. Transports that run a helper program ("ext::") and local paths
// elsewhere (another repository on this machine) are refused.
Refusal remote_refusal(const stdfs::path& root, std::string_view word) {
  const std::string refused = "`" + std::string(word) +
                              "` is not a repository git may use here: give an https, ssh or git address, a "
                              "remote's name, or a path inside the project";
  if (word.find("::") != std::string_view::npos) return refused;
  if (const std::size_t scheme_end = word.find("://"); scheme_end != std::string_view::npos) {
    const std::string scheme = utf8::ascii_lower(word.substr(0, scheme_end));
    if (scheme == "file") {
      if (leads_outside(root, word.substr(scheme_end + 3))) return refused;
      return std::nullopt;
    }
    for (std::string_view allowed : {"https", "http", "ssh", "git", "git+ssh", "ssh+git"}) {
      if (scheme == allowed) return std::nullopt;
    }
    return refused;
  }
  // git reads "host:path" as ssh when the colon comes before any slash.
  const std::size_t colon = word.find(':');
  if (colon != std::string_view::npos && colon > 0 && word.find('/') > colon) return std::nullopt;
  if (leads_outside(root, word)) return refused;
  return std::nullopt;
}

const GitOption* find_option(const std::vector<GitOption>& options, std::string_view name) {
  for (const GitOption& o : options) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Checks the words of one command after its name.
class CommandCheck {
 public:
  CommandCheck(const stdfs::path& root, std::string shown, const GitCommandRule& rule)
      : root_(root), shown_(std::move(shown)), rule_(rule) {}

  // For a command whose sub-command was left out: git would read a later word
  // that is not an option as the sub-command, so operands must follow "--".
  void take_operands_after_dashes_only() { dashes_first_ = true; }

  // What the check saw: the words that were not options, and whether an
  // option (by any of its names) was given.
  const std::vector<std::string_view>& operands() const { return operands_; }
  bool saw(std::initializer_list<std::string_view> names) const {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
      return std::find(options_seen_.begin(), options_seen_.end(), n) != options_seen_.end();
    });
  }

  Refusal check(const std::vector<std::string>& words, std::size_t from) {
    bool operands_only = false;
    for (std::size_t i = from; i < words.size(); ++i) {
      const std::string_view w = words[i];
      if (operands_only || w.size() < 2 || w[0] != '-') {
        if (dashes_first_ && !operands_only) {
          return "`" + std::string(w) + "` after `git " + shown_ +
                 "` and its options would be read as a sub-command: name the sub-command first, right after `git " +
                 shown_ + "`";
        }
        if (auto refusal = operand(w)) return refusal;
        continue;
      }
      if (w == "--") {
        operands_only = true;
        continue;
      }
      Refusal refusal = w[1] == '-' ? long_option(words, i) : short_options(words, i);
      if (refusal) return refusal;
    }
    return std::nullopt;
  }

 private:
  Refusal value(const GitOption& option, std::string_view text) {
    switch (option.value) {
      case GitValue::Path: return path_refusal(root_, text);
      case GitValue::Remote: return remote_refusal(root_, text);
      case GitValue::Strategy:
        if (is_builtin_merge_strategy(text)) return std::nullopt;
        return "merge strategy `" + std::string(text) +
               "` is not one of git's own (ort, recursive, resolve, octopus, ours, subtree)";
      default: return std::nullopt;
    }
  }

  void note_option(const GitOption& option) {
    options_seen_.push_back(option.name);
    if (option.name == "-e" || option.name == "-f") pattern_given_ = true;
  }

  Refusal long_option(const std::vector<std::string>& words, std::size_t& i) {
    const std::string_view w = words[i];
    const std::size_t eq = w.find('=');
    const std::string_view name = w.substr(0, eq);
    const GitOption* option = find_option(rule_.options, name);
    if (option == nullptr) return option_refusal(name, shown_);
    note_option(*option);
    if (eq != std::string_view::npos) {
      if (option->value == GitValue::None) return option_refusal(w, shown_);
      return value(*option, w.substr(eq + 1));
    }
    if (option->value == GitValue::None || option->value == GitValue::Optional) return std::nullopt;
    if (i + 1 >= words.size()) return std::nullopt;  // git reports the missing value
    return value(*option, words[++i]);
  }

  Refusal short_options(const std::vector<std::string>& words, std::size_t& i) {
    const std::string_view w = words[i];
    if (rule_.numeric && std::all_of(w.begin() + 1, w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
      const std::string name = std::string("-") + w[k];
      const GitOption* option = find_option(rule_.options, name);
      if (option == nullptr) return option_refusal(name, shown_);
      note_option(*option);
      if (option->value == GitValue::None) continue;
      const std::string_view rest = w.substr(k + 1);
      if (option->value == GitValue::Optional) return rest.empty() ? std::nullopt : value(*option, rest);
      if (!rest.empty()) return value(*option, rest);
      if (i + 1 >= words.size()) return std::nullopt;
      return value(*option, words[++i]);
    }
    return std::nullopt;
  }

  Refusal operand(std::string_view w) {
    operands_.push_back(w);
    switch (rule_.operands) {
      case GitOperands::Remotes: return remote_refusal(root_, w);
      case GitOperands::Pattern:
        if (!pattern_given_) {
          pattern_given_ = true;
          return std::nullopt;
        }
        return path_refusal(root_, w);
      case GitOperands::Paths: return path_refusal(root_, w);
    }
    return std::nullopt;
  }

  const stdfs::path& root_;
  std::string shown_;
  const GitCommandRule& rule_;
  bool pattern_given_ = false;
  bool dashes_first_ = false;
  std::vector<std::string_view> operands_;
  std::vector<std::string_view> options_seen_;
};

// Settings that make git run a program (filter, diff and merge drivers,
// editors, pagers, hooks, signing, credential helpers, aliases, transports),
// read configuration from elsewhere or work on a tree outside the project.
// Set once in the repository, they act on every later git command, the
// user's own included. Section and variable are lower case, as git compares
// them; `*` is any variable.
enum class Subsection { None, Some, Any };
struct ProgramSetting {
  std::string_view section;
  Subsection subsection;
  std::string_view variable;
};
constexpr ProgramSetting kProgramSettings[] = {
    {"include", Subsection::Any, "*"},
    {"includeif", Subsection::Any, "*"},
    {"filter", Subsection::Any, "*"},
    {"diff", Subsection::None, "external"},
    {"diff", Subsection::Some, "command"},
    {"diff", Subsection::Some, "textconv"},
    {"difftool", Subsection::Any, "*"},
    {"mergetool", Subsection::Any, "*"},
    {"merge", Subsection::Some, "driver"},
    {"core", Subsection::None, "editor"},
    {"core", Subsection::None, "pager"},
    {"core", Subsection::None, "sshcommand"},
    {"core", Subsection::None, "gitproxy"},
    {"core", Subsection::None, "askpass"},
    {"core", Subsection::None, "hookspath"},
    {"core", Subsection::None, "fsmonitor"},
    {"core", Subsection::None, "alternaterefscommand"},
    {"core", Subsection::None, "worktree"},
    {"sequence", Subsection::None, "editor"},
    {"gpg", Subsection::Any, "program"},
    {"gpg", Subsection::Some, "defaultkeycommand"},
    {"credential", Subsection::Any, "helper"},
    {"alias", Subsection::Any, "*"},
    {"protocol", Subsection::Any, "*"},
    {"url", Subsection::Any, "*"},
    {"tar", Subsection::Some, "command"},
    {"trailer", Subsection::Some, "command"},
    {"trailer", Subsection::Some, "cmd"},
    {"interactive", Subsection::None, "difffilter"},
    {"uploadpack", Subsection::None, "packobjectshook"},
    {"remote", Subsection::Some, "uploadpack"},
    {"remote", Subsection::Some, "receivepack"},
    {"remote", Subsection::Some, "vcs"},
    {"submodule", Subsection::Some, "update"},
    {"init", Subsection::None, "templatedir"},
    {"sendemail", Subsection::Any, "*"},
    {"imap", Subsection::None, "tunnel"},
    {"browser", Subsection::Any, "*"},
    {"web", Subsection::None, "browser"},
    {"man", Subsection::Any, "*"},
    {"guitool", Subsection::Any, "*"},
    {"instaweb", Subsection::Any, "*"},
    {"hook", Subsection::Any, "*"},
};

// Settings whose value git reads as a path to a file it opens (and whose
// text a later commit, log, blame or fetch may show): like a path among the
// words, it must lie inside the project. Any subsection (http.<url>.sslKey).
struct PathSetting {
  std::string_view section;
  std::string_view variable;
};
constexpr PathSetting kPathSettings[] = {
    {"commit", "template"},        {"core", "excludesfile"},          {"core", "attributesfile"},
    {"blame", "ignorerevsfile"},   {"mailmap", "file"},               {"diff", "orderfile"},
    {"format", "signaturefile"},   {"user", "signingkey"},            {"gpg", "allowedsignersfile"},
    {"gpg", "revocationfile"},     {"http", "sslcert"},               {"http", "sslkey"},
    {"http", "sslcainfo"},         {"http", "sslcapath"},             {"http", "cookiefile"},
    {"http", "proxysslcert"},      {"http", "proxysslkey"},           {"http", "proxysslcainfo"},
    {"fsck", "skiplist"},          {"receive", "fsck.skiplist"},      {"fetch", "fsck.skiplist"},
    {"core", "worktree"},
};

// A path value as git reads it: "~/", "~user/" and "%(prefix)/" at its start
// name a place outside the project (a home folder, git's own installation),
// whatever follows, so they are refused rather than judged as written.
Refusal path_setting_refusal(const stdfs::path& root, std::string_view key, std::string_view value) {
  if (value.starts_with('~') || value.starts_with("%(prefix)")) {
    return "`" + std::string(value) + "` for `" + std::string(key) +
           "` is outside the project: git may only read and write inside it; give a path inside the project";
  }
  return path_refusal(root, value);
}

// A setting's name split as git reads it: the section up to the first dot,
// the variable after the last one, the subsection (kept in its case) between.
struct SettingName {
  std::string section;
  std::optional<std::string_view> subsection;
  std::string variable;
};

std::optional<SettingName> setting_name(std::string_view key) {
  const std::size_t first = key.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t last = key.rfind('.');
  SettingName out{utf8::ascii_lower(key.substr(0, first)), std::nullopt, utf8::ascii_lower(key.substr(last + 1))};
  if (last != first) out.subsection = key.substr(first + 1, last - first - 1);
  return out;
}

bool fits(const ProgramSetting& s, std::string_view section, bool has_subsection) {
  if (s.section != section) return false;
  return s.subsection == Subsection::Any || (s.subsection == Subsection::Some) == has_subsection;
}

bool is_bool_word(std::string_view value) {
  const std::string v = utf8::ascii_lower(value);
  for (std::string_view b : {"true", "false", "yes", "no", "on", "off", "1", "0"}) {
    if (v == b) return true;
  }
  return false;
}

std::string setting_refusal(std::string_view key) {
  return "the git setting `" + std::string(key) +
         "` is not allowed: this tool does not set what makes git run a program, read other configuration or "
         "work outside the project";
}

// Setting `key` (to `value`, when one is given).
Refusal config_set_refusal(const stdfs::path& root, std::string_view key, std::optional<std::string_view> value) {
  const auto name = setting_name(key);
  if (!name) return std::nullopt;  // git refuses a name without a section
  const bool has_subsection = name->subsection.has_value();
  for (const ProgramSetting& s : kProgramSettings) {
    if (fits(s, name->section, has_subsection) && (s.variable == "*" || s.variable == name->variable)) {
      return setting_refusal(key);
    }
  }
  // `pager.<command>` turns paging on or off, or names the pager to run.
  if (name->section == "pager" && !(value && is_bool_word(*value))) return setting_refusal(key);
  if (value) {
    // "receive.fsck.skipList" splits as section "receive", subsection "fsck".
    const std::string variable =
        name->subsection && (name->section == "receive" || name->section == "fetch")
            ? utf8::ascii_lower(*name->subsection) + "." + name->variable
            : name->variable;
    for (const PathSetting& s : kPathSettings) {
      if (s.section == name->section && s.variable == variable) return path_setting_refusal(root, key, *value);
    }
  }
  // A repository's address, as for `git remote add`.
  if ((name->section == "remote" || name->section == "submodule") && has_subsection &&
      (name->variable == "url" || name->variable == "pushurl") && value) {
    return remote_refusal(root, *value);
  }
  return std::nullopt;
}

// Renaming a section to `to`: refused when a setting of the new section
// could run a program, since the section's settings come along.
Refusal config_rename_refusal(std::string_view to) {
  const std::size_t dot = to.find('.');
  const std::string section = utf8::ascii_lower(to.substr(0, dot));
  const bool has_subsection = dot != std::string_view::npos;
  for (const ProgramSetting& s : kProgramSettings) {
    if (fits(s, section, has_subsection)) return setting_refusal(to);
  }
  if (section == "pager") return setting_refusal(to);
  // The section's settings could name a file outside the project.
  for (const PathSetting& s : kPathSettings) {
    if (s.section == section) return setting_refusal(to);
  }
  return std::nullopt;
}

// What `git config` would write, from the options and operands its check saw:
// `<key> <value>`, `--add` / `--replace-all <key> <value>`, `--rename-section
// <old> <new>`, and git's newer `set <key> <value>` and `rename-section`.
// Reading, listing and removing settings write nothing that runs.
Refusal config_refusal(const stdfs::path& root, const CommandCheck& check) {
  std::vector<std::string_view> words = check.operands();
  if (words.empty()) return std::nullopt;
  if (check.saw({"--get", "--get-all", "--get-regexp", "--get-urlmatch", "--get-color", "--get-colorbool", "-l",
                 "--list", "--unset", "--unset-all", "--remove-section"})) {
    return std::nullopt;
  }
  if (check.saw({"--rename-section"})) return words.size() >= 2 ? config_rename_refusal(words[1]) : std::nullopt;
  // A name without a dot is no setting: it is one of the newer sub-commands.
  bool explicit_set = check.saw({"--add", "--replace-all"});
  if (words.front() == "rename-section") return words.size() >= 3 ? config_rename_refusal(words[2]) : std::nullopt;
  if (words.front() == "set") {
    words.erase(words.begin());
    explicit_set = true;
  }
  if (words.empty()) return std::nullopt;
  if (!explicit_set && words.size() < 2) return std::nullopt;  // `git config <key>` reads it
  return config_set_refusal(root, words[0], words.size() >= 2 ? std::optional(words[1]) : std::nullopt);
}

Refusal global_refusal(const std::vector<std::string>& words, std::size_t end) {
  for (std::size_t i = 0; i < end; ++i) {
    const std::string_view w = words[i];
    const std::string_view name = w.substr(0, w.find('='));
    const GitOption* option = find_option(git_global_options(), name);
    if (option == nullptr || (option->value == GitValue::None && name.size() != w.size())) {
      // Attached short forms ("-ckey=value", "-C/tmp") are named by their letter.
      return option_refusal(name.size() > 2 && name[1] != '-' ? name.substr(0, 2) : name, "");
    }
    if (option->value != GitValue::None && name.size() == w.size()) ++i;  // its value
  }
  return std::nullopt;
}

// The key's setting among kPathSettings, the include paths among them.
bool is_path_setting(std::string_view key) {
  const auto name = setting_name(key);
  if (!name) return false;
  if ((name->section == "include" || name->section == "includeif") && name->variable == "path") return true;
  const std::string variable =
      name->subsection && (name->section == "receive" || name->section == "fetch")
          ? utf8::ascii_lower(*name->subsection) + "." + name->variable
          : name->variable;
  return std::any_of(std::begin(kPathSettings), std::end(kPathSettings),
                     [&](const PathSetting& s) { return s.section == name->section && s.variable == variable; });
}

// Forms of `git config` that only remove settings: they read no file a
// setting names, and are how a setting refused below is taken away.
bool only_removes_settings(const std::vector<std::string>& words, std::size_t sub) {
  if (sub >= words.size() || words[sub] != "config") return false;
  for (std::size_t i = sub + 1; i < words.size(); ++i) {
    for (std::string_view form : {"--unset", "--unset-all", "--remove-section", "unset", "remove-section"}) {
      if (words[i] == form) return true;
    }
  }
  return false;
}

}  // namespace

namespace {

// One setting of the repository's own files, as `git config --show-origin`
// lists it.
struct RepositorySetting {
  std::string_view origin;
  std::string_view key;
  std::string_view value;
};

stdfs::path real_or_same(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

// The folder git found the repository in from `root`: the nearest one, the
// root or above it, that holds a ".git". git names the configuration files
// relative to it when their folder is ".git" there.
stdfs::path found_in(const stdfs::path& root) {
  std::error_code ec;
  for (stdfs::path at = root.lexically_normal();; at = at.parent_path()) {
    if (stdfs::exists(stdfs::symlink_status(at / ".git", ec))) return at;
    if (at == at.parent_path()) return root;
  }
}

// The file a setting comes from, as an absolute path.
stdfs::path origin_file(std::string_view origin, const stdfs::path& found) {
  const stdfs::path file{std::string(origin.substr(5))};
  return file.is_absolute() ? file : found / file;
}

// Whether `work_tree`, the one the repository's configuration names, is
// where the project's own repository is anyway: inside the project, or a
// folder above it whose ".git" leads to the repository folder `git_dir` (the
// top of the repository the project lies in, or of a submodule it lies in).
bool work_tree_is_the_projects(const stdfs::path& root, const stdfs::path& work_tree, const stdfs::path& git_dir) {
  const stdfs::path real_root = real_or_same(root);
  const stdfs::path real_tree = real_or_same(work_tree);
  if (fs::path_is_within(real_tree, real_root)) return true;
  if (!fs::path_is_within(real_root, real_tree)) return false;
  const git::RepositoryFolder named = git::git_dir_of(real_tree);
  return named.path && real_or_same(*named.path) == real_or_same(git_dir);
}

std::string configured_path_refusal(std::string_view key, std::string_view value, const char* where,
                                    const char* what_git_does) {
  return "the repository's configuration sets `" + std::string(key) + "` to `" + std::string(value) + "`, " +
         where + ", and git would " + what_git_does +
         ": this tool runs git only while the files the repository's own configuration names lie inside the "
         "project. Remove the setting (`git config --unset " +
         std::string(key) +
         "`) or point it inside the project (a file elsewhere can be named in the user's own global "
         "configuration instead)";
}

}  // namespace

std::optional<std::string> git_configured_path_refusal(const stdfs::path& root, const std::vector<std::string>& words,
                                                       const std::atomic<bool>* cancel) {
  if (only_removes_settings(words, git::subcommand_index(words))) return std::nullopt;
  // Every setting with where it comes from: "<scope>\0<origin>\0<key>\n<value>\0".
  // A short wait: the listing reads little, and a configuration that waits
  // on something (an included pipe) is not worth more.
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(10);
  run.cancel = cancel;
  auto spawn = git::command(root, {"config", "-z", "--show-scope", "--show-origin", "--list"}, git::Hooks::None);
  if (!spawn.ok()) return spawn.error();
  auto listed = platform::run(std::move(spawn).value(), run);
  if (!listed.ok() || listed->end != platform::RunEnd::Exited) {
    return std::string("the repository's configuration could not be read to check the files it names");
  }
  // Outside a repository, or with a configuration git cannot read, git
  // itself reports it.
  if (listed->exit_code != 0) return std::nullopt;
  std::string_view rest = listed->out;
  const auto next_field = [&rest] {
    const std::size_t end = rest.find('\0');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return field;
  };
  // The work tree's settings first: where it lies decides where git reads
  // the other relative paths from.
  std::vector<RepositorySetting> settings;
  while (!rest.empty()) {
    const std::string_view scope = next_field();
    const std::string_view origin = next_field();
    const std::string_view entry = next_field();
    // The user's own global and system files are the user's choice.
    if (scope != "local" && scope != "worktree") continue;
    const std::size_t newline = entry.find('\n');
    if (newline == std::string_view::npos) continue;
    const RepositorySetting setting{origin, entry.substr(0, newline), entry.substr(newline + 1)};
    // An empty value names nothing.
    if (!is_path_setting(setting.key) || setting.value.empty()) continue;
    const bool work_tree = utf8::ascii_lower(setting.key) == "core.worktree";
    settings.insert(work_tree ? settings.begin() : settings.end(), setting);
  }
  const stdfs::path found = found_in(root);
  // git reads a relative path from the top of the work tree it works in:
  // the folder it found the repository in, or the work tree the
  // configuration names.
  stdfs::path top = found;
  for (const RepositorySetting& setting : settings) {
    const auto name = setting_name(setting.key);
    const bool work_tree = name->section == "core" && name->variable == "worktree";
    const bool include = name->section == "include" || name->section == "includeif";
    const bool from_a_file = setting.origin.starts_with("file:");
    // An include's path is read from the folder of the file that names it,
    // the work tree from the repository's own folder, which holds the file.
    stdfs::path base = top;
    if ((include || work_tree) && from_a_file) base = origin_file(setting.origin, found).parent_path();
    // The repository's own files are as much the project's as any other:
    // a repository handed over with its .git folder names what it likes
    // there. A place outside the project, however written (a home folder,
    // git's own installation, an absolute path, a way up and out, a link
    // put on the way since), is refused as it is when the tool would set
    // it; the user's global and system files keep naming what they like.
    const bool elsewhere_by_name = setting.value.starts_with('~') || setting.value.starts_with("%(prefix)");
    const stdfs::path written{std::string(setting.value)};
    const stdfs::path place = (written.is_absolute() ? written : base / written).lexically_normal();
    if (work_tree) {
      if (!elsewhere_by_name && work_tree_is_the_projects(root, place, base)) {
        top = place;
        continue;
      }
    } else if (!elsewhere_by_name && !leads_outside(root, place.string())) {
      continue;
    }
    const bool through_link = !elsewhere_by_name && fs::path_is_within(place, root.lexically_normal());
    const char* where =
        through_link ? "a place inside the project that a link now leads outside it" : "a place outside the project";
    return configured_path_refusal(setting.key, setting.value, where,
                                   work_tree ? "read and change the files there" : "read that file");
  }
  // A submodule's repository can name a work tree of its own elsewhere, and
  // git goes there whenever it looks into the submodule (a status, a diff
  // of its content, a checkout that recurses).
  // Inside the repository the project belongs to, git looks there anyway.
  const auto reached = git::work_trees(root);
  if (!reached.ok()) return "the submodules git would look into could not all be checked: " + reached.error();
  for (const stdfs::path& work_tree : reached.value().submodules) {
    if (!leads_outside(reached.value().top, work_tree.string())) continue;
    return "a submodule's repository names `" + work_tree.string() +
           "` as its work tree (`core.worktree`), a place outside the project, and git would read and change the "
           "files there when it looks into the submodule: this tool runs git only while every work tree it "
           "reaches lies inside the project's repository. Remove the setting from the submodule's repository "
           "(`git config --unset core.worktree` there) or point it at the submodule's own folder";
  }
  return std::nullopt;
}

std::string git_subcommand(const std::vector<std::string>& words) {
  const std::size_t at = git::subcommand_index(words);
  return at < words.size() ? words[at] : std::string();
}

std::optional<std::string> git_refusal(const stdfs::path& root, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    if (w.find('\0') != std::string::npos) return std::string("a git argument may not hold a NUL character");
  }
  const std::size_t sub = git::subcommand_index(words);
  if (auto refusal = global_refusal(words, std::min(sub, words.size()))) return refusal;
  if (sub >= words.size()) return std::nullopt;
  const std::string& command = words[sub];
  if (const GitCommandRule* rule = git_command_rule(command)) {
    CommandCheck check(root, command, *rule);
    if (auto refusal = check.check(words, sub + 1)) return refusal;
    if (command == "config") return config_refusal(root, check);
    return std::nullopt;
  }
  const GitCommandFamily* family = git_command_family(command);
  if (family == nullptr) return command_refusal(command);
  // The sub-command comes right after the command; an option there means the
  // default one, whose operands then come only after "--" (git would take a
  // later word for the sub-command).
  const bool named = sub + 1 < words.size() && !words[sub + 1].starts_with('-');
  if (named) {
    if (const GitCommandRule* rule = family_rule(*family, words[sub + 1])) {
      return CommandCheck(root, command + " " + words[sub + 1], *rule).check(words, sub + 2);
    }
    if (!family->lenient) return command_refusal(command + " " + words[sub + 1]);
  }
  if (family->default_subcommand.empty()) {
    return "`git " + command + "` needs one of its sub-commands, such as `git " + command + " " +
           std::string(family->subcommands.front().first) + "`";
  }
  const GitCommandRule* rule = family_rule(*family, family->default_subcommand);
  CommandCheck check(root, command, *rule);
  if (!family->lenient) check.take_operands_after_dashes_only();
  return check.check(words, sub + 1);
}

}  // namespace orvek::tools
