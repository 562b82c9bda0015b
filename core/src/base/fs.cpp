#include "base/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

#include "base/fd_read.hpp"
#include "base/fd_write.hpp"
#include "base/regular_file.hpp"
#include "base/read_fault.hpp"
#include "base/time.hpp"

namespace orvek::inline base::fs {
namespace {

// Bounded: a program that never asks keeps only the first moves.
constexpr std::size_t kMaxMovedAsideRecords = 64;

std::mutex& moved_aside_mutex() {
  static std::mutex m;
  return m;
}

std::vector<MovedAside>& moved_aside_records() {
  static std::vector<MovedAside> records;
  return records;
}

stdfs::path record_moved_aside(const stdfs::path& file, stdfs::path kept_as, std::string_view reason) {
  std::lock_guard<std::mutex> hold(moved_aside_mutex());
  auto& records = moved_aside_records();
  if (records.size() < kMaxMovedAsideRecords) records.push_back({file, kept_as, std::string(reason)});
  return kept_as;
}

Error io_error(const char* what, const stdfs::path& path, int err) {
  return make_error(std::string(what) + " " + path.string() + ": " + os_error_text(err));
}

void fsync_dir(const stdfs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

int write_all_errno(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

Status write_all(int fd, std::string_view data) {
  const int err = write_all_errno(fd, data);
  if (err == EIO) return make_error("nothing could be written");
  if (err != 0) return make_error(os_error_text(err));
  return {};
}

std::string os_error_text(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

int read_to_end(int fd, std::string& out, std::size_t size_hint, std::size_t filled, bool regular) {
  // Straight into a string of the file's size: index caches and sources are
  // read whole, and copying them chunk by chunk cost more than the reads.
  const std::size_t capacity = size_hint > 0 ? size_hint + 1 : 4096;
  if (out.size() < capacity) out.resize(capacity);
  for (;;) {
    if (filled == out.size()) out.resize(out.size() * 2);
    const std::size_t wanted = out.size() - filled;
    const ssize_t n = ::read(fd, out.data() + filled, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      out.clear();
      return err;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (regular && size_hint > 0 && filled >= size_hint && static_cast<std::size_t>(n) < wanted) break;
  }
  out.resize(filled);
  return 0;
}

int read_regular_to_end(int fd, std::string& out) {
  out.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotRegularFile;
  return read_to_end(fd, out, static_cast<std::size_t>(st.st_size), 0, true);
}

namespace {

// The whole file; a project file (`regular_only`) is opened without waiting
// and refused unless it is a regular file.
Result<std::string> read_whole(const stdfs::path& path, bool regular_only) {
  const int flags = O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK | O_NOCTTY : 0);
  const int fd = ::open(path.c_str(), flags);
  // A socket cannot be opened at all: say what it is rather than "no such device".
  if (fd < 0) return make_error(os_error_text(regular_only && errno == ENXIO ? kNotRegularFile : errno));
  std::string out;
  int err = injected_read_error();
  if (err == 0 && regular_only) {
    err = read_regular_to_end(fd, out);
  } else if (err == 0) {
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    err = read_to_end(fd, out, sized ? static_cast<std::size_t>(st.st_size) : 0);
  }
  ::close(fd);
  if (err != 0) return make_error(os_error_text(err));
  return out;
}

Result<std::string> naming_the_path(const stdfs::path& path, Result<std::string> read) {
  if (!read.ok()) return make_error("cannot read " + path.string() + ": " + read.error());
  return read;
}

}  // namespace

Result<std::string> read_file_or_os_error(const stdfs::path& path) { return read_whole(path, false); }

Result<std::string> read_file(const stdfs::path& path) { return naming_the_path(path, read_whole(path, false)); }

Result<std::string> read_regular_file_or_os_error(const stdfs::path& path) { return read_whole(path, true); }

Result<std::string> read_regular_file(const stdfs::path& path) {
  return naming_the_path(path, read_whole(path, true));
}

bool exists_following_links(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(path, ec) && !ec;
}

bool entry_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec)) && !ec;
}

Status create_dirs(const stdfs::path& dir, std::optional<unsigned> mode) {
  if (dir.empty()) return {};
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return make_error("cannot create folder " + dir.string() + ": " + ec.message());
  if (mode && ::chmod(dir.c_str(), *mode) != 0) return io_error("cannot set mode of", dir, errno);
  return {};
}

Status keep_private(const stdfs::path& path, unsigned mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if ((st.st_mode & 07777 & ~mode) == 0) return {};
  if (::chmod(path.c_str(), mode) != 0) return io_error("cannot set mode of", path, errno);
  return {};
}

Status write_file_atomic(const stdfs::path& path, std::string_view data, std::optional<unsigned> mode) {
  const stdfs::path dir = path.parent_path();
  if (auto st = create_dirs(dir); !st) return st;

  unsigned bits = 0644;
  struct stat existing {};
  if (mode) {
    bits = *mode;
  } else if (::stat(path.c_str(), &existing) == 0) {
    bits = existing.st_mode & 07777;
  }

  static std::atomic<unsigned> counter{0};
  stdfs::path tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
  if (fd < 0) return io_error("cannot write", path, errno);
  // The umask may have narrowed the bits; a secret file must end exactly as asked.
  ::fchmod(fd, bits);
  if (auto st = write_all(fd, data); !st) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return make_error("cannot write " + path.string() + ": " + st.error());
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return io_error("cannot write", path, err);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return io_error("cannot replace", path, err);
  }
  fsync_dir(dir);
  return {};
}

Status append_file(const stdfs::path& path, std::string_view data, std::optional<unsigned> mode) {
  if (auto st = create_dirs(path.parent_path()); !st) return st;
  // Appended in place, so a link (which a repository can commit) is refused
  // rather than followed: the lines would land wherever it leads.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, mode.value_or(0644));
  if (fd < 0) return io_error("cannot append to", path, errno);
  if (mode) ::fchmod(fd, *mode);
  auto st = write_all(fd, data);
  ::close(fd);
  if (!st) return make_error("cannot append to " + path.string() + ": " + st.error());
  return {};
}

bool path_is_within(const stdfs::path& path, const stdfs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    // A trailing separator shows up as an empty last component.
    if (b->empty() && std::next(b) == base.end()) break;
    if (p == path.end() || *p != *b) return false;
    ++p;
  }
  return true;
}

