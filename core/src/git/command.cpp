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

// The largest index or configuration file read here; a larger one is left to
// git to read.
constexpr std::uintmax_t kLargestRead = std::uintmax_t{256} << 20;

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

// A file of a repository's own folder, read without leaving that folder and
// without waiting on a pipe; none when it is missing, too large or cannot be
// read.
std::optional<std::string> read_repository_file(const stdfs::path& git_dir, std::string_view name) {
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(git_dir / name, ec);
  if (ec || size > kLargestRead) return std::nullopt;
  std::string text;
  if (platform::read_file_beneath(git_dir, stdfs::path(name), text) != 0) return std::nullopt;
  return text;
}

// Whether `text` holds no control byte but tab and newline. git's own
// readers take a carriage return (and, for a configuration, any byte its
// `isspace` takes) where ours would see the end of a word; text with such
// bytes is left to git to read.
bool plain_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n';
  });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// What a work tree's ".git" names: nothing (not checked out), a repository
// folder (the folder itself, followed as git follows it, or the one a
// "gitdir: " file points to), or something there that cannot be read here
// (`unread`), which git is then asked about.
struct RepositoryFolder {
  bool present = false;
  std::optional<stdfs::path> path;
};

RepositoryFolder git_dir_of(const stdfs::path& work_tree) {
  const stdfs::path dot_git = work_tree / ".git";
  std::error_code ec;
  if (!stdfs::exists(stdfs::symlink_status(dot_git, ec))) return {};
  const auto status = stdfs::status(dot_git, ec);
  if (!ec && stdfs::is_directory(status)) return {true, dot_git};
  const auto text = ec || !stdfs::is_regular_file(status) ? std::nullopt : read_repository_file(work_tree, ".git");
  if (!text) return {true, std::nullopt};
  // git takes nothing else for a submodule's repository.
  if (!text->starts_with("gitdir: ")) return {};
  std::string target = text->substr(8);
  while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
  // git stops at a NUL and keeps other control bytes and any line but the
  // last: such a name is left to git to follow.
  if (target.empty() || !plain_text(target) || target.find('\n') != std::string::npos) return {true, std::nullopt};
  const stdfs::path named(target);
  return {true, named.is_absolute() ? named : work_tree / named};
}

