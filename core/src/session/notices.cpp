/*
 * Words a notice for each file reported as moved aside: which one could not be read, the reason if
 * there is one, and where it was kept.
 */
#include "session/notices.hpp"

namespace orvek::session {

namespace {

std::string shown_path(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (!folder.empty()) {
    const std::filesystem::path relative = path.lexically_relative(folder);
    // Only paths inside the folder are shortened: for /p, /p/a/b shows as a/b, while /q/x would
    // become ../q/x and is shown in full.
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
  }
  return path.string();
}

}  // namespace

std::string moved_aside_text(const fs::MovedAside& moved, const std::filesystem::path& folder) {
  std::string text = "could not read " + shown_path(moved.file, folder);
  if (!moved.reason.empty()) text += ": " + moved.reason;
  if (moved.kept_as.empty()) return text;  // it could not be moved
  return text + " — kept it as " + shown_path(moved.kept_as, folder);
}

std::vector<std::string> take_file_notices(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& moved : fs::take_moved_aside()) out.push_back(moved_aside_text(moved, folder));
  return out;
}

}  // namespace orvek::session
