/*
 * Parses a repository's index, configuration and pointer files directly, and gives up as soon as
 * one strays from the plain spelling it knows, so that git can be asked instead.
 * read_repository_files joins the configuration readers: it gathers the git folder and the shared
 * one that `commondir` names, then passes the text of their files to filters_in_config,
 * work_tree_in_config and object_name_size. The hash size it finds is what gitlinks_in_index needs
 * to know where an entry's name begins. The parsers hold no state between calls.
 */
#include "git/repository_files.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/beneath.hpp"

namespace orvek::git {
namespace stdfs = std::filesystem;

namespace {

// The largest index or configuration file read here; a larger one is left to
// git to read.
constexpr std::uintmax_t kLargestRead = std::uintmax_t{256} << 20;

// Changes ASCII letters alone, one byte for one byte and whatever the locale, so an offset found
// in lowered text points at the same byte of the original.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The caller checks that four bytes lie at `at`. Each goes through unsigned char, or one from 0x80
// up could sign-extend and spoil the higher bits. Bytes 00 00 01 2c give 300.
std::uint32_t big_endian(std::string_view data, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(data[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(data[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(data[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(data[at + 3])};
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

}  // namespace

void add_name(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

std::optional<std::string> read_repository_file(const stdfs::path& git_dir, std::string_view name) {
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(git_dir / name, ec);
  if (ec || size > kLargestRead) return std::nullopt;
  std::string text;
  if (platform::read_file_beneath(git_dir, stdfs::path(name), text) != 0) return std::nullopt;
  return text;
}

bool plain_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n';
  });
}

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
  // Drops the eight bytes of "gitdir: ". From "gitdir: ../.git/modules/a\n" the target becomes
  // "../.git/modules/a", which is then joined to the work tree as written, its ".." kept.
  std::string target = text->substr(8);
  while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
  // git stops at a NUL and keeps other control bytes and any line but the
  // last: such a name is left to git to follow.
  if (target.empty() || !plain_text(target) || target.find('\n') != std::string::npos) return {true, std::nullopt};
  const stdfs::path named(target);
  return {true, named.is_absolute() ? named : work_tree / named};
}

// Walks the file once with `at`: the 12-byte header, `count` entries, then extensions up to `end`.
// One thing out of form gives up the whole index, since a partial list would pass for a complete
// one.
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
    // Stat data, mode and the like take 40 bytes, then come the object name and two bytes of
    // flags: 62 in all for 20-byte names, 74 for 32-byte ones. A wrong `hash_size` would misplace
    // everything after it.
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
        // Nine bytes carry at most 63 bits of number, so `drop` cannot overflow 64 bits however
        // long the run of continuation bytes is.
        if (name_at >= end || ++bytes > 9) return std::nullopt;
        byte = static_cast<unsigned char>(data[name_at++]);
        // One is added before each shift so that longer forms begin where shorter ones stop: 0x7f
        // is 127, and 0x80 0x00 is ((0 + 1) << 7) | 0 = 128.
        drop = bytes == 1 ? (byte & 0x7f) : ((drop + 1) << 7) | (byte & 0x7f);
      } while ((byte & 0x80) != 0);
      // `name` still holds the previous entry's name here, and is empty for the first entry, where
      // just a drop of 0 passes. After "src/a.c", a drop of 3 and the bytes "b.c" give "src/b.c".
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
      // A 5-byte name after 62 fixed bytes puts the first NUL at offset 67, and (67 + 8) & ~7 =
      // 72, so five NULs fill 67 to 71. Another byte among them refuses the file.
      if (next > end || data.find_first_not_of('\0', nul) < next) return std::nullopt;
      at = next;
    }
    // git takes the length from the flags, up to 0xfff, and steps to the
    // next entry by it; a name whose NUL comes elsewhere is git's to read.
    const std::size_t length = flags & 0xfff;
    // The 12 bits hold 0xfff for lengths of 4095 and up, where a lower bound is all that can be
    // checked: a 5000-byte name passes with 0xfff, a 10-byte one must say 10.
    if (name.empty() || (length < 0xfff ? name.size() != length : name.size() < length)) return std::nullopt;
    // The stage bits of the flags are not looked at, so a submodule in conflict can be listed once
    // per stage.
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

// Tries a header at each "[" and builds "section.name" in `full`: the unquoted part is
// lower-cased, the quoted part keeps its case. `[Filter "LFS"]` gives "filter.LFS" and
// `[Filter.LFS]` gives "filter.lfs". An attempt that fails is dropped, and the search goes on from
// the next "[".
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
    // An included file could declare filters that are not in this text, so the list would be
    // incomplete. Even such a header in a comment stops the reading.
    if (section == "include" || section == "includeif") return std::nullopt;
    // An empty name is a filter too: `filter=` with no value picks it.
    if (section != "filter" || dot == std::string::npos) continue;
    std::string name = full.substr(dot + 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::size_t> object_name_size(std::string_view text) {
  const std::string lower = lower_case(text);
  constexpr std::string_view kKey = kObjectFormat;
  const std::size_t key = lower.find(kKey);
  if (key == std::string::npos) return 20;
  if (!plain_text(text) || lower.find(kKey, key + 1) != std::string::npos) return std::nullopt;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // When no newline comes before, rfind gives npos and adding 1 wraps it to 0, the start of the
  // text. The test for 0 keeps `key - 1` from wrapping.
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
  // `header - 2` is the last byte of the line above the header; a backslash there would make the
  // "[extensions]" line the rest of a value.
  if (header >= 2 && lower[header - 2] == '\\') return std::nullopt;
  return size;
}

WorkTreeSetting work_tree_in_config(std::string_view text) {
  constexpr std::string_view kKey = "worktree";
  const std::string lower = lower_case(text);
  // Matches inside longer words too: a `worktreeConfig = true` line counts as a mention and ends
  // as `unread`, which leaves the question to git.
  const std::size_t key = lower.find(kKey);
  if (key == std::string::npos) return {};
  // Says that a work tree may be named without saying which, and must not be taken for an absent
  // setting.
  const WorkTreeSetting unread{true, std::nullopt};
  if (!plain_text(text) || lower.find(kKey, key + 1) != std::string::npos) return unread;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto trimmed = [&](std::size_t from, std::size_t to) {
    std::string_view line = std::string_view(lower).substr(from, to - from);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
  };
  const std::size_t line = key == 0 ? 0 : lower.rfind('\n', key - 1) + 1;
  const std::size_t line_end = std::min(lower.find('\n', key), lower.size());
  // "worktree = value" on a line of its own.
  if (!trimmed(line, key).empty()) return unread;
  std::string_view rest = trimmed(key + kKey.size(), line_end);
  if (!rest.starts_with('=')) return unread;
  rest.remove_prefix(1);
  while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || rest.find_first_of("\"\\#;") != std::string_view::npos) return unread;
  // `rest` is a view into `lower`, so its distance from the start is the same offset in `text`,
  // where the path still has its case.
  const std::size_t value_at = static_cast<std::size_t>(rest.data() - lower.data());
  std::string value(text.substr(value_at, rest.size()));
  // Up to the section's header, plain settings only: no quote or backslash
  // that could carry a value over a line, no other header.
  for (std::size_t end = line; end > 0;) {
    // `end` is one past the newline of the line being looked at, so the search for its start
    // begins at `end - 2`. With "[core]\n\tbare = false\n" before the key's line, `end` is 21,
    // then 7, where the header is found.
    const std::size_t start = end == 1 ? 0 : lower.rfind('\n', end - 2) + 1;
    const std::string_view before = trimmed(start, end - 1);
    end = start;
    if (before.find_first_of("\"\\") != std::string_view::npos) return unread;
    if (!before.starts_with('[')) continue;
    if (before != "[core]") return unread;
    if (start >= 2 && lower[start - 2] == '\\') return unread;
    return {true, std::move(value)};
  }
  return unread;  // no section
}

std::optional<RepositoryFiles> read_repository_files(const stdfs::path& git_dir) {
  // The order matters: the shared folder, when there is one, goes last, and `folders.back()` below
  // is taken as the one whose `config` sets the object format.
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
      // A file that is not there is passed over, while one that is there but cannot be read ends
      // the whole reading, or its settings would be lost unnoticed.
      if (!stdfs::exists(stdfs::symlink_status(folder / file, ec))) continue;
      const auto text = read_repository_file(folder, file);
      if (!text) return std::nullopt;
      const auto declared = filters_in_config(*text);
      if (!declared) return std::nullopt;
      for (const std::string& name : *declared) add_name(files.filters, name);
      // Named in more than one file, or for a work tree linked to another
      // repository, the one git takes is git's to say.
      if (const WorkTreeSetting named = work_tree_in_config(*text); named.named) {
        // A second mention clears the value the first one gave, and `named` stays true, so a later
        // file cannot restore it.
        const bool once = !files.work_tree.named && folders.size() == 1;
        files.work_tree = once ? named : WorkTreeSetting{true, std::nullopt};
      }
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

}  // namespace orvek::git
