#pragma once
// What a repository's own files say, read here as git reads them: the
// submodules an index holds, the filter drivers a configuration declares,
// the size of its object names, where a ".git" leads. Each reader answers
// only for the plain forms git writes, byte for byte as git would read them,
// and gives none for anything else, which is then asked of git. Nothing here
// runs a program.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::git {

// A file of a repository's own folder, read without leaving that folder and
// without waiting on a pipe; none when it is missing, too large or cannot be
// read.
std::optional<std::string> read_repository_file(const std::filesystem::path& git_dir, std::string_view name);

// Whether `text` holds no control byte but tab and newline. git's own
// readers take a carriage return (and, for a configuration, any byte its
// `isspace` takes) where ours would see the end of a word; text with such
// bytes is left to git to read.
bool plain_text(std::string_view text);

// What a work tree's ".git" names: nothing (not checked out), a repository
// folder (the folder itself, followed as git follows it, or the one a
// "gitdir: " file points to), or something there that cannot be read here
// (no `path`), which git is then asked about.
struct RepositoryFolder {
  bool present = false;
  std::optional<std::filesystem::path> path;
};

RepositoryFolder git_dir_of(const std::filesystem::path& work_tree);

// The submodule entries (mode 160000) of an index file whose object names
// are `hash_size` bytes (as the repository's configuration names them),
// read only where the file is of the plain kinds git writes and so is read
// here byte for byte as git reads it: versions 2 to 4; entries of the usual
// modes whose name length is the one their flags give, extended flags only
// from version 3 and only those git knows; the extensions that hold no
// entries. Anything else (a split or sparse index, an extension git reads
// entries or other extensions from, a flag or extension git may read
// differently) gives none, and git is asked.
std::optional<std::vector<std::string>> gitlinks_in_index(std::string_view data, std::size_t hash_size);

// The filter names a configuration file declares, read as git reads its
// section headers ("[filter \"name\"]", or "[filter.name]" in lower case),
// from every "[" in the text: a bracket inside a value or a comment can only
// add a name that is held for nothing. None when the file includes others,
// or holds a byte that git may read otherwise than here (a carriage return
// is a space to git between a section and its quoted name).
std::optional<std::vector<std::string>> filters_in_config(std::string_view text);

// Adds `name` to `names` unless it is there already.
void add_name(std::vector<std::string>& names, std::string name);

// The size of the object names of a repository whose configuration file
// (the one its format is read from) is `text`: 20 bytes (SHA-1) when the
// file names no object format, 32 (SHA-256) or 20 when it names one the way
// git writes it - the line right after an "[extensions]" line that no
// backslash continues from the line before. None for any other spelling,
// which git is left to read.
std::optional<std::size_t> object_name_size(std::string_view text);

// The work tree a configuration file names (`core.worktree`): whether it
// names one, and the value when it is written the plain way git writes it -
// a line of its own in the "[core]" section, unquoted, with nothing before it
// in that section but plain settings. Named any other way (quoted, escaped,
// continued, in another spelling or section, more than once), it is git's to
// read and `value` is none.
struct WorkTreeSetting {
  bool named = false;
  std::optional<std::string> value;
};

WorkTreeSetting work_tree_in_config(std::string_view text);

// What the repository's own files say, when they are read here: the
// filters its configuration declares, the size of its object names (none
// when that is left to git) and the work tree it names for itself, which
// git takes instead of the folder its ".git" was found in: relative to the
// repository's folder as written, and left to git to read when
// `work_tree.named` holds no value.
struct RepositoryFiles {
  std::vector<std::string> filters;
  std::optional<std::size_t> hash_size;
  WorkTreeSetting work_tree;
};

// The same from the repository's files themselves, when they include no
// other file: its configuration (the shared one of its work trees, too) and
// its worktree configuration. None when they cannot be read so. The object
// format is the shared configuration's; named anywhere else, it is git's to
// read.
std::optional<RepositoryFiles> read_repository_files(const std::filesystem::path& git_dir);

}  // namespace orvek::git
