#include "platform/file_status.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvek::platform {

FileStatus file_status(const std::filesystem::path& path) {
  FileStatus out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    out.error = errno;
    return out;
  }
  out.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mode = st.st_mode & 07777;
  out.modified_seconds = st.st_mtim.tv_sec;
  out.modified_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  static const uid_t me = ::geteuid();  // asked once: walks look at thousands of files
  out.ours = st.st_uid == me;
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return out;
}

}  // namespace orvek::platform
