#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace orvek::platform {

namespace {

constexpr std::chrono::seconds kStateFileWait{10};

Result<int> open_lock_file(const std::filesystem::path& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A folder is locked itself.
  if (fd < 0 && errno == EISDIR) fd = ::open(lock_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return make_error("cannot open the lock " + lock_path.string() + ": " + std::strerror(errno));
  return fd;
}

int operation(FileLock::Kind kind) { return kind == FileLock::Kind::Shared ? LOCK_SH : LOCK_EX; }

}  // namespace

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& lock_path, Kind kind) {
  auto fd = open_lock_file(lock_path);
  if (!fd) return std::move(fd).take_error();
  for (;;) {
    if (::flock(fd.value(), operation(kind) | LOCK_NB) == 0) return std::optional<FileLock>(FileLock(fd.value()));
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd.value());
    if (err == EWOULDBLOCK) return std::optional<FileLock>();
    return make_error("cannot lock " + lock_path.string() + ": " + std::strerror(err));
  }
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_path, std::chrono::milliseconds wait,
                                   Kind kind) {
  // Polled rather than blocking, so the wait has a deadline.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto lock = try_acquire(lock_path, kind);
    if (!lock) return std::move(lock).take_error();
    if (lock.value()) return std::move(*lock.value());
    if (std::chrono::steady_clock::now() >= deadline)
      return make_error("another session kept " + lock_path.string() + " locked for too long");
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the only descriptor of the open file releases its lock.
  if (fd_ >= 0) ::close(fd_);
}

bool FileLock::change_to(Kind kind) {
  if (fd_ < 0) return false;
  for (;;) {
    if (::flock(fd_, operation(kind) | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::filesystem::path lock_path_for(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  out += ".lock";
  return out;
}

Result<FileLock> lock_state_file(const std::filesystem::path& path) {
  return FileLock::acquire(lock_path_for(path), kStateFileWait);
}

}  // namespace orvek::platform
