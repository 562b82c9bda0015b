#include "platform/exclusive_create.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/fd_read.hpp"
#include "base/fd_write.hpp"
#include "base/fs.hpp"

namespace orvek::platform {

int create_new_dir(const std::filesystem::path& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int create_new_file(const std::filesystem::path& path, unsigned mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

int copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return errno == ENXIO ? fs::kNotRegularFile : errno;  // ENXIO: a socket
  struct stat st {};
  int err = ::fstat(in, &st) == 0 ? 0 : errno;
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err == 0 && !S_ISREG(st.st_mode)) err = fs::kNotRegularFile;
  const int out = err == 0 ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
  if (err == 0 && out < 0) err = errno;
  if (out >= 0) {
    std::string block(1 << 16, '\0');
    for (;;) {
      const ssize_t n = ::read(in, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      if ((err = fs::write_all_errno(out, std::string_view(block.data(), static_cast<std::size_t>(n)))) != 0) break;
    }
    if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(to.c_str());
  }
  ::close(in);
  return err;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // A file system without the no-replace flag: check, then rename, which
  // leaves only a narrow window instead of an unconditional overwrite.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {

std::filesystem::path temp_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : base;
}

}  // namespace

Result<std::filesystem::path> make_private_dir_in(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / prefix).string() + "XXXXXX";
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
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return make_error(pattern + ": " + fs::os_error_text(errno));
  ::close(fd);
  return std::filesystem::path(pattern);
}

Result<std::filesystem::path> make_private_temp_file(std::string_view prefix) {
  return make_private_file_in(temp_folder(), prefix);
}

Status claim_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return make_error("could not create " + dir.string() + ": " + fs::os_error_text(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0) {
    return make_error("could not use " + dir.string() + ": it is not a private folder of this user");
  }
  return {};
}

}  // namespace orvek::platform