std::uint32_t big_endian(std::string_view data, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(data[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(data[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(data[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(data[at + 3])};
}

// The submodule entries (mode 160000) of an index file whose object names
// are `hash_size` bytes (as the repository's configuration names them),
// read only where the file is of the plain kinds git writes and so is read
// here byte for byte as git reads it: versions 2 to 4; entries of the usual
// modes whose name length is the one their flags give, extended flags only
// from version 3 and only those git knows; the extensions that hold no
// entries. Anything else (a split or sparse index, an extension git reads
// entries or other extensions from, a flag or extension git may read
// differently) gives none, and git is asked.
std::optional<std::vector<std::string>> gitlinks_in_index(std::string_view data, std::size_t hash_size) {
  if (data.size() < 12 + hash_size || data.substr(0, 4) != "DIRC") return std::nullopt;
  // git may take the extensions from where an end-of-entries extension
  // says, wherever its bytes appear.
  if (data.find("EOIE") != std::string_view::npos) return std::nullopt;
  const std::uint32_t version = big_endian(data, 4);
  if (version < 2 || version > 4) return std::nullopt;
  const std::uint32_t count = big_endian(data, 8);
  const std::size_t end = data.size() - hash_size;
  std::size_t at = 12;
  std::string name;
  std::vector<std::string> links;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t fixed = 40 + hash_size + 2;
    if (at + fixed > end) return std::nullopt;
    const std::uint32_t mode = big_endian(data, at + 24);
    if (mode != 0100644 && mode != 0100755 && mode != 0120000 && mode != 0160000) return std::nullopt;
    const unsigned flags = (static_cast<unsigned>(static_cast<unsigned char>(data[at + 40 + hash_size])) << 8) |
                           static_cast<unsigned char>(data[at + 41 + hash_size]);
    std::size_t name_at = at + fixed;
    if ((flags & 0x4000) != 0) {
      // Only intent-to-add and skip-worktree, as git writes them.
      if (version < 3 || name_at + 2 > end) return std::nullopt;
      const unsigned extended = (static_cast<unsigned>(static_cast<unsigned char>(data[name_at])) << 8) |
                                static_cast<unsigned char>(data[name_at + 1]);
      if ((extended & ~0x6000u) != 0) return std::nullopt;
      name_at += 2;
    }
    if (name_at > end) return std::nullopt;
    if (version == 4) {
      // The name is the previous one less a number of its last bytes (a
      // variable-length number), then the rest up to NUL.
      std::uint64_t drop = 0;
      unsigned char byte = 0;
      int bytes = 0;
      do {
        if (name_at >= end || ++bytes > 9) return std::nullopt;
        byte = static_cast<unsigned char>(data[name_at++]);
        drop = bytes == 1 ? (byte & 0x7f) : ((drop + 1) << 7) | (byte & 0x7f);
      } while ((byte & 0x80) != 0);
      if (drop > name.size()) return std::nullopt;
      const std::size_t nul = data.find('\0', name_at);
      if (nul == std::string_view::npos || nul >= end) return std::nullopt;
      name.resize(name.size() - drop);
      name.append(data.substr(name_at, nul - name_at));
      at = nul + 1;
    } else {
      const std::size_t nul = data.find('\0', name_at);
      if (nul == std::string_view::npos || nul >= end) return std::nullopt;
      name.assign(data.substr(name_at, nul - name_at));
      // Entries are padded with one to eight NULs to a multiple of eight.
      const std::size_t next = at + ((nul - at + 8) & ~std::size_t{7});
      if (next > end || data.find_first_not_of('\0', nul) < next) return std::nullopt;
      at = next;
    }
    // git takes the length from the flags, up to 0xfff, and steps to the
    // next entry by it; a name whose NUL comes elsewhere is git's to read.
    const std::size_t length = flags & 0xfff;
    if (name.empty() || (length < 0xfff ? name.size() != length : name.size() < length)) return std::nullopt;
    if (mode == 0160000) links.push_back(name);
  }
  // Extensions: a four-letter signature and a size each. Those that hold
  // no entries (the cached tree, undo records, the untracked cache, the
  // file system monitor's state) are stepped over; any other is git's.
  while (at < end) {
    if (at + 8 > end) return std::nullopt;
    const std::string_view signature = data.substr(at, 4);
    if (signature != "TREE" && signature != "REUC" && signature != "UNTR" && signature != "FSMN") {
      return std::nullopt;
    }
    const std::size_t size = big_endian(data, at + 4);
    if (size > end - at - 8) return std::nullopt;
    at += 8 + size;
  }
  if (at != end) return std::nullopt;
  return links;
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

// The filter names a configuration file declares, read as git reads its
// section headers ("[filter \"name\"]", or "[filter.name]" in lower case),
// from every "[" in the text: a bracket inside a value or a comment can only
// add a name that is held for nothing. None when the file includes others,
// or holds a byte that git may read otherwise than here (a carriage return
// is a space to git between a section and its quoted name).
std::optional<std::vector<std::string>> filters_in_config(std::string_view text) {
  if (!plain_text(text)) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
    std::size_t at = open + 1;
    std::string full;
    bool header = false;
    while (at < text.size()) {
      const char c = text[at++];
      if (c == ']') {
        header = true;
        break;
      }
      if (c == ' ' || c == '\t') {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= text.size() || text[at] != '"') break;
        ++at;
        std::string sub;
        bool closed = false;
        while (at < text.size() && text[at] != '\n') {
          char d = text[at++];
          if (d == '"') {
            closed = true;
            break;
          }
          if (d == '\\') {
            if (at >= text.size() || text[at] == '\n') break;
            d = text[at++];
          }
          sub += d;
        }
        if (!closed || at >= text.size() || text[at] != ']') break;
        full += '.';
        full += sub;
        header = true;
        break;
      }
      if (!is_key_char(c) && c != '.') break;
      full += ascii_lower(c);
    }
    if (!header) continue;
    const std::size_t dot = full.find('.');
    std::string section = full.substr(0, dot);
    for (char& c : section) c = ascii_lower(c);
    if (section == "include" || section == "includeif") return std::nullopt;
    if (section != "filter" || dot == std::string::npos || dot + 1 >= full.size()) continue;
    std::string name = full.substr(dot + 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

constexpr std::string_view kObjectFormat = "objectformat";

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

bool mentions_object_format(std::string_view text) {
  return lower_case(text).find(kObjectFormat) != std::string::npos;
}

// The size of the object names of a repository whose configuration file
// (the one its format is read from) is `text`: 20 bytes (SHA-1) when the
// file names no object format, 32 (SHA-256) or 20 when it names one the way
// git writes it - the line right after an "[extensions]" line that no
// backslash continues from the line before. None for any other spelling,
// which git is left to read.
std::optional<std::size_t> object_name_size(std::string_view text) {
  const std::string lower = lower_case(text);
  constexpr std::string_view kKey = kObjectFormat;
  const std::size_t key = lower.find(kKey);
  if (key == std::string::npos) return 20;
  if (!plain_text(text) || lower.find(kKey, key + 1) != std::string::npos) return std::nullopt;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const std::size_t line = key == 0 ? 0 : lower.rfind('\n', key - 1) + 1;
  if (line == 0) return std::nullopt;  // no line before it: no section
  if (!std::all_of(lower.begin() + static_cast<std::ptrdiff_t>(line), lower.begin() + static_cast<std::ptrdiff_t>(key),
                   blank)) {
    return std::nullopt;
  }
  std::size_t at = key + kKey.size();
  const std::size_t line_end = std::min(lower.find('\n', at), lower.size());
  while (at < line_end && blank(text[at])) ++at;
  if (at >= line_end || text[at] != '=') return std::nullopt;
  ++at;
  std::size_t value_end = line_end;
  while (at < value_end && blank(text[at])) ++at;
  while (value_end > at && blank(text[value_end - 1])) --value_end;
  const std::string_view value = text.substr(at, value_end - at);
  std::optional<std::size_t> size;
  if (value == "sha1") size = 20;
  if (value == "sha256") size = 32;
  if (!size) return std::nullopt;
  // The line before: "[extensions]", not the rest of a value continued.
  const std::size_t header_end = line - 1;
  const std::size_t header = header_end == 0 ? 0 : lower.rfind('\n', header_end - 1) + 1;
  std::string_view header_line = std::string_view(lower).substr(header, header_end - header);
  while (!header_line.empty() && blank(header_line.front())) header_line.remove_prefix(1);
  while (!header_line.empty() && blank(header_line.back())) header_line.remove_suffix(1);
  if (header_line != "[extensions]") return std::nullopt;
  if (header >= 2 && lower[header - 2] == '\\') return std::nullopt;
  return size;
}

void add_name(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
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

// What the repository's own files say, when they are read here: the
// filters its configuration declares and the size of its object names (none
// when that is left to git).
struct RepositoryFiles {
  std::vector<std::string> filters;
  std::optional<std::size_t> hash_size;
};

// The same from the repository's files themselves, when they include no
// other file: its configuration (the shared one of its work trees, too) and
// its worktree configuration. None when they cannot be read so. The object
// format is the shared configuration's; named anywhere else, it is git's to
// read.
std::optional<RepositoryFiles> read_repository_files(const stdfs::path& git_dir) {
  std::vector<stdfs::path> folders = {git_dir};
  if (const auto common = read_repository_file(git_dir, "commondir")) {
    std::string named = *common;
    while (!named.empty() && (named.back() == '\n' || named.back() == '\r')) named.pop_back();
    if (named.empty() || !plain_text(named)) return std::nullopt;
    folders.push_back(stdfs::path(named).is_absolute() ? stdfs::path(named) : git_dir / named);
  }
  RepositoryFiles files;
  std::optional<std::size_t> format = 20;
  bool format_elsewhere = false;
  for (const stdfs::path& folder : folders) {
    for (const char* file : {"config", "config.worktree"}) {
      const bool format_file = &folder == &folders.back() && std::string_view(file) == "config";
      std::error_code ec;
      if (!stdfs::exists(stdfs::symlink_status(folder / file, ec))) continue;
      const auto text = read_repository_file(folder, file);
      if (!text) return std::nullopt;
      const auto declared = filters_in_config(*text);
      if (!declared) return std::nullopt;
      for (const std::string& name : *declared) add_name(files.filters, name);
      if (format_file) {
        format = object_name_size(*text);
      } else if (mentions_object_format(*text)) {
        format_elsewhere = true;
      }
    }
  }
  files.hash_size = format_elsewhere ? std::nullopt : format;
  return files;
}

// What holding the filters of a work tree found: the names, or why our
// command may not run.
struct HeldFilters {
  std::vector<std::string> names;
  std::string refusal;
};

// The filters of the work tree `top` (repository `git_dir`) and of every
// checked-out submodule below it, however deep git would look: git looks
// into them, with their own configuration, when it checks whether they
// changed, and the settings held reach the git that runs there through the
// environment. Each repository is read once; a submodule whose files cannot
// be read here is asked of git.
void add_filters(const stdfs::path& top, const std::optional<stdfs::path>& git_dir, int depth,
                 std::vector<stdfs::path>& seen, HeldFilters& held) {
  if (!held.refusal.empty()) return;
  std::error_code ec;
  const stdfs::path folder = git_dir ? *git_dir : top;
  const stdfs::path real = stdfs::weakly_canonical(folder, ec);
  const stdfs::path key = ec ? folder.lexically_normal() : real;
  if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
  seen.push_back(key);
  const auto files = git_dir ? read_repository_files(*git_dir) : std::nullopt;
  if (files) {
    for (const std::string& name : files->filters) add_name(held.names, name);
  } else if (std::string failure; !ask_declared_filters(top, held.names, failure)) {
    held.refusal = "the configuration of the repository at " + top.string() + " could not be read" +
                   (failure.empty() ? "" : " (git: " + failure + ")");
    return;
  }
  std::string failure;
  const auto links = gitlinks(top, git_dir, files ? files->hash_size : std::nullopt, failure);
  if (!links) {
    held.refusal = "the submodules of the repository at " + top.string() + " could not be listed" +
                   (failure.empty() ? "" : " (git: " + failure + ")");
    return;
  }
  for (const std::string& link : *links) {
    const stdfs::path sub = top / stdfs::path(link);
    const RepositoryFolder sub_git_dir = git_dir_of(sub);
    if (!sub_git_dir.present) continue;  // not checked out: git does not look into it
    if (depth + 1 > kSubmoduleDepth) {
      held.refusal = "submodules nest more than " + std::to_string(kSubmoduleDepth) + " levels deep at " +
                     sub.string();
      return;
    }
    add_filters(sub, sub_git_dir.path, depth + 1, seen, held);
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
    HeldFilters held;
    std::vector<stdfs::path> seen;
    add_filters(repository->places.top, std::optional(repository->places.git_dir), 0, seen, held);
    if (!held.refusal.empty()) {
      return make_error(std::string(kNotRun) + held.refusal +
                        ", so the filter programs its configuration names could not all be held");
    }
    for (const std::string& name : held.names) {
      for (const char* part : {".clean", ".smudge", ".process"}) settings.emplace_back("filter." + name + part, "");
    }
  }
  add_settings(spawn, settings);
  return {};
}

stdfs::path canonical_or_same(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path out = stdfs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : out;
}

// Whether the hooks git would run in `root` lie among the project's files,
// outside the repository's own folder. Outside a repository there are none.
bool hooks_among_project_files(const stdfs::path& root, const std::optional<FoundRepository>& repository) {
  if (!repository) return false;
  const stdfs::path hooks = canonical_or_same(repository->hooks);
  const stdfs::path git_dir = canonical_or_same(repository->places.git_dir);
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
