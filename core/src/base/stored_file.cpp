#include "base/stored_file.hpp"

#include <system_error>

#include "base/fs.hpp"

namespace orvek::inline base {

void move_aside_if_unreadable(const std::filesystem::path& path,
                              const std::function<bool(std::string_view)>& readable) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
  auto text = fs::read_file(path);
  if (text) {
    if (text->find_first_not_of(" \t\r\n") == std::string::npos) return;
    if (readable(*text)) return;
  }
  // Best effort: if the move fails the save goes on, as it would without this guard.
  (void)fs::move_aside(path);
}

}  // namespace orvek::base
