/*
 * Creates uniquely named folders and files for the current user, and claims a folder under a fixed
 * name. The temp variants pass the system's temp folder to the general ones, where the C library
 * picks a free name and creates it in one step. What is made stays on disk until the caller
 * removes it.
 */
#include "platform/exclusive_create.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/fs.hpp"

namespace orvek::platform {

namespace {

std::filesystem::path temp_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

}  // namespace

Result<std::filesystem::path> make_private_dir_in(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / prefix).string() + "XXXXXX";
  // mkdtemp writes its choice over the X's in place: prefix "job-" in /tmp becomes something like
  // /tmp/job-a1B2c3, with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return make_error(pattern + ": " + fs::os_error_text(errno));
  }
  return std::filesystem::path(pattern);
}

Result<std::filesystem::path> make_private_temp_dir(std::string_view prefix) {
  return make_private_dir_in(temp_folder(), prefix);
}

Result<std::filesystem::path> make_private_file_in(const std::filesystem::path& parent, std::string_view prefix,
                                                   std::string_view suffix) {
  std::string pattern = (parent / prefix).string() + "XXXXXX" + std::string(suffix);
  // The suffix length tells mkstemps where the X's end: 4 for ".txt".
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return make_error(pattern + ": " + fs::os_error_text(errno));
  ::close(fd);
  return std::filesystem::path(pattern);
}

void remove_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

Result<std::filesystem::path> make_private_temp_file(std::string_view prefix) {
  return make_private_file_in(temp_folder(), prefix);
}

Status claim_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("could not create " + dir.string() + ": " + fs::os_error_text(errno));
  }
  struct stat st {};
  // lstat reports a link as a link, so one is refused even when it leads to a folder. Mode 0755
  // passes but 0775 does not, as 0775 & 022 leaves 020.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0) {
    return make_error("could not use " + dir.string() + ": it is not a private folder of this user");
  }
  return {};
}

}  // namespace orvek::platform
