#pragma once
// The explorer's folder listing and its three file operations (new folder,
// new file, rename), with the name check that guards them.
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
// `.orvek-ziru` and `node_modules` folders are left out.
Result<std::vector<FolderEntry>> list_directory(const std::filesystem::path& dir);

// The trimmed name, or "name is empty", "that name is reserved" or
// "name contains a path separator or reserved character".
Result<std::string> validate_entry_name(std::string_view name);

FileOpResult create_folder(const std::filesystem::path& parent, std::string_view name);
FileOpResult create_file(const std::filesystem::path& parent, std::string_view name);
FileOpResult rename_entry(const std::filesystem::path& entry, std::string_view new_name);

}  // namespace orvek::files