Result<stdfs::path> move_aside(const stdfs::path& path, std::string_view reason) {
  stdfs::path base = path;
  base += ".unreadable-" + std::to_string(unix_millis_now());
  // Two moves in one millisecond must not replace the first copy: link()
  // refuses an existing name, where rename() would silently overwrite it.
  stdfs::path target = base;
  for (int n = 1;; ++n) {
    if (::link(path.c_str(), target.c_str()) == 0) break;
    const int err = errno;
    if (err == EEXIST && n < 1000) {
      target = base;
      target += "-" + std::to_string(n);
      continue;
    }
    // Without hard links, fall back to a rename onto a name seen free.
    if (err == EPERM || err == EXDEV || err == ENOSYS || err == EOPNOTSUPP) {
      if (::rename(path.c_str(), target.c_str()) != 0) return io_error("cannot move aside", path, errno);
      return record_moved_aside(path, target, reason);
    }
    return io_error("cannot move aside", path, err);
  }
  if (::unlink(path.c_str()) != 0) return io_error("cannot move aside", path, errno);
  return record_moved_aside(path, target, reason);
}

void note_moved_aside(const stdfs::path& file, const stdfs::path& kept_as, std::string_view reason) {
  (void)record_moved_aside(file, kept_as, reason);
}

std::vector<MovedAside> take_moved_aside() {
  std::lock_guard<std::mutex> hold(moved_aside_mutex());
  std::vector<MovedAside> out;
  out.swap(moved_aside_records());
  return out;
}

}  // namespace orvek::base::fs
