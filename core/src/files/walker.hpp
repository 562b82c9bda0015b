#pragma once
// The project file walker: finds the repository root and lists every file
// below it that the ignore rules leave in.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "files/ignore_rules.hpp"

namespace orvek::files {

// Full paths of listed files kept end to end in blocks of 64 KiB: a project
// of tens of thousands of files costs a few dozen allocations, not one (or,
// as a std::filesystem::path with its parsed parts, several) per file. The
// blocks stay below the size the allocator maps afresh for every request,
// so a second walk reuses the first one's memory instead of faulting in new
// pages, and nothing is copied as the list grows.
// A folder a walk could not read, and why (an errno value).
struct SkippedFolder {
  std::string path;  // as the walk's files are given
  int error = 0;
};

class FileList {
 public:
  FileList() = default;
  FileList(FileList&&) noexcept = default;
  FileList& operator=(FileList&&) noexcept = default;
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  std::string_view operator[](std::size_t i) const { return items_[i]; }
  std::filesystem::path path(std::size_t i) const { return std::filesystem::path(items_[i]); }
  void push_back(std::string_view full);
  // Every entry as a path, in order; made on every core for a long list.
  std::vector<std::filesystem::path> paths() const;

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // The folders below the root that could not be read: their files are not
  // in the list, and a caller says so rather than pass over them.
  std::vector<SkippedFolder> skipped;

 private:
  std::vector<std::string_view> items_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the unused end of the last block
  std::size_t left_ = 0;
};

struct ProjectFiles {
  std::filesystem::path root;  // the folder that was walked (canonical)
  FileList files;              // full paths, in walk order
};

// The nearest folder at or above `path` holding an entry named ".git" (a
// folder, or a file as in a linked work tree). A file starts at its folder.
std::optional<std::filesystem::path> find_git_root(const std::filesystem::path& path);

// Lists the files below `root`, depth first in the file system's own order.
// Symbolic links are neither listed nor followed: every folder is opened
// from its parent's handle without following a link, so one swapped in
// meanwhile is not entered. A sub-folder that cannot be read is skipped so
// that one locked folder does not hide the whole project, and named in the
// list's `skipped`; only a root that cannot be read is an error. Each file is `root` as given,
// "/" (unless `root` ends in one) and its path below the root.
Result<FileList> walk_file_list(const std::filesystem::path& root, const IgnoreRules& rules);

// A file as a parallel walk meets it.
struct FolderFile {
  int folder = -1;        // its folder's handle, open while the file is visited
  std::string_view name;  // its name in that folder
  std::string_view full;  // its full path, as walk_file_list gives it
};

// Meets the files walk_file_list lists, each once, on up to `threads`
// threads (0: every usable core) and in no fixed order, calling
// `visit(worker, file)` where `worker` tells the threads apart (below the
// thread count). A visit returning false stops the walk: false comes back.
// Nothing is kept per file, for checks that only look. The folders that
// could not be read go to `skipped` when given.
Result<bool> walk_in_parallel(const std::filesystem::path& root, const IgnoreRules& rules,
                              const std::function<bool(std::size_t, const FolderFile&)>& visit,
                              std::size_t threads = 0, std::vector<SkippedFolder>* skipped = nullptr);

// The same list as paths.
Result<std::vector<std::filesystem::path>> walk_files(const std::filesystem::path& root,
                                                      const IgnoreRules& rules);

// Walks the repository holding `path` (or `path` itself outside any repository).
Result<ProjectFiles> list_project_files(const std::filesystem::path& path);

// A skipped folder as a report names it: "dir/ (reason)", relative to the
// `root` that was walked.
std::string skipped_folder_text(const std::filesystem::path& root, const SkippedFolder& folder);
// The words for folders a walk could not read, each as skipped_folder_text
// gives it: "Could not read the folder a/ (reason); its files are not
// counted." (the first few named, the rest counted).
std::string unreadable_note(const std::vector<std::string>& folders);

}  // namespace orvek::files
