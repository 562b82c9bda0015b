/*
 * Replaces or extends files beneath a root folder, returning 0 or an error number. A replace
 * checks the entry, fills a staged sibling through BeneathWriter, commits it and only then renames
 * it over the target, so an earlier failure leaves the old entry in place. An append opens the
 * file relative to its folder's descriptor, checks what was opened, then writes to it directly.
 */
#include "platform/beneath_extra.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/fd_read.hpp"
#include "base/fd_write.hpp"
#include "platform/beneath.hpp"
#include "platform/dir_reader.hpp"

namespace orvek::platform {

namespace stdfs = std::filesystem;

int replace_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string_view data,
                         std::optional<unsigned> mode) {
  const stdfs::path normal = relative.lexically_normal();
  const std::string name = normal.filename().string();
  // A path ending in a slash leaves an empty name, and "a/.." normalises to ".", so neither names
  // a file.
  if (name.empty() || name == "." || name == "..") return EISDIR;
  unsigned bits = mode.value_or(0644);
  struct stat existing {};
  if (const int err = status_beneath(root, normal, existing); err == 0) {
    if (S_ISDIR(existing.st_mode)) return EISDIR;
    if (!mode && S_ISREG(existing.st_mode)) bits = existing.st_mode & 07777;
  } else if (err != ENOENT) {
    return err;
  }
  // A new name beside the entry, taken only when nothing has it: nothing
  // planted there is written through.
  static std::atomic<unsigned> counter{0};
  stdfs::path staged = normal;
  // For "log" in process 412 the first name is ".log.new-412-0"; the counter keeps calls within
  // one process apart.
  staged.replace_filename("." + name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Returns without the removal further down, since the name may belong to a file this call did
  // not make.
  if (const int err = create_new_file_beneath(root, staged, 0600); err != 0) return err;
  BeneathWriter writer;
  int err = open_writer_beneath(root, staged, writer);
  if (err == 0 && ::fchmod(writer.fd(), bits) != 0) err = errno;
  if (err == 0) err = writer.write(data);
  if (err == 0) {
    err = writer.commit();
  } else {
    writer.discard();
  }
  if (err == 0) err = rename_beneath(root, staged, normal, true);
  if (err != 0) (void)remove_beneath(root, staged);
  return err;
}

int append_private_file_beneath(const stdfs::path& root, const stdfs::path& relative, std::string_view data,
                                unsigned mode) {
  const stdfs::path normal = relative.lexically_normal();
  const std::string name = normal.filename().string();
  if (name.empty() || name == "." || name == "..") return EISDIR;
  const stdfs::path folder = normal.parent_path();
  if (!folder.empty()) {
    if (const int err = create_folders_beneath(root, folder); err != 0) return err;
  }
  DirReader dir;
  if (const int err = open_folder_beneath(root, folder, dir); err != 0) return err;
  // O_NONBLOCK keeps a pipe without a reader from hanging the open, which fails with ENXIO
  // instead. A pipe that has a reader does open, and the S_ISREG check catches it.
  const int fd = ::openat(dir.handle(), name.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return errno == ENXIO ? fs::kNotRegularFile : errno;
  struct stat st {};
  int err = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (err == 0 && !S_ISREG(st.st_mode)) err = fs::kNotRegularFile;
  // The mode given to openat is cut by the umask and ignored for an existing file: asked for 0600
  // and finding 0644, this narrows it before data goes in.
  if (err == 0 && (st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0) err = fs::write_all_errno(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace orvek::platform
