#include "base/stored_file.hpp"

#include <string>
#include <system_error>

#include "base/fs.hpp"

namespace orvek::inline base {

Status move_aside_if_unreadable(const std::filesystem::path& path,
                                const std::function<bool(std::string_view)>& readable) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  // The user's own files may be links (to a folder of dotfiles, say): followed.
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::is_regular_file(status)) {
    auto text = fs::read_file(path);
    if (!text)
      return make_error("not saved: " + text.error() + "; the file is kept as it is rather than written over");
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) return {};
    if (readable(*text)) return {};
  }
  // Best effort: if the move fails the save goes on, as it would without this guard.
  (void)fs::move_aside(path, std::filesystem::is_regular_file(status) ? "it does not read as a record"
                                                                       : "it is not a regular file");
  return {};
}

}  // namespace orvek::base
