#include "tools/git_guard.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "git/command.hpp"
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

  void note_pattern(const GitOption& option) {
    if (option.name == "-e" || option.name == "-f") pattern_given_ = true;
  }

  Refusal long_option(const std::vector<std::string>& words, std::size_t& i) {
    const std::string_view w = words[i];
    const std::size_t eq = w.find('=');
    const std::string_view name = w.substr(0, eq);
    const GitOption* option = find_option(rule_.options, name);
    if (option == nullptr) return option_refusal(name, shown_);
    note_pattern(*option);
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
      note_pattern(*option);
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
};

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

}  // namespace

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
    return CommandCheck(root, command, *rule).check(words, sub + 1);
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
