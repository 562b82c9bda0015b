#include "platform/dir_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/fs.hpp"

namespace orvek::platform {

namespace {
Result<DirReader> fail(std::string_view what, int err) {
  return make_error(std::string(what) + ": " + fs::os_error_text(err));
}
}  // namespace

DirReader::DirReader(DirReader&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
  if (this != &other) {
    if (dir_) ::closedir(dir_);
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

DirReader::~DirReader() {
  if (dir_) ::closedir(dir_);
}

Result<DirReader> DirReader::open(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(dir.native(), errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int err = errno;
    ::close(fd);
    return fail(dir.native(), err);
  }
  return DirReader(d);
}

Result<DirReader> DirReader::open_child(std::string_view name) const {
  const std::string child(name);
  if (!dir_) return fail(child, EBADF);
  const int fd = ::openat(::dirfd(dir_), child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(child, errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int err = errno;
    ::close(fd);
    return fail(child, err);
  }
  return DirReader(d);
}

std::optional<DirEntry> DirReader::next(int& error) {
  error = 0;
  if (!dir_) return std::nullopt;
  while (true) {
    errno = 0;
    const dirent* ent = ::readdir(dir_);
    if (!ent) {
      error = errno;
      return std::nullopt;
    }
    const std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    DirEntry out{name, EntryKind::Other};
    unsigned char type = ent->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir_), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    switch (type) {
      case DT_DIR: out.kind = EntryKind::Directory; break;
      case DT_LNK: out.kind = EntryKind::Symlink; break;
      case DT_REG: out.kind = EntryKind::File; break;
      default: out.kind = EntryKind::Other; break;
    }
    return out;
  }
}

}  // namespace orvek::platform
