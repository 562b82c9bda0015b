#include "platform/file_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

namespace orvek::platform {

namespace {

FileStatus from_stat(const struct stat& st) {
  FileStatus out;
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

// Where the last component of `path` starts.
std::size_t name_start(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

FileStatus file_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    FileStatus out;
    out.error = errno;
    return out;
  }
  return from_stat(st);
}

FileStatus file_status_at(int folder, std::string_view name) {
  char z[NAME_MAX + 1];
  if (folder < 0 || name.empty() || name.size() >= sizeof z || name.find('/') != std::string_view::npos) {
    FileStatus out;
    out.error = folder < 0 ? EBADF : name.size() >= sizeof z ? ENAMETOOLONG : EINVAL;
    return out;
  }
  std::memcpy(z, name.data(), name.size());
  z[name.size()] = '\0';
  struct stat st {};
  if (::fstatat(folder, z, &st, 0) != 0) {
    FileStatus out;
    out.error = errno;
    return out;
  }
  return from_stat(st);
}

void file_statuses(std::span<const std::string_view> files, std::span<FileStatus> out) {
  // Folders go through a buffer on the stack, as names do in file_status_at:
  // this runs on worker threads that otherwise allocate nothing, and a
  // thread's first allocation costs it a heap of its own. Only a folder longer
  // than the buffer (rare: deeper than most systems allow a path) takes a
  // heap string.
  char where[PATH_MAX];
  std::string long_where;
  std::size_t i = 0;
  while (i < files.size()) {
    const std::string_view first = files[i];
    const std::size_t cut = name_start(first);
    const std::string_view folder = first.substr(0, cut);
    std::size_t end = i + 1;
    while (end < files.size()) {
      const std::string_view next = files[end];
      if (name_start(next) != cut || next.substr(0, cut) != folder) break;
      ++end;
    }
    // A name of "" or ".." (a path ending in a separator or leaving the
    // folder) is not one of the folder's files: those go by their full path.
    int dir = -1;
    if (cut > 0) {
      const std::string_view dir_text = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
      const char* dir_name = nullptr;
      if (dir_text.size() < sizeof where) {
        std::memcpy(where, dir_text.data(), dir_text.size());
        where[dir_text.size()] = '\0';
        dir_name = where;
      } else {
        long_where.assign(dir_text);
        dir_name = long_where.c_str();
      }
      dir = ::open(dir_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    for (std::size_t k = i; k < end; ++k) {
      const std::string_view shown = files[k].substr(cut);
      if (dir < 0 || shown.empty() || shown == "." || shown == ".." || shown.size() > NAME_MAX) {
        out[k] = file_status(std::filesystem::path(files[k]));
      } else {
        out[k] = file_status_at(dir, shown);
      }
    }
    if (dir >= 0) ::close(dir);
    i = end;
  }
}

}  // namespace orvek::platform
