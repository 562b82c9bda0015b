/*
 * Lists a folder by pulling raw getdents64 batches into a buffer and handing out one record per
 * call. next() refills only once at_ reaches filled_, and ended_ stops further reads after the end
 * or an error. A reader owns its descriptor, closing it on destruction or when another reader is
 * moved in. Names it hands out point into the batch, so a refill overwrites them.
 */
#include "platform/dir_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/fs.hpp"

namespace orvek::platform {

namespace {

Result<DirReader> fail(std::string_view what, int err) {
  return make_error(std::string(what) + ": " + fs::os_error_text(err));
}

// The record layout of getdents64, which the C library declares only for
// its own use.
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  // Length of the whole record, padding included, so it is the step to the next one.
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

}  // namespace

DirReader::DirReader(int fd) : fd_(fd) {}

// The buffer keeps its heap address, so a name already handed out survives the move; the source is
// left with fd -1 and lists nothing.
DirReader::DirReader(DirReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      batch_(std::move(other.batch_)),
      filled_(std::exchange(other.filled_, 0)),
      at_(std::exchange(other.at_, 0)),
      ended_(std::exchange(other.ended_, false)) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    batch_ = std::move(other.batch_);
    filled_ = std::exchange(other.filled_, 0);
    at_ = std::exchange(other.at_, 0);
    ended_ = std::exchange(other.ended_, false);
  }
  return *this;
}

DirReader::~DirReader() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DirReader> DirReader::open(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(dir.native(), errno);
  return DirReader(fd);
}

DirReader DirReader::adopt(int fd) { return DirReader(fd); }

Result<DirReader> DirReader::open_child(std::string_view name) const {
  // openat needs a terminated string, which a string_view does not promise.
  const std::string child(name);
  if (fd_ < 0) return fail(child, EBADF);
  const int fd = ::openat(fd_, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(child, errno);
  return DirReader(fd);
}

std::optional<DirEntry> DirReader::next(int& error) {
  error = 0;
  if (fd_ < 0) return std::nullopt;
  while (true) {
    if (at_ >= filled_) {
      if (ended_) return std::nullopt;
      // Made by the thread that reads, not the one that opened: a walk hands
      // open folders to other threads, and a batch made and freed on the
      // same thread reuses that thread's warm memory instead of touching
      // fresh pages for every folder.
      if (!batch_) batch_.reset(new char[kBatchBytes]);
      long got = 0;
      do {
        got = ::syscall(SYS_getdents64, fd_, batch_.get(), kBatchBytes);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        error = errno;
        // Later calls return nullopt with error 0, so a caller sees the failure only once.
        ended_ = true;
        return std::nullopt;
      }
      if (got == 0) {
        ended_ = true;
        return std::nullopt;
      }
      filled_ = static_cast<std::size_t>(got);
      at_ = 0;
    }
    const auto* ent = reinterpret_cast<const LinuxDirent64*>(batch_.get() + at_);
    // Advanced before the entry is examined, so each `continue` below moves on to the next record.
    // With records of 24 and 32 bytes, at_ goes 0, 24, 56.
    at_ += ent->d_reclen;
    const std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    DirEntry out{name, EntryKind::Other};
    unsigned char type = ent->d_type;
    // Some file systems leave the type out; the entry is then looked up by name, without following
    // a link.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd_, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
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
