#pragma once
// The explorer's folder listing and its file operations (new folder, new
// file, rename, copy to a new name, delete), with the name check that guards
// them. Each works beneath the project's root: a path that leads out of it,
// also through a link that took a folder's place, is refused and nothing
// outside is listed, read or changed. Paths are the root joined with names,
// as the listing gives them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::files {

struct FolderEntry {
  std::string name;             // not-UTF-8 parts become U+FFFD
  std::filesystem::path path;   // the listed folder joined with the raw name
  bool is_dir = false;          // false for links, also links to folders
};

enum class FileOpErrorKind { InvalidInput, AlreadyExists, System };

struct FileOpError {
  FileOpErrorKind kind = FileOpErrorKind::System;
  std::string message;
  int os_error = 0;  // errno for System errors
};

// The outcome of a file operation: the resulting path, or an error.
struct FileOpResult {
  std::optional<std::filesystem::path> path;
  FileOpError error;
  bool ok() const { return path.has_value(); }
};

// Folders first, each group by lower-cased name; `.git`, `dist`, `target`,
// `.orvek-ziru` and `node_modules` folders are left out. `dir` is the root or
// a folder below it; a folder that is a link now is not listed through.
Result<std::vector<FolderEntry>> list_directory(const std::filesystem::path& root, const std::filesystem::path& dir);

// The trimmed name, or "name is empty", "that name is reserved" or
// "name contains a path separator or reserved character".
Result<std::string> validate_entry_name(std::string_view name);

FileOpResult create_folder(const std::filesystem::path& root, const std::filesystem::path& parent,
                           std::string_view name);
FileOpResult create_file(const std::filesystem::path& root, const std::filesystem::path& parent,
                         std::string_view name);
// The entry's own name, also as shown (not-UTF-8 parts as U+FFFD), changes
// nothing.
FileOpResult rename_entry(const std::filesystem::path& root, const std::filesystem::path& entry,
                          std::string_view new_name);

// A folder that is not a link: a link to a folder counts as a file here, so
// nothing is created in, or removed through, the place it points to.
bool is_real_folder(const std::filesystem::path& root, const std::filesystem::path& path);

// Copies the file `from` to `to`, which must not exist yet (nothing is
// overwritten, also when `to` appears meanwhile). A link to a file inside
// the project is copied as that file's contents, so the copy is a file of
// its own; a link that leads out (to a key file, say), to nothing or to a
// folder is refused, and what it leads to is never read. A sparse file's
// holes stay holes; a copy larger than the free space is refused before
// anything is written.
FileOpResult copy_file_to_new(const std::filesystem::path& root, const std::filesystem::path& from,
                              const std::filesystem::path& to);

// Removes a folder with everything inside it, or a file; a link is removed
// itself, never what it points to. The result's path is the removed entry.
FileOpResult delete_entry(const std::filesystem::path& root, const std::filesystem::path& entry);

}  // namespace orvek::files
