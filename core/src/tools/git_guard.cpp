#include "tools/git_guard.hpp"

#include <algorithm>
#include <string_view>

namespace orvek::tools {

namespace {

// git's own options that take the next word as their value when no "=" is given.
constexpr std::string_view kGlobalWithValue[] = {"--namespace", "--super-prefix", "--attr-source", "--list-cmds"};

// Before the subcommand: options that choose another configuration,
// repository, work tree or program folder.
constexpr std::string_view kRefusedGlobalLong[] = {"--config-env", "--git-dir",  "--work-tree",
                                                   "--exec-path",  "--bare",     "--shallow-file"};

// Anywhere: options that name a program for git to run, or a file to write
// wherever the caller likes. Long options of subcommands may be abbreviated
// to any unambiguous prefix, so a prefix of these counts too.
constexpr std::string_view kRefusedLong[] = {"--upload-pack", "--receive-pack", "--exec", "--output"};

// clone's own: a configuration or template for the new repository (hooks and
// settings that run programs), and its short form of --upload-pack.
constexpr std::string_view kRefusedCloneLong[] = {"--config", "--template"};
constexpr std::string_view kRefusedInitLong[] = {"--template"};

std::string_view option_name(std::string_view word) { return word.substr(0, word.find('=')); }

// Whether `name` (with its dashes, before any "=") is `full` or an abbreviation of it.
bool abbreviates(std::string_view name, std::string_view full) { return name.size() > 2 && full.starts_with(name); }

template <std::size_t N>
std::optional<std::string_view> refused_long(std::string_view word, const std::string_view (&list)[N]) {
  const std::string_view name = option_name(word);
  for (std::string_view full : list) {
    if (abbreviates(name, full)) return full;
  }
  return std::nullopt;
}

std::string refusal_text(std::string_view option) {
  return "the git option `" + std::string(option) +
         "` is not allowed: it makes git run other programs, use another repository or configuration, or "
         "write outside the project";
}

// The index of the subcommand in `words`, or words.size().
std::size_t subcommand_index(const std::vector<std::string>& words) {
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string_view w = words[i];
    if (w.empty() || w[0] != '-') return i;
    if (w == "--") return i + 1;
    const bool takes_value = w == "-c" || w == "-C" ||
                             (w.find('=') == std::string_view::npos &&
                              (std::find(std::begin(kGlobalWithValue), std::end(kGlobalWithValue), w) !=
                                   std::end(kGlobalWithValue) ||
                               w == "--git-dir" || w == "--work-tree" || w == "--config-env"));
    i += takes_value ? 2 : 1;
  }
  return words.size();
}

}  // namespace

std::string git_subcommand(const std::vector<std::string>& words) {
  const std::size_t at = subcommand_index(words);
  return at < words.size() ? words[at] : std::string();
}

std::optional<std::string> git_refusal(const std::vector<std::string>& words) {
  const std::size_t sub = subcommand_index(words);
  for (std::size_t i = 0; i < sub && i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w.size() >= 2 && w[0] == '-' && w[1] != '-' && (w[1] == 'c' || w[1] == 'C')) {
      return refusal_text(w.substr(0, 2));
    }
    if (auto full = refused_long(w, kRefusedGlobalLong)) return refusal_text(*full);
    if (auto full = refused_long(w, kRefusedLong)) return refusal_text(*full);
  }
  if (sub >= words.size()) return std::nullopt;
  const std::string_view command = words[sub];
  for (std::size_t i = sub + 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "--") break;  // what follows are paths
    if (w.size() < 2 || w[0] != '-') continue;
    if (w[1] == '-') {
      if (auto full = refused_long(w, kRefusedLong)) return refusal_text(*full);
      if (command == "clone") {
        if (auto full = refused_long(w, kRefusedCloneLong)) return refusal_text(*full);
      }
      if (command == "init") {
        if (auto full = refused_long(w, kRefusedInitLong)) return refusal_text(*full);
      }
    } else if (command == "clone" && w.find_first_of("uc") != std::string_view::npos) {
      // Short options may be bundled ("-qu path"); -u is --upload-pack, -c is --config.
      return refusal_text(w.find('u') != std::string_view::npos ? "-u" : "-c");
    }
  }
  return std::nullopt;
}

}  // namespace orvek::tools
