/*
 * Looks at a project folder in two ways without changing it: a sentence listing the top-level
 * names, and a recursive walk that adds to two counters owned by the caller. Both open the root
 * through the same call and read entries with the same loop, so unreadable folders simply
 * contribute nothing.
 */
#include "agent/project_snapshot.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "platform/beneath.hpp"
#include "platform/dir_reader.hpp"
#include "platform/file_status.hpp"

namespace orvek::agent {

namespace fsys = std::filesystem;

namespace {

constexpr std::size_t kSnapshotNames = 15;
constexpr std::uint32_t kDeepestFolder = 4;
constexpr const char* kEmptySnapshot =
    "Checked for you: the project directory is empty — nothing has been built yet.";

// Reads every entry it can; the listing ends at the first error.
template <class Visit>
void for_each_entry(platform::DirReader& reader, Visit&& visit) {
  int error = 0;
  while (const auto entry = reader.next(error)) visit(*entry);
}

// Each folder below is opened from its parent's handle, never following a
// link, so a folder swapped for a link meanwhile leads the walk nowhere.
void walk_folder(platform::DirReader& reader, std::uint32_t depth, std::uint64_t& file_count,
                 std::uint64_t& newest_mtime) {
  // The starting folder is depth 0, so files in folders at depth 4 still count, while a folder at
  // depth 5 returns here unread.
  if (depth > kDeepestFolder) return;
  for_each_entry(reader, [&](const platform::DirEntry& entry) {
    const std::string_view name = entry.name;
    if (name.empty() || name.front() == '.' || name == "target" || name == "node_modules") return;
    // Linked files are left out of the count as well, not just linked folders.
    if (entry.kind == platform::EntryKind::Symlink) return;
    if (entry.kind == platform::EntryKind::Directory) {
      auto sub = reader.open_child(name);
      if (sub.ok()) walk_folder(sub.value(), depth + 1, file_count, newest_mtime);
      return;
    }
    // Counted before the status is read, so a file whose status cannot be had still counts.
    ++file_count;
    const platform::FileStatus status = platform::file_status_at(reader.handle(), name);
    // A time before 1970 is negative and would turn into a huge value in the unsigned cast below,
    // beating every real time.
    if (!status.ok() || status.modified_seconds < 0) return;
    newest_mtime = std::max(newest_mtime, static_cast<std::uint64_t>(status.modified_seconds));
  });
}

}  // namespace

std::string project_snapshot(const fsys::path& project_root) {
  std::vector<std::string> names;
  platform::DirReader reader;
  if (platform::open_folder_beneath(project_root, "", reader) == 0) {
    for_each_entry(reader, [&](const platform::DirEntry& entry) {
      std::string name = utf8::decode_lossy(entry.name);
      if (name != ".orvek-ziru") names.push_back(std::move(name));
    });
  }
  if (names.empty()) return kEmptySnapshot;
  // Sorting before the cut makes the shown names independent of the order in which the folder is
  // read. With 16 names the first 15 are listed, followed by ", …".
  std::sort(names.begin(), names.end());  // std::string compares by unsigned bytes
  std::string joined;
  const std::size_t shown = std::min(names.size(), kSnapshotNames);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) joined += ", ";
    joined += names[i];
  }
  if (names.size() > kSnapshotNames) joined += ", …";
  return "Checked for you: the project directory contains " + joined + ".";
}

void walk_project_tree(const fsys::path& dir, std::uint32_t depth, std::uint64_t& file_count,
                       std::uint64_t& newest_mtime) {
  platform::DirReader reader;
  if (platform::open_folder_beneath(dir, "", reader) != 0) return;
  walk_folder(reader, depth, file_count, newest_mtime);
}

}  // namespace orvek::agent
