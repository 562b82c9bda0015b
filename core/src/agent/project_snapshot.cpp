#include "agent/project_snapshot.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"

namespace orvek::agent {

namespace fsys = std::filesystem;

namespace {

constexpr std::size_t kSnapshotNames = 15;
constexpr std::uint32_t kDeepestFolder = 4;
constexpr const char* kEmptySnapshot =
    "Checked for you: the project directory is empty — nothing has been built yet.";

// Reads every entry it can; an entry that fails to come is skipped, and the
// listing ends at the first error from the directory itself.
template <class Visit>
void for_each_entry(const fsys::path& dir, Visit&& visit) {
  std::error_code ec;
  fsys::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fsys::directory_iterator end; it != end;) {
    visit(*it);
    it.increment(ec);
    if (ec) return;
  }
}

}  // namespace

std::string project_snapshot(const fsys::path& project_root) {
  std::vector<std::string> names;
  for_each_entry(project_root, [&](const fsys::directory_entry& entry) {
    std::string name = utf8::decode_lossy(entry.path().filename().native());
    if (name != ".orvek-ziru") names.push_back(std::move(name));
  });
  if (names.empty()) return kEmptySnapshot;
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
  if (depth > kDeepestFolder) return;
  for_each_entry(dir, [&](const fsys::directory_entry& entry) {
    const std::string name = entry.path().filename().native();
    if (name.empty() || name.front() == '.' || name == "target" || name == "node_modules") return;
    std::error_code ec;
    const fsys::file_status status = entry.symlink_status(ec);
    if (ec || fsys::is_symlink(status)) return;
    if (fsys::is_directory(status)) {
      walk_project_tree(entry.path(), depth + 1, file_count, newest_mtime);
      return;
    }
    ++file_count;
    const auto written = entry.last_write_time(ec);
    if (ec) return;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    if (since_epoch.count() < 0) return;
    newest_mtime = std::max(newest_mtime, static_cast<std::uint64_t>(since_epoch.count()));
  });
}

}  // namespace orvek::agent
